// kivo-cli order: places a whole order against the configured order service, from the
// pictures on the command line or a saved order, with the customer's values from an INI file and,
// when given, a voucher fetched from the service.

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "cli/UCliCommand.h"
#include "frame/LanguageManager.h"
#include "frame/PXmlModel.h"
#include "frame/UIndividualization.h"
#include "frame/UPlainIniFile.h"
#include "layouts/ULayoutManager.h"
#include "order/UNodeStructure.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"
#include "order/UVoucher.h"
#include "platform/UPaths.h"
#include "service/ULis.h"
#include "service/UNQ4.h"
#include "service/UOrderPreparation.h"
#include "service/UTransmissionController.h"
#include "service/UVoucherHooks.h"
#include "wizard/UCountries.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutex>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <csignal>
#include <thread>

namespace {

// Shared between the signal handler, which only stores true into it, and the waiting loop of the
// command, which turns it into a single Abort call.
std::atomic<bool> g_interrupted{false};

// Has C linkage because it is handed to std::signal. It does nothing but set the flag.
extern "C" void OnInterrupt(int)
{
    g_interrupted = true;
}

// The questions of the transmission answered from the command line; progress on stderr.
class TCliTransmissionUi : public ITransmissionUi
{
public:
    // The clock starts with the object, so every time below is in milliseconds since construction.
    TCliTransmissionUi(QTextStream &err, bool resume) : m_err(err), m_resume(resume) { m_clock.start(); }

    void ShowMessage(const QString &text) override { Line(text); }
    bool AskYesNo(const QString &text) override
    {
        // Only --resume says yes, once, to continuing an interrupted order.
        const bool yes = m_resume && !m_answered;
        // After the first yes, m_answered stays true. So with --resume the first question is
        // answered yes and every later one no; without --resume every answer is no.
        m_answered = m_answered || yes;
        Line(text + (yes ? QStringLiteral(" -> yes") : QStringLiteral(" -> no")));
        return yes;
    }
    // These counts are only stored and appear in the next progress line. The position is shown
    // one-based and capped at maximum+1, so position 2 of maximum 4 prints "files 3/5".
    void FileProgress(int position, int maximum) override
    {
        m_filePosition = position;
        m_fileMaximum = maximum;
    }
    void ByteProgress(qint64 done, qint64 total) override
    {
        // A total of zero or less gives no figures to show.
        if (total <= 0)
            return;
        const qint64 now = m_clock.elapsed();
        // Lines closer than 200 ms apart are skipped unless the transfer is complete, and the
        // complete state is printed only once. Because m_lastShown starts at -1000, the first call
        // is never held back.
        if ((now - m_lastShown < 200 && done < total) || (done == total && m_shownDone == total))
            return;
        m_lastShown = now;
        m_shownDone = done;
        // The rate is measured from the first shown call, taking the bytes already done at that
        // moment as the baseline.
        if (m_start < 0) {
            m_start = now;
            m_startBytes = done;
        }
        // Elapsed time is clamped to at least 1 ms, so the first line divides by 0.001 s rather
        // than by zero; that first line then has a rate of 0 and an eta of "?".
        const double seconds = qMax<qint64>(1, now - m_start) / 1000.0;
        const double rate = double(done - m_startBytes) / seconds;
        // Example: 40 MB sent in 8 s since the start gives 5 MB/s; with 100 MB in total,
        // (100-40)/5 = 12 s remain. A rate of 0 gives -1, which prints as "?".
        const qint64 eta = rate > 0 ? qint64(double(total - done) / rate) : -1;
        // ByteProgress and Line both write m_err and m_progressShown, and the mutex keeps a
        // message from cutting into a progress line.
        QMutexLocker lock(&m_mutex);
        ReturnToLineStart();
        m_err << QStringLiteral("files %1/%2  %3/%4 MB  %5 MB/s  eta %6   ")
                     .arg(qMin(m_filePosition + 1, m_fileMaximum + 1))
                     .arg(m_fileMaximum + 1)
                     .arg(double(done) / 1e6, 0, 'f', 1)
                     .arg(double(total) / 1e6, 0, 'f', 1)
                     .arg(rate / 1e6, 0, 'f', 1)
                     .arg(eta < 0 ? QStringLiteral("?") : QString::number(eta) + QStringLiteral(" s"));
        m_err.flush();
        // Tells Line that the cursor stands on a progress line that must be ended first.
        m_progressShown = true;
    }

private:
    // The progress line is written over in place. The terminal device writes control characters as
    // text, so the carriage return goes to the terminal directly; the line itself is only numbers.
    void ReturnToLineStart()
    {
        // Flushing first makes text still buffered in m_err reach the device before the carriage
        // return goes out beside it.
        m_err.flush();
        if (dynamic_cast<TTerminalDevice *>(m_err.device())) {
            std::fputc('\r', stderr);
            // The flush puts the carriage return out before m_err writes the numbers over the old
            // line.
            std::fflush(stderr);
        } else {
            m_err << '\r';
        }
    }
    void Line(const QString &text)
    {
        QMutexLocker lock(&m_mutex);
        // Ends an open progress line so the message starts on a line of its own.
        if (m_progressShown)
            m_err << "\n";
        m_progressShown = false;
        m_err << "kivo-cli order: " << text << "\n";
        m_err.flush();
    }

    QTextStream &m_err;
    bool m_resume;
    bool m_answered = false;
    QElapsedTimer m_clock;
    // Set 1000 ms before the clock's start so that the first ByteProgress passes the 200 ms check.
    qint64 m_lastShown = -1000;
    // Starts at -1, which matches no done value, so the completed state can be shown the first
    // time it arrives.
    qint64 m_shownDone = -1;
    // Stays -1 until the first progress line is shown; after that it holds that line's time in
    // milliseconds.
    qint64 m_start = -1;
    qint64 m_startBytes = 0;
    int m_filePosition = 0;
    int m_fileMaximum = 0;
    bool m_progressShown = false;
    QMutex m_mutex;
};

// A method of the service's list ("DeliveryMethod" or "PaymentMethod" elements).
struct TMethod
{
    // Stays false when the answer cannot be parsed or lists no element with the ID; the other
    // fields then keep their zero defaults.
    bool Found = false;
    QString Name;
    int Kind = 0;
    bool Card = false;
    double Costs = 0;
    int FeeNumber = 0;
};

// Searches the parsed answer depth-first for the first element named element, in any letter case,
// whose trimmed ID child equals id exactly. An empty or unparsable answer gives an empty TMethod.
TMethod FindMethod(const QString &answer, const QString &element, const QString &id)
{
    TMethod m;
    TPXmlParser parser;
    if (!parser.ParseText(answer) || !parser.Document() || !parser.Document()->Root())
        return m;
    std::function<void(const TPXmlNode &)> walk = [&](const TPXmlNode &node) {
        for (const auto &child : node.ChildNodes()) {
            // Once a match is found, every pending level returns without looking at further
            // children.
            if (m.Found)
                return;
            if (child->Name().compare(element, Qt::CaseInsensitive) == 0) {
                const auto text = [&](const QString &path) {
                    const TPXmlNode *n = child->NodeAt(path);
                    return n ? n->Value().trimmed() : QString();
                };
                // A matching element with another ID is skipped and not searched inside; only
                // elements with other names are descended into.
                if (text(QStringLiteral("ID")) != id)
                    continue;
                m.Found = true;
                m.Name = text(QStringLiteral("Name"));
                // toInt gives 0 for a missing or non-numeric Fee, which FeeProduct turns into "0".
                m.FeeNumber = text(QStringLiteral("Fee")).toInt();
                // This comparison is exact, while the element match above ignores case; the caller
                // passes the names in exactly this spelling.
                if (element == QLatin1String("DeliveryMethod")) {
                    m.Kind = text(QStringLiteral("DeliveryKind")).toInt();
                    m.Costs = text(QStringLiteral("Shippingcosts")).toDouble();
                } else {
                    m.Kind = text(QStringLiteral("PaymentMethodKind/ID")).toInt();
                    // Card is set only when IsCreditCard is exactly "1".
                    m.Card = text(QStringLiteral("PaymentMethodKind/IsCreditCard")) == QLatin1String("1");
                    m.Costs = text(QStringLiteral("Handlingcosts")).toDouble();
                }
                return;
            }
            walk(*child);
        }
    };
    walk(*parser.Document()->Root());
    return m;
}

// Gives the fee product id for a fee number. Numbers of 0 or less, and numbers FindFee does not
// know, both give "0".
QString FeeProduct(int number)
{
    const TFee *fee = number > 0 ? FindFee(number) : nullptr;
    return fee ? fee->FeeProductId : QStringLiteral("0");
}

QJsonObject ResultJson(const TTransmissionResult &r)
{
    return QJsonObject{{QStringLiteral("orderId"), r.OrderId},
                       {QStringLiteral("state"), TTransmissionResult::StateText(r.State)},
                       {QStringLiteral("percentSent"), r.PercentSent},
                       {QStringLiteral("uploaded"), r.Uploaded},
                       {QStringLiteral("cloned"), r.Cloned},
                       {QStringLiteral("skipped"), r.Skipped}};
}

// Prints the text on stderr with the command's prefix and returns CliBadInput, so each check can
// end the command with one return.
int BadInput(TCliContext &ctx, const QString &text)
{
    ctx.Err << "kivo-cli order: " << text << "\n";
    return CliBadInput;
}

// The customer file as TPlainIniFile reads it: a file of valid UTF-8 without byte-order mark is read as
// UTF-8 (through a copy with the mark in folder), any other file as Windows-1252.
QString CustomerFileAsRead(const QString &path, const QTemporaryDir &folder)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return path;
    const QByteArray bytes = file.readAll();
    // The original path is kept when the file already starts with the mark or when the temporary
    // folder could not be created.
    if (bytes.startsWith("\xEF\xBB\xBF") || !folder.isValid())
        return path;
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && uchar(c) < 0x80;
    // Pure ASCII reads the same as UTF-8 and as Windows-1252, so it needs no copy.
    if (ascii)
        return path;
    // The Stateless flag makes an incomplete sequence at the end count as an error, so a truncated
    // file also falls back to being read as Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return path;
    const QString copy = folder.filePath(QStringLiteral("customer.ini"));
    QFile out(copy);
    // A failed open or write also falls back to the original path. The copy lives in folder and
    // disappears with it, so the caller must keep folder alive while the INI file is in use.
    if (!out.open(QIODevice::WriteOnly) || out.write("\xEF\xBB\xBF" + text.toUtf8()) < 0)
        return path;
    return copy;
}

// The service's customer country of this two-letter code (none found: an empty record).
TSourceCountry ServiceCountry(const QString &iso)
{
    // Any exception from the download ends in the empty record below.
    try {
        // The downloaded list lives in a temporary folder that is removed when the function
        // returns.
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("pc.xml"));
        NQ4Manager().ShowErrorDialog = false;
        NQ4Manager().getPaymentCountries(NQ4Manager().ClientInfo().VendorId, file);
        QFile f(file);
        // Returns the first country whose two-letter code matches iso in any letter case.
        if (f.open(QIODevice::ReadOnly))
            for (const TSourceCountry &c : ParsePaymentCountries(QString::fromUtf8(f.readAll())))
                if (c.CountryISO2.compare(iso, Qt::CaseInsensitive) == 0)
                    return c;
    } catch (const std::exception &) {
        // No list: the code itself names the country.
    }
    return TSourceCountry();
}

} // namespace

KIVO_CLI_COMMAND(order,
                 "order --pictures FILE... --product CODE [--copies N] --customer CUSTOMER.ini --delivery ID "
                 "--payment ID [--option N] [--voucher CODE:PIN] [--resume] [--order FILE] [--as-is]",
                 ({QStringLiteral("resume"), QStringLiteral("as-is")}))
{
    const TCliArguments &a = ctx.Args;
    QStringList pictures;
    // The value of --pictures and every positional argument are all taken as pictures.
    if (a.Options.contains(QStringLiteral("pictures")))
        pictures.append(a.Value(QStringLiteral("pictures")));
    pictures += a.Positional;
    const QString orderFile = a.Value(QStringLiteral("order"));
    const bool resume = a.Has(QStringLiteral("resume"));
    const QString customerFile = a.Value(QStringLiteral("customer"));
    const QString deliveryId = a.Value(QStringLiteral("delivery"));
    const QString paymentId = a.Value(QStringLiteral("payment"));

    // --- checks before anything is sent ---
    if (customerFile.isEmpty() || !QFileInfo(customerFile).isFile())
        return BadInput(ctx, QStringLiteral("--customer FILE names the customer's INI file"));
    // Holds any copy CustomerFileAsRead writes, and it exists for as long as customer reads that
    // copy.
    QTemporaryDir customerCopy;
    TPlainIniFile customer(CustomerFileAsRead(customerFile, customerCopy));
    if (!customer.SectionExists(QStringLiteral("Customer")))
        return BadInput(ctx, customerFile + QStringLiteral(" has no section \"Customer\""));
    // Both keys must hold more than whitespace.
    for (const QString &key : {QStringLiteral("CustName"), QStringLiteral("CustEmail")})
        if (customer.ReadString(QStringLiteral("Customer"), key, QString()).trimmed().isEmpty())
            return BadInput(ctx, QStringLiteral("the customer file lacks \"%1\"").arg(key));
    if (deliveryId.isEmpty() || paymentId.isEmpty())
        return BadInput(ctx, QStringLiteral("--delivery ID and --payment ID are needed"));
    bool copiesOk = true;
    // Without --copies the value is "1"; values such as "0", "-2" or "two" are rejected.
    const int copies = a.Value(QStringLiteral("copies"), QStringLiteral("1")).toInt(&copiesOk);
    if (!copiesOk || copies < 1)
        return BadInput(ctx, QStringLiteral("--copies takes a whole number from 1"));
    QList<int> optionNumbers;
    if (a.Options.contains(QStringLiteral("option"))) {
        bool ok = false;
        // Only one --option value is read, so the list holds at most one number.
        const int n = a.Value(QStringLiteral("option")).toInt(&ok);
        if (!ok || n < 1)
            return BadInput(ctx, QStringLiteral("--option takes the number of an order option"));
        optionNumbers.append(n);
    }
    const QString voucherArgument = a.Value(QStringLiteral("voucher"));
    // Only the presence of a colon is checked here; code and PIN are split when the voucher is
    // redeemed.
    if (a.Options.contains(QStringLiteral("voucher")) && !voucherArgument.contains(QLatin1Char(':')))
        return BadInput(ctx, QStringLiteral("--voucher takes CODE:PIN"));
    for (const QString &p : pictures)
        if (!QFileInfo(p).isFile())
            return BadInput(ctx, QStringLiteral("no picture: ") + p);
    if (!orderFile.isEmpty() && !QFileInfo(orderFile).isFile())
        return BadInput(ctx, QStringLiteral("no saved order: ") + orderFile);

    const QString productList = Paths().DataFolder() + QStringLiteral("net/Formate.inf");
    if (!QFileInfo(productList).isFile())
        return BadInput(ctx, QStringLiteral("no product list: ") + productList + QStringLiteral(" does not exist"));
    TCatalogueEnvironment env = DefaultCatalogueEnvironment();
    env.ExpandLayoutFamilies = ExpandInstalledLayouts;
    env.DeleteExpiredFile = false;
    // The list load gets a callback that loads the fees; FeeProduct and the option names below
    // look fees up with FindFee.
    env.LoadFees = [] { LoadFees(); };
    LoadProductList(0, false, env);

    // The order lines without thumbnails: nothing here shows them.
    TOrderEnvironment lineEnvironment = DefaultOrderEnvironment();
    lineEnvironment.MakeThumbnail = nullptr;
    TOrderList list(std::move(lineEnvironment));
    TOrderStore store(list);
    QString rescueTan, rescueOrderId;
    if (resume) {
        // The store's rescue order supplies the TAN and order id to resume with. Its lines are
        // loaded only when neither pictures nor --order supply lines.
        if (const auto rescue = store.FindByName(QString::fromLatin1(TOrderStore::RescueName))) {
            const TSavedOrderFile saved = ReadSavedOrder(rescue->FilePath, Individualization().CS_MAXORDERPERPRINT);
            rescueTan = saved.Tan;
            rescueOrderId = saved.OrderId;
            if (pictures.isEmpty() && orderFile.isEmpty())
                store.Load(rescue->FilePath);
        }
    }
    if (!orderFile.isEmpty()) {
        // Load problems are printed, but only a failed load stops the command.
        const TOrderLoadResult loaded = store.Load(QFileInfo(orderFile).absoluteFilePath());
        for (const QString &problem : loaded.Problems)
            ctx.Err << "kivo-cli order: " << problem << "\n";
        if (!loaded.Loaded)
            return BadInput(ctx, orderFile + QStringLiteral(" is not a saved order"));
    }
    if (!pictures.isEmpty()) {
        const QString code = a.Value(QStringLiteral("product"));
        // --product is needed only when pictures are given, and it must name a product that
        // FindProduct knows.
        if (code.isEmpty() || !FindProduct(code))
            return BadInput(ctx, QStringLiteral("--product CODE names a product of the product list"));
        QStringList absolute;
        for (const QString &p : pictures)
            absolute.append(QFileInfo(p).absoluteFilePath());
        // Pictures go in with absolute paths, each one with the copies count.
        const TOrderList::TAddResult added = list.AddPictures(absolute, code, copies, -1, false);
        if (!added.Unreadable.isEmpty())
            return BadInput(ctx, QStringLiteral("cannot read ") + added.Unreadable.join(QStringLiteral(", ")));
    }
    if (list.IsEmpty())
        return BadInput(ctx, QStringLiteral("nothing to order: give --pictures, --order or --resume with a kept order"));

    TTransmissionOrder order;
    order.Lines = list.ConstLines();
    // Every key of the Customer section becomes an order value under its own name. A Delivery
    // section adds its keys as well and marks the order with alternateDelivery=1.
    for (const QString &key : customer.Keys(QStringLiteral("Customer")))
        order.SetValue(key, customer.ReadString(QStringLiteral("Customer"), key, QString()));
    if (customer.SectionExists(QStringLiteral("Delivery"))) {
        for (const QString &key : customer.Keys(QStringLiteral("Delivery")))
            order.SetValue(key, customer.ReadString(QStringLiteral("Delivery"), key, QString()));
        order.SetValue(QStringLiteral("alternateDelivery"), QStringLiteral("1"));
    }
    // A country given by its code only: the service's country of that code names it ("LAND").
    for (const QString &prefix : {QStringLiteral("Cust"), QStringLiteral("Del")}) {
        // Example: with CustCountryISO2=de and no CustLand, the service's entry for that code
        // supplies CustLand. It also supplies CustLandID when its number is above 0 and CustLandID
        // is empty. With no entry, CustLand becomes "de". A CustLand that is already given leaves
        // everything unchanged.
        const QString iso = order.Value(prefix + QStringLiteral("CountryISO2")).trimmed();
        if (iso.isEmpty() || !order.Value(prefix + QStringLiteral("Land")).isEmpty())
            continue;
        const TSourceCountry country = ServiceCountry(iso);
        order.SetValue(prefix + QStringLiteral("Land"), country.DisplayName.isEmpty() ? iso : country.DisplayName);
        if (country.CountryNumber > 0 && order.Value(prefix + QStringLiteral("LandID")).isEmpty())
            order.SetValue(prefix + QStringLiteral("LandID"), QString::number(country.CountryNumber));
    }
    for (const int n : optionNumbers) {
        const TFee *fee = FindFee(n);
        // An option is named by its fee's description, or by its number when there is none.
        order.Options.append({n, fee && !fee->Description.isEmpty() ? fee->Description : QString::number(n)});
    }

    // The methods as the service lists them; a service without lists leaves name = id.
    TNQ4Manager &nq4 = NQ4Manager();
    const QString vendor = nq4.ClientInfo().VendorId;
    // The customer's country id, or "1" when there is none, serves as both the source and the
    // destination country of the method lists.
    const QString land = order.Value(QStringLiteral("CustLandID")).isEmpty() ? QStringLiteral("1")
                                                                              : order.Value(QStringLiteral("CustLandID"));
    nq4.ShowErrorDialog = false;
    QString deliveryAnswer;
    // A failing call leaves the answer empty; the method then counts as not found and its name
    // falls back to its id.
    try {
        deliveryAnswer = nq4.getDeliveryMethods(vendor, land, land, 0, QStringLiteral("0"));
    } catch (const std::exception &) {
    }
    const TMethod delivery = FindMethod(deliveryAnswer, QStringLiteral("DeliveryMethod"), deliveryId);
    nq4.ShowErrorDialog = false;
    QString paymentAnswer;
    try {
        paymentAnswer = nq4.getPaymentMethods(vendor, land, land, deliveryId);
    } catch (const std::exception &) {
    }
    const TMethod payment = FindMethod(paymentAnswer, QStringLiteral("PaymentMethod"), paymentId);
    // The command stops only on a real answer, neither empty nor ErrorResult, that lacks the id.
    // Without a usable list, the ids are sent as given.
    if (!deliveryAnswer.isEmpty() && deliveryAnswer != TNQ4Manager::ErrorResult && !delivery.Found)
        return BadInput(ctx, QStringLiteral("the service lists no delivery method ") + deliveryId);
    if (!paymentAnswer.isEmpty() && paymentAnswer != TNQ4Manager::ErrorResult && !payment.Found)
        return BadInput(ctx, QStringLiteral("the service lists no payment method ") + paymentId);
    if (delivery.Kind == 2)
        return BadInput(ctx, QStringLiteral("pickup delivery methods need a shop; kivo-cli order does not choose one"));
    if (payment.Card)
        return BadInput(ctx, QStringLiteral("card payment needs card data; kivo-cli order does not take them"));
    order.Shipping.Id = deliveryId;
    // Example: with no list, --delivery 7 gives the name "7", kind 0, fee 0 and fee product "0".
    order.Shipping.Name = delivery.Found ? delivery.Name : deliveryId;
    order.Shipping.Kind = delivery.Kind;
    order.Shipping.Fee = delivery.Costs;
    order.Shipping.FeeProductId = FeeProduct(delivery.FeeNumber);
    order.Payment.Id = paymentId;
    order.Payment.Name = payment.Found ? payment.Name : paymentId;
    order.Payment.Kind = payment.Kind;
    order.Payment.Fee = payment.Costs;
    order.Payment.FeeProductId = FeeProduct(payment.FeeNumber);
    if (payment.Kind == 3)
        return BadInput(ctx, QStringLiteral("direct debit needs bank data; kivo-cli order does not take them"));

    // The voucher counts what this order uses of it, as the window's price calculation does; it is
    // registered with the order and spent once the order is confirmed.
    TVoucherManager &vouchers = VoucherManager();
    // The voucher manager reads the order lines through this callback each time, so it always sees
    // the current list.
    vouchers.SetOrderLines([&list] { return list.ConstLines(); });
    vouchers.SetText([](int number) { return Languages().Text(number); });
    if (!voucherArgument.isEmpty()) {
        // The split is at the first colon: "AB12:34:56" gives code "AB12" and PIN "34:56".
        const QString code = voucherArgument.section(QLatin1Char(':'), 0, 0);
        const QString pin = voucherArgument.section(QLatin1Char(':'), 1);
        const auto redeemed = vouchers.Redeem(code, pin, ServiceVoucherFetch(), OlderVoucherProtocol());
        // A voucher that is not valid or cannot be fetched ends the command with CliFailed, not
        // bad input, before anything is sent.
        if (redeemed != TVoucherManager::Redeemed) {
            ctx.Err << "kivo-cli order: voucher " << code
                    << (redeemed == TVoucherManager::NotValid ? " is not valid\n" : " could not be fetched\n");
            return CliFailed;
        }
        // The returned total is printed with two decimals.
        const double total = vouchers.ApplyVouchers(false);
        ctx.Err << "kivo-cli order: voucher " << code << ": " << vouchers.DescriptionText() << "; order total "
                << QString::number(total, 'f', 2) << "\n";
    }

    // --- the transmission, on a worker thread; Ctrl+C aborts it at once ---
    TCliTransmissionUi ui(ctx.Err, resume);
    TTransmissionController &controller = TransmissionController();
    controller.SetUi(&ui);
    // The callback given here calls OrderSucceeded on the voucher manager, which spends the
    // voucher.
    InstallOrderHooks(controller, nullptr, [&vouchers] { vouchers.OrderSucceeded(); });
    // Sets no pause for picture preparation.
    controller.PreparationPauseMs = 0;
    // Pictures are prepared for the transmission unless --as-is sends the files unchanged.
    TOrderPreparation preparation;
    // preparation and ui live in this stack frame. Both are detached from the controller after the
    // run, before they go out of scope.
    controller.SetPreparation(a.Has(QStringLiteral("as-is")) ? nullptr : &preparation);
    // These values are set only when --resume found a rescue order.
    if (!rescueTan.isEmpty())
        controller.SetResume(rescueTan, rescueOrderId);
    TTransmissionResult result;
    std::atomic<bool> done{false};
    // Handlers are installed before the worker starts and restored to the defaults after it ends,
    // so Ctrl+C outside the transmission behaves as usual.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // The worker writes result and then sets done; the main thread reads result only after join.
    std::thread worker([&] {
        result = controller.RunOrder(order);
        done = true;
    });
    bool aborted = false;
    // Polls every 20 ms. Abort is called at most once however often the signal arrives, and the
    // loop keeps waiting until RunOrder returns.
    while (!done) {
        if (g_interrupted && !aborted) {
            aborted = true;
            controller.Abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // Detaches ui and preparation before they are destroyed at the end of this function.
    controller.SetUi(nullptr);
    controller.SetPreparation(nullptr);
    // Ends any progress line left open on stderr.
    ctx.Err << "\n";
    if (!result.Error.isEmpty())
        ctx.Err << "kivo-cli order: " << result.Error << "\n";
    PrintJson(ctx.Out, QJsonDocument(ResultJson(result)));
    // Only a confirmed order exits with CliOk; any other state gives CliFailed, with its JSON
    // still printed.
    return result.State == TTransmissionResult::Confirmed ? CliOk : CliFailed;
}
