/*
 * Reads vouchers from the order service's answers and from a saved file, keeps one voucher in use
 * across runs, and prices an order with it. TVoucher holds a voucher's values: class 5 records
 * keep totals, available and used amounts, the older kinds only flat values. A calculation calls
 * Reset, then Consume for each discount it grants, and a successful order calls Commit to turn
 * what is left into the new availability. TVoucherManager holds either such a record or, for kind
 * 2, a product taken from the code with counts of prints, and carries it between runs in the
 * registry, the secret store and voucher.xml.
 */
#include "order/UVoucher.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/PXmlModel.h"
#include "frame/ULogging.h"
#include "frame/UNumberText.h"
#include "order/UNodeStructure.h"
#include "order/UOrderInformations.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "platform/USecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QString kSource = QStringLiteral("UVoucher");
const QString kSection = QStringLiteral("VOUCHER");

// Missing or non-numeric text reads as 0.
int IntAt(const TPXmlNode &node, const QString &path)
{
    bool ok = false;
    const int value = node.GetValue(path).trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Unparsable, NaN and infinite values all read as 0.
double MoneyAt(const TPXmlNode &node, const QString &path)
{
    bool ok = false;
    const double value = node.GetValue(path).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

// Each group of fields is read by itself: a failing group leaves its fields at 0.
template <typename F> void Group(const char *name, F &&read)
{
    try {
        read();
    } catch (const std::exception &e) {
        // Every group logs under "FromAnswer", also when the saved file is read; only
        // std::exception is caught, and the other groups still run.
        LogFile().LogException(kSource, QStringLiteral("FromAnswer"),
                               QLatin1String(name) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
    }
}

QString MoneyText(double value)
{
    // Always two decimals: 3.5 gives "3.50".
    return QString::number(value, 'f', 2);
}

QString PlainNumber(double value)
{
    // Up to twelve significant digits without trailing zeros: 15.0 gives "15", 12.5 gives "12.5".
    return QString::number(value, 'g', 12);
}

std::unique_ptr<TPXmlDocument> Parse(const QString &textOrFile, bool mustBeFile)
{
    TXMLVoucherParser parser;
    // Text starting with "<" is parsed as XML unless a file is required; anything else must name
    // an existing file.
    const bool isText = !mustBeFile && textOrFile.trimmed().startsWith(QLatin1Char('<'));
    if (!isText && !QFileInfo(textOrFile).isFile())
        throw EVoucherException("voucher file not found: " + QFileInfo(textOrFile).fileName().toStdString());
    const bool ok = isText ? parser.ParseText(textOrFile) : parser.ParseFile(textOrFile);
    if (!ok)
        throw EVoucherException("voucher cannot be read: " + parser.ErrorText().toStdString());
    // The caller owns the document.
    return parser.TakeDocument();
}

} // namespace

// Rounds half away from zero at cents; the 1e-6 nudge catches halves that binary floats store just
// below, e.g. 1.005 × 100 is 100.4999…, nudged to 100.500…, rounded to 101, giving 1.01.
double RoundToCent(double value)
{
    const double scaled = value * 100.0;
    return double(std::llround(scaled + (scaled >= 0 ? 1e-6 : -1e-6))) / 100.0;
}

// --- older free-print vouchers ----------------------------------------------------------------------

namespace {

// The digit that makes digits + it pass the check of card numbers.
int CheckDigit(const QString &digits)
{
    // Tries 0 to 8; when none passes, 9 is returned without being tested.
    for (int d = 0; d < 9; ++d)
        if (LuhnPasses(digits + QChar(u'0' + d)))
            return d;
    return 9;
}

} // namespace

std::optional<TActivationCode> TActivationCode::Parse(const QString &code)
{
    // Four number parts and one check digit, separated by dashes, with spaces around each part
    // allowed.
    const QStringList parts = code.trimmed().split(QLatin1Char('-'));
    if (parts.size() != 5)
        return std::nullopt;
    QString digits;
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        const QString part = parts.at(i).trimmed();
        // Nine digits at most: every number fits an int.
        if (!AllDigits(part) || part.size() > 9)
            return std::nullopt;
        numbers[i] = part.toInt();
        // The check runs over the parts' digits as written, leading zeros included, while the
        // numbers drop them; so "012" and "12" give the same number but a different check.
        digits += part;
    }
    const QString check = parts.at(4).trimmed();
    if (check.size() != 1 || !AllDigits(check) || check.toInt() != CheckDigit(digits))
        return std::nullopt;
    // Product and value must be positive; serial and event may be zero.
    if (numbers[0] <= 0 || numbers[1] <= 0)
        return std::nullopt;
    return TActivationCode{numbers[0], numbers[1], numbers[2], numbers[3]};
}

QString TActivationCode::Text() const
{
    // Built from the numbers, so a code parsed with leading zeros need not come back in the same
    // text or with the same check digit.
    const QString head = QStringLiteral("%1-%2-%3-%4").arg(Product).arg(Value).arg(Serial).arg(Event);
    QString digits = head;
    digits.remove(QLatin1Char('-'));
    return head + QLatin1Char('-') + QString::number(CheckDigit(digits));
}

TActivationAnswer TActivationAnswer::Parse(const QString &text)
{
    TActivationAnswer answer;
    // Pairs are separated by line breaks, "&" or ";", e.g. "status=0&count=10" then a new line
    // with "used=2"; names are compared case-insensitively and a later repeat overwrites an
    // earlier one.
    static const QRegularExpression separators(QStringLiteral("[\\r\\n&;]+"));
    for (const QString &pair : text.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // Skips pairs without "=" and pairs with nothing before it; values that are not integers
        // and unknown names are skipped as well.
        if (eq <= 0)
            continue;
        const QString name = pair.left(eq).trimmed().toLower();
        bool ok = false;
        const int value = pair.mid(eq + 1).trimmed().toInt(&ok);
        if (!ok)
            continue;
        if (name == QLatin1String("status"))
            answer.Status = value;
        else if (name == QLatin1String("count"))
            answer.Count = value;
        else if (name == QLatin1String("used"))
            answer.Used = value;
    }
    return answer;
}

// --- reading ----------------------------------------------------------------------------------------

std::unique_ptr<TVoucher> TVoucher::FromAnswer(const QString &textOrFile)
{
    const std::unique_ptr<TPXmlDocument> document = Parse(textOrFile, false);
    const TPXmlNode *data = document->NodeAt(QStringLiteral("/Data"));
    if (!data)
        throw EVoucherException("voucher answer without \"Data\"");
    auto voucher = std::make_unique<TVoucher>();
    // Class 5 is read group by group; any other class, or none, is read in the compact form.
    if (IntAt(*data, QStringLiteral("VOUCHER/CLASS")) == 5)
        voucher->ReadKind5(*data);
    else
        voucher->ReadCompact(*data);
    return voucher;
}

void TVoucher::ReadKind5(const TPXmlNode &d)
{
    Group("description", [&] { Description = IntAt(d, QStringLiteral("VOUCHER/DESCRIPTION")); });
    Group("valid", [&] { Valid = IntAt(d, QStringLiteral("VOUCHER/VALID")) == 1; });
    Group("class", [&] {
        UseCase = IntAt(d, QStringLiteral("VOUCHER/CLASS/USECASE"));
        VoucherClass = IntAt(d, QStringLiteral("VOUCHER/CLASS"));
        VoucherID = IntAt(d, QStringLiteral("VOUCHER/ID"));
        Text = d.GetValue(QStringLiteral("VOUCHER/TEXT"));
    });
    Group("validif", [&] {
        MinValue = MoneyAt(d, QStringLiteral("VOUCHER/VALIDIF/MINVALUE"));
        MinPrints = IntAt(d, QStringLiteral("VOUCHER/VALIDIF/MINPRINTS"));
    });
    Group("product value", [&] {
        ProductValueTotal = MoneyAt(d, QStringLiteral("VOUCHER/PRODUCT/VALUE"));
        ProductValueAvail = MoneyAt(d, QStringLiteral("VOUCHER/PRODUCT/AVAIL/VALUE"));
        // The working value starts at what is available, not at the total.
        ProductValue = ProductValueAvail;
    });
    Group("free prints", [&] {
        FreePrintsTotal = IntAt(d, QStringLiteral("VOUCHER/PRODUCT/FREEPRINTS"));
        FreePrintsAvail = IntAt(d, QStringLiteral("VOUCHER/PRODUCT/AVAIL/FREEPRINTS"));
        FreePrints = FreePrintsAvail;
    });
    Group("product percentage", [&] {
        // Percentages arrive as whole numbers: 15 becomes 0.15.
        ProductPercentage = IntAt(d, QStringLiteral("VOUCHER/PRODUCT/PERCENTAGE")) / 100.0;
        ProductPercent = ProductPercentage;
    });
    Group("order percentage",
          [&] { OrderPercentage = IntAt(d, QStringLiteral("VOUCHER/ORDER/PERCENTAGE")) / 100.0; });
    Group("order value", [&] {
        OrderValueTotal = MoneyAt(d, QStringLiteral("VOUCHER/ORDER/VALUE"));
        OrderValueAvail = MoneyAt(d, QStringLiteral("VOUCHER/ORDER/AVAIL/VALUE"));
    });
    Group("valid for", [&] {
        // The saved file carries the group on "PRODUCT"; the service's answer on "VALIDFOR".
        const TPXmlNode *product = d.NodeAt(QStringLiteral("VOUCHER/PRODUCT"));
        const TPXmlNode *validFor = d.NodeAt(QStringLiteral("VOUCHER/PRODUCT/VALIDFOR"));
        QString group = validFor ? validFor->GetValue(QStringLiteral("VOUCHERGROUPID")) : QString();
        // Falls back to the attribute on PRODUCT, the place SaveToFile writes it.
        if (group.isEmpty() && product && product->Attribute(QStringLiteral("VOUCHERGROUPID")))
            group = product->GetValue(QStringLiteral("VOUCHERGROUPID"));
        // A missing or non-numeric group reads as 0, which IsValidFor treats as valid for every
        // product.
        VoucherGroupID = group.trimmed().toInt();
        ValidProducts.clear();
        if (validFor)
            for (const TPXmlNode *id : validFor->Children(QStringLiteral("ID"))) {
                bool ok = false;
                const int number = id->Value().trimmed().toInt(&ok);
                // Product ids that are not numbers are left out.
                if (ok && !id->Value().trimmed().isEmpty())
                    ValidProducts.append(number);
            }
    });
    Group("shipping fee", [&] { ShippingFee = IntAt(d, QStringLiteral("VOUCHER/ORDER/SHIPPINGFEE")); });
    // Use cases 2 and 3 are prepaid.
    Prepaid = UseCase == 2 || UseCase == 3;
    Applied = false;
    // Seeds the left counters from the available ones and clears the used ones.
    Reset();
}

void TVoucher::ReadCompact(const TPXmlNode &d)
{
    Description = IntAt(d, QStringLiteral("VOUCHER/DESCRIPTION"));
    VoucherClass = IntAt(d, QStringLiteral("VOUCHER/CLASS"));
    // A missing or non-positive class is taken as 4.
    if (VoucherClass <= 0)
        VoucherClass = 4;
    ProductUsed = IntAt(d, QStringLiteral("VOUCHER/PRODUCT/USED"));
    ProductID = IntAt(d, QStringLiteral("VOUCHER/PRODUCT/ID"));
    ProductValue = MoneyAt(d, QStringLiteral("VOUCHER/PRODUCT/VALUE"));
    ProductPercent = IntAt(d, QStringLiteral("VOUCHER/PRODUCT/PERCENTAGE")) / 100.0;
    FreePrints = IntAt(d, QStringLiteral("VOUCHER/PRODUCT/FREEPRINTS"));
    OrderValue = MoneyAt(d, QStringLiteral("VOUCHER/ORDER/VALUE"));
    OrderPercent = IntAt(d, QStringLiteral("VOUCHER/ORDER/PERCENTAGE")) / 100.0;
    ShippingFee = IntAt(d, QStringLiteral("VOUCHER/ORDER/SHIPPINGFEE"));
    // Prepaid only for the exact text "1".
    Prepaid = d.GetValue(QStringLiteral("VOUCHER/PRODUCT/PREPAID")).trimmed() == QLatin1String("1");
    Valid = true;
    Reset();
}

// The older answer must be a file and uses mixed-case element names; its money values are in
// cents, e.g. 250 becomes 2.50, and its percentages are whole numbers like the newer ones.
std::unique_ptr<TVoucher> TVoucher::FromOlderAnswer(const QString &path)
{
    const std::unique_ptr<TPXmlDocument> document = Parse(path, true);
    const TPXmlNode *data = document->NodeAt(QStringLiteral("/Data"));
    if (!data)
        throw EVoucherException("voucher answer without \"Data\"");
    auto v = std::make_unique<TVoucher>();
    v->VoucherClass = 4;
    v->Description = IntAt(*data, QStringLiteral("Voucher/LangTag"));
    v->ProductID = IntAt(*data, QStringLiteral("Voucher/Product/ID"));
    v->ProductValue = IntAt(*data, QStringLiteral("Voucher/Product/Value")) / 100.0;
    v->ProductPercent = IntAt(*data, QStringLiteral("Voucher/Product/Percentage")) / 100.0;
    v->FreePrints = IntAt(*data, QStringLiteral("Voucher/Product/FreePrints"));
    v->OrderValue = IntAt(*data, QStringLiteral("Voucher/Order/Value")) / 100.0;
    v->OrderPercent = IntAt(*data, QStringLiteral("Voucher/Order/Percentage")) / 100.0;
    v->Valid = true;
    v->Reset();
    return v;
}

// --- the saved file ------------------------------------------------------------------------------------

QString TVoucher::SavedFilePath()
{
    return Paths().DataFile(QStringLiteral("net"), QStringLiteral("voucher.xml"));
}

// Writes the layout ReadKind5 and LoadFromFile read back: the group id as an attribute on PRODUCT,
// percentages back as whole numbers (0.15 gives 15), money with two decimals, and the available
// counters, so it reflects the state after the last Commit.
void TVoucher::SaveToFile(const QString &path) const
{
    TPXmlDocument document;
    TPXmlNode *v = document.CreateRoot()->AddChild(QStringLiteral("DATA"))->AddChild(QStringLiteral("VOUCHER"));
    TPXmlNode *cls = v->AddChild(QStringLiteral("CLASS"), QString::number(VoucherClass));
    cls->AddAttribute(QStringLiteral("USECASE"), QString::number(UseCase));
    v->AddChild(QStringLiteral("ID"), QString::number(VoucherID));
    v->AddChild(QStringLiteral("TEXT"), Text);
    v->AddChild(QStringLiteral("VALID"), Valid ? QStringLiteral("1") : QStringLiteral("0"));
    v->AddChild(QStringLiteral("EXPIRED"));
    v->AddChild(QStringLiteral("TILL"));
    v->AddChild(QStringLiteral("FROM"));
    v->AddChild(QStringLiteral("DESCRIPTION"), QString::number(Description));
    TPXmlNode *product = v->AddChild(QStringLiteral("PRODUCT"));
    product->AddAttribute(QStringLiteral("VOUCHERGROUPID"), QString::number(VoucherGroupID));
    TPXmlNode *validFor = product->AddChild(QStringLiteral("VALIDFOR"));
    for (int id : ValidProducts)
        validFor->AddChild(QStringLiteral("ID"), QString::number(id));
    product->AddChild(QStringLiteral("MINPRINTS"), QString::number(MinPrints));
    product->AddChild(QStringLiteral("FREEPRINTS"), QString::number(FreePrintsTotal));
    product->AddChild(QStringLiteral("VALUE"), MoneyText(ProductValueTotal));
    product->AddChild(QStringLiteral("PERCENTAGE"), QString::number(std::lround(ProductPercentage * 100)));
    TPXmlNode *avail = product->AddChild(QStringLiteral("AVAIL"));
    avail->AddChild(QStringLiteral("VALUE"), MoneyText(ProductValueAvail));
    avail->AddChild(QStringLiteral("FREEPRINTS"), QString::number(FreePrintsAvail));
    TPXmlNode *use = product->AddChild(QStringLiteral("USE"));
    use->AddChild(QStringLiteral("VALUE"), MoneyText(ProductValueUsed));
    use->AddChild(QStringLiteral("FREEPRINTS"), QString::number(FreePrintsUsed));
    TPXmlNode *order = v->AddChild(QStringLiteral("ORDER"));
    order->AddChild(QStringLiteral("VALUE"), MoneyText(OrderValueTotal));
    order->AddChild(QStringLiteral("PERCENTAGE"), QString::number(std::lround(OrderPercentage * 100)));
    order->AddChild(QStringLiteral("SHIPPINGFEE"), QString::number(ShippingFee));
    order->AddChild(QStringLiteral("MINVALUE"), MoneyText(MinValue));
    order->AddChild(QStringLiteral("AVAIL"))->AddChild(QStringLiteral("VALUE"), MoneyText(OrderValueAvail));
    order->AddChild(QStringLiteral("USE"))->AddChild(QStringLiteral("VALUE"), MoneyText(OrderValueUsed));
    TPXmlNode *validIf = v->AddChild(QStringLiteral("VALIDIF"));
    validIf->AddChild(QStringLiteral("MINVALUE"), MoneyText(MinValue));
    validIf->AddChild(QStringLiteral("MINPRINTS"), QString::number(MinPrints));

    // Creates the folder first, so the first save also works.
    QDir().mkpath(QFileInfo(path).absolutePath());
    TXMLVoucherParser writer;
    // The writer goes through a temporary file and renames it: a crash leaves the old file.
    if (!writer.SaveDocument(document, path, false))
        throw EVoucherException(writer.ErrorText().toStdString());
}

// Only a class 5 record under DATA/VOUCHER is accepted; anything else throws.
std::unique_ptr<TVoucher> TVoucher::LoadFromFile(const QString &path)
{
    const std::unique_ptr<TPXmlDocument> document = Parse(path, true);
    const TPXmlNode *data = document->NodeAt(QStringLiteral("/DATA"));
    if (!data || !data->NodeAt(QStringLiteral("VOUCHER")))
        throw EVoucherException("saved voucher without \"DATA/VOUCHER\"");
    if (IntAt(*data, QStringLiteral("VOUCHER/CLASS")) != 5)
        throw EVoucherException("saved voucher is not of class 5");
    auto voucher = std::make_unique<TVoucher>();
    voucher->ReadKind5(*data);
    return voucher;
}

// --- rules ---------------------------------------------------------------------------------------

bool TVoucher::HasBenefit() const
{
    // Judged by what is available, not by the working counters of the last calculation: an order
    // that would use everything up has not been sent yet.
    if (IsKind5())
        return FreePrintsAvail > 0 || ProductValueAvail > 0 || ProductPercentage > 0 || OrderValueAvail > 0 ||
               OrderPercentage > 0;
    // The older kinds are judged by their flat values.
    return FreePrints > 0 || ProductValue > 0 || ProductPercent > 0 || OrderValue > 0 || OrderPercent > 0;
}

bool TVoucher::IsValidFor(int productId) const
{
    // Group id 0 makes a class 5 voucher valid for every product.
    if (IsKind5())
        return VoucherGroupID == 0 || ValidProducts.contains(productId);
    return productId == ProductID;
}

// Each counter is lowered separately and never left below 0. Free prints that exceed what is left
// set it to 0, return false and are not counted as used: 3 left, 5 asked gives 0 left, false, used
// unchanged. Values allow -1e-9 of rounding before counting as overdrawn. Applied is set even when
// the result is false.
bool TVoucher::Consume(int prints, double orderValue, double productValue)
{
    bool result = true;
    FreePrintsLeft -= prints;
    if (FreePrintsLeft < 0) {
        FreePrintsLeft = 0;
        result = false;
    } else {
        FreePrintsUsed += prints;
    }
    ProductValueLeft -= productValue;
    if (ProductValueLeft >= -1e-9) {
        ProductValueUsed += productValue;
        ProductValueLeft = std::max(ProductValueLeft, 0.0);
    } else {
        ProductValueLeft = 0;
        result = false;
    }
    OrderValueLeft -= orderValue;
    if (OrderValueLeft >= -1e-9) {
        OrderValueUsed += orderValue;
        OrderValueLeft = std::max(OrderValueLeft, 0.0);
    } else {
        OrderValueLeft = 0;
        result = false;
    }
    Applied = true;
    return result;
}

void TVoucher::Reset()
{
    // The older kinds have no availability counters: their loaded free prints are what is left,
    // so that free prints are given once per order and not again on every line.
    FreePrintsLeft = IsKind5() ? FreePrintsAvail : FreePrints;
    // The older kinds never read the Avail fields, so these start at 0; their Now methods read the
    // flat values instead.
    ProductValueLeft = ProductValueAvail;
    OrderValueLeft = OrderValueAvail;
    FreePrintsUsed = 0;
    ProductValueUsed = 0;
    OrderValueUsed = 0;
    Applied = false;
}

// Makes the last calculation stick: 10 free prints available and 4 consumed leave 6, which become
// the new availability. Applied survives the Reset so OrderVoucher still reports it.
void TVoucher::Commit()
{
    const bool applied = Applied;
    FreePrintsAvail = FreePrintsLeft;
    ProductValueAvail = ProductValueLeft;
    OrderValueAvail = OrderValueLeft;
    // The flat fields follow as well, so a later Reset of an older kind starts from what is left.
    FreePrints = FreePrintsAvail;
    ProductValue = ProductValueAvail;
    Reset();
    Applied = applied;
}

int TVoucher::FreePrintsNow() const
{
    // The working counter, for every kind.
    return FreePrintsLeft;
}

double TVoucher::ProductValueNow() const
{
    // For the older kinds the loaded value, which Consume does not lower.
    return IsKind5() ? ProductValueLeft : ProductValue;
}

double TVoucher::ProductPercentNow() const
{
    return IsKind5() ? ProductPercentage : ProductPercent;
}

double TVoucher::OrderValueNow() const
{
    return IsKind5() ? OrderValueLeft : OrderValue;
}

double TVoucher::OrderPercentNow() const
{
    return IsKind5() ? OrderPercentage : OrderPercent;
}

QString TVoucher::DescriptionText(const std::function<QString(int)> &text, const TAmountFormat &format) const
{
    // Without a text source the description is empty; the older kinds get the language text
    // without replacements.
    QString result = text ? text(Description) : QString();
    if (!IsKind5())
        return result;
    const auto money = [&](double value) { return FormatAmount(value, format); };
    // Longer names first, so that "$FREEPRINTSAVAIL" is not read as "$FREEPRINTS" + "AVAIL".
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("$FREEPRINTSAVAIL"), QString::number(FreePrintsAvail)},
        {QStringLiteral("$FREEPRINTSUSED"), QString::number(FreePrintsUsed)},
        {QStringLiteral("$FREEPRINTS"), QString::number(FreePrintsTotal)},
        {QStringLiteral("$PRODVALDISCAVAIL"), money(ProductValueAvail)},
        {QStringLiteral("$PRODVALDISCUSED"), money(ProductValueUsed)},
        {QStringLiteral("$PRODVALDISC"), money(ProductValueTotal)},
        {QStringLiteral("$ORDVALDISCAVAIL"), money(OrderValueAvail)},
        {QStringLiteral("$ORDVALDISCUSED"), money(OrderValueUsed)},
        {QStringLiteral("$ORDVALDISC"), money(OrderValueTotal)},
        {QStringLiteral("$PRODPERDISC"), PlainNumber(ProductPercentage * 100)},
        {QStringLiteral("$ORDPERDISC"), PlainNumber(OrderPercentage * 100)},
        {QStringLiteral("$MINPRINTS"), QString::number(MinPrints)},
        {QStringLiteral("$MINVALUE"), PlainNumber(MinValue)},
    };
    // Replaced case-insensitively; "$MINVALUE" is a plain number, not a formatted amount.
    for (const auto &[name, value] : values)
        result.replace(name, value, Qt::CaseInsensitive);
    return result;
}

// --- the voucher in use ----------------------------------------------------------------------------

TVoucherManager::TRedeemResult
TVoucherManager::Redeem(const QString &code, const QString &pin,
                        const std::function<QString(const QString &, const QString &)> &fetch, bool olderForm)
{
    // Only in the older form does a code that parses as an activation code take the activation
    // route; other older-form codes go through FromOlderAnswer.
    if (const std::optional<TActivationCode> activation = olderForm ? TActivationCode::Parse(code) : std::nullopt)
        return RedeemActivation(code, pin, *activation, fetch);
    std::unique_ptr<TVoucher> voucher;
    try {
        const QString answer = fetch(code, pin);
        // An answer not starting with "<" is taken as the path of a file, which is removed after
        // reading whether parsing succeeds or throws.
        const bool isFile = !answer.trimmed().startsWith(QLatin1Char('<'));
        try {
            voucher = olderForm ? TVoucher::FromOlderAnswer(answer) : TVoucher::FromAnswer(answer);
        } catch (...) {
            if (isFile)
                QFile::remove(answer);
            throw;
        }
        // The answer file is not kept once it has been read.
        if (isFile)
            QFile::remove(answer);
    } catch (const std::exception &e) {
        // The PIN is never written to the log.
        LogFile().LogException(kSource, QStringLiteral("Redeem"), QString::fromLocal8Bit(e.what()));
    }
    // A failed fetch or parse returns NoVoucher; a class 5 record marked invalid returns NotValid;
    // in both cases the voucher held so far is forgotten.
    if (!voucher || (voucher->IsKind5() && !voucher->Valid)) {
        const bool valid = voucher == nullptr;
        ForgetVoucher();
        LogFile().LogTrace(kSource, QStringLiteral("Redeem"), QStringLiteral("Voucher not ok!"));
        return valid ? NoVoucher : NotValid;
    }
    SetVoucher(std::move(voucher), code, pin);
    LogFile().LogTrace(kSource, QStringLiteral("Redeem"), QStringLiteral("Voucher is ok"));
    return Redeemed;
}

TVoucherManager::TRedeemResult
TVoucherManager::RedeemActivation(const QString &code, const QString &pin, const TActivationCode &activation,
                                  const std::function<QString(const QString &, const QString &)> &fetch)
{
    TActivationAnswer answer;
    bool answered = false;
    try {
        // A failed fetch returns NoVoucher; an answer that arrived but is not accepted returns
        // NotValid.
        answer = TActivationAnswer::Parse(fetch(code, pin));
        answered = true;
    } catch (const std::exception &e) {
        LogFile().LogException(kSource, QStringLiteral("Redeem"), QString::fromLocal8Bit(e.what()));
    }
    if (!answer.Accepted()) {
        ForgetVoucher();
        LogFile().LogTrace(kSource, QStringLiteral("Redeem"),
                           QStringLiteral("Voucher not ok! status %1, count %2, used %3")
                               .arg(answer.Status)
                               .arg(answer.Count)
                               .arg(answer.Used));
        return answered ? NotValid : NoVoucher;
    }
    // The product comes from the code's first number; nothing is set aside for the order yet.
    SetKind2(QString::number(activation.Product), answer.Count, answer.Used, 0);
    m_code = code.trimmed();
    m_pin = pin;
    LogFile().LogTrace(kSource, QStringLiteral("Redeem"), QStringLiteral("Voucher is ok"));
    return Redeemed;
}

// Clears the record and the counters but keeps code and PIN and leaves voucher.xml in place,
// unlike Drop.
void TVoucherManager::ForgetVoucher()
{
    m_voucher.reset();
    m_active = false;
    m_kind = 0;
    m_productNumber.clear();
    m_count = m_used = m_wasted = 0;
}

void TVoucherManager::SetVoucher(std::unique_ptr<TVoucher> voucher, const QString &code, const QString &pin)
{
    m_voucher = std::move(voucher);
    // The kind is the record's class; the older kinds also remember their product id as the
    // product number.
    m_kind = m_voucher ? m_voucher->VoucherClass : 0;
    m_active = m_voucher != nullptr;
    m_code = code;
    m_pin = pin;
    if (m_voucher && !m_voucher->IsKind5())
        m_productNumber = QString::number(m_voucher->ProductID);
}

void TVoucherManager::SetKind2(const QString &productNumber, int count, int used, int wasted)
{
    m_voucher.reset();
    m_kind = 2;
    m_productNumber = productNumber;
    m_count = count;
    // Used is clamped to 0 .. count: count 10 and used 12 give 10, and the voucher is inactive.
    m_used = std::clamp(used, 0, std::max(count, 0));
    m_wasted = std::max(wasted, 0);
    // A voucher with prints left; what the order at hand takes is not spent yet.
    m_active = count - m_used > 0;
}

void TVoucherManager::ResetDialog(bool forced)
{
    // Forced drops every kind; otherwise only a class 5 record that cannot be kept or has nothing
    // left goes, and the other kinds stay.
    if (forced) {
        Drop();
        return;
    }
    if (m_kind != 5 || !m_voucher)
        return;
    if (!m_voucher->Keepable() || !m_voucher->HasBenefit())
        Drop();
}

void TVoucherManager::Abort()
{
    // The same as a non-forced reset.
    ResetDialog(false);
}

void TVoucherManager::OrderSucceeded()
{
    // Kind 2: count 10, used 7, an order of 5 prints spends min(5, 3) = 3, used becomes 10 and the
    // voucher is dropped. It returns before ResetDialog.
    if (m_active && m_kind == 2) {
        // The prints this order took are spent; a voucher without prints left goes.
        const int spent = PrintsThisOrder();
        m_used = std::min(m_used + spent, m_count);
        m_wasted = 0;
        LogFile().LogTrace(kSource, QStringLiteral("OrderSucceeded"),
                           QStringLiteral("%1 free prints spent, %2 of %3 used").arg(spent).arg(m_used).arg(m_count));
        if (m_count - m_used <= 0)
            Drop();
        return;
    }
    // Only a calculation that applied the voucher spends it; ResetDialog may then drop a record
    // with nothing left.
    if (m_active && m_voucher && m_voucher->IsKind5() && m_voucher->Applied) {
        m_voucher->Commit();
        LogFile().LogTrace(kSource, QStringLiteral("OrderSucceeded"), QStringLiteral("voucher spent"));
    }
    ResetDialog(false);
}

void TVoucherManager::Drop()
{
    // Unlike ForgetVoucher, also deletes voucher.xml and clears code and PIN.
    QFile::remove(TVoucher::SavedFilePath());
    m_voucher.reset();
    m_code.clear();
    m_pin.clear();
    m_active = false;
    m_kind = 0;
    m_productNumber.clear();
    m_count = m_used = m_wasted = 0;
}

TAmountFormat TVoucherManager::Format() const
{
    // An injected format wins over the current one.
    return m_format ? m_format() : CurrentAmountFormat();
}

QString TVoucherManager::DescriptionText() const
{
    if (!m_active)
        return QString();
    switch (m_kind) {
    // Text 21000: the first "%s" takes the amount, every other "%s" the currency.
    case 1: {
        // "... %s %s": the amount, then the currency.
        QString text = Txt(21000);
        const qsizetype first = text.indexOf(QStringLiteral("%s"));
        if (first >= 0)
            text.replace(first, 2, FormatPrice(m_moneyValue));
        return text.replace(QStringLiteral("%s"), Format().Currency);
    }
    case 2: {
        QString text = Txt(21005);
        const TFormatSpecification *product = nullptr;
        // The last product with that code wins.
        for (const TFormatSpecification *p : Products())
            if (p->Code == m_productNumber)
                product = p;
        // "$REST" shows the prints left before this order, "$USED" what this order takes of them.
        text.replace(QStringLiteral("$REST"), QString::number(std::max(m_count - m_used, 0)), Qt::CaseInsensitive);
        text.replace(QStringLiteral("$PRODUCT"), product ? product->Name : m_productNumber, Qt::CaseInsensitive);
        text.replace(QStringLiteral("$USED"), QString::number(PrintsThisOrder()), Qt::CaseInsensitive);
        return text;
    }
    default:
        // Every other kind describes itself through its record; without one the text is empty.
        return m_voucher ? m_voucher->DescriptionText(m_text, Format()) : QString();
    }
}

TOrderVoucher TVoucherManager::OrderVoucher() const
{
    TOrderVoucher o;
    // Kind 2 has no record, so it yields an empty voucher here, as does an inactive one.
    if (!m_active || !m_voucher)
        return o;
    const TVoucher &v = *m_voucher;
    // Every kind other than 5 is reported as 4.
    o.Kind = v.IsKind5() ? 5 : 4;
    o.Code = m_code;
    if (v.IsKind5()) {
        o.Applied = v.Applied;
        o.VoucherId = QString::number(v.VoucherID);
        o.Description = DescriptionText();
        o.Pin = m_pin;
        o.FreePrintsUsed = v.FreePrintsUsed;
        o.ProductValueUsed = v.ProductValueUsed;
        o.OrderValueUsed = v.OrderValueUsed;
    } else {
        o.DescriptionText = Txt(v.Description);
        o.ProductId = QString::number(v.ProductID);
        o.PrintsUsed = v.FreePrintsUsed;
        o.FreePrints = v.FreePrints;
        o.ProductPercent = v.ProductPercent;
        o.ProductValue = v.ProductValue;
        o.OrderPercent = v.OrderPercent;
        o.OrderValue = v.OrderValue;
    }
    return o;
}

// --- between runs -----------------------------------------------------------------------------------

namespace {
QString PinKey(const TRegistry &registry)
{
    return registry.Key() + QStringLiteral("/VOUCHER/VoucherPIN");
}
} // namespace

void TVoucherManager::SaveState(TRegistry &registry, ISecretStore &secrets) const
{
    // A class 5 record is kept only while it can be kept and has something left; kind 2 while
    // active. voucher.xml exists only for a kept class 5 record; a failed write is logged and the
    // settings are still written.
    const bool keepFile = m_active && m_kind == 5 && m_voucher && m_voucher->Keepable() && m_voucher->HasBenefit();
    const bool keep = keepFile || (m_active && m_kind == 2);
    if (keepFile) {
        try {
            m_voucher->SaveToFile(TVoucher::SavedFilePath());
        } catch (const std::exception &e) {
            LogFile().LogException(kSource, QStringLiteral("SaveState"), QString::fromLocal8Bit(e.what()));
        }
    } else {
        QFile::remove(TVoucher::SavedFilePath());
    }
    if (!keep) {
        // Nothing to keep: the section and the stored PIN both go.
        registry.EraseSection(kSection);
        secrets.Remove(PinKey(registry));
        return;
    }
    registry.WriteString(kSection, QStringLiteral("VoucherCode"), m_code);
    // The PIN goes to the desktop's secret store, never into the settings file.
    registry.DeleteKey(kSection, QStringLiteral("VoucherPIN"));
    if (!m_pin.isEmpty())
        secrets.Store(PinKey(registry), QStringLiteral("VOUCHER/VoucherPIN"), m_pin);
    registry.WriteInteger(kSection, QStringLiteral("Type"), m_kind);
    registry.WriteInteger(kSection, QStringLiteral("used"), m_used);
    registry.WriteInteger(kSection, QStringLiteral("count"), m_count);
    // "wasted" records the prints the order at hand takes.
    registry.WriteInteger(kSection, QStringLiteral("wasted"), PrintsThisOrder());
}

QString TVoucherManager::RestoreState(TRegistry &registry, ISecretStore &secrets)
{
    // Returns an empty text unless a class 5 record could not be restored, then the error message.
    if (!registry.SectionExists(kSection))
        return QString();
    const QString code = registry.ReadString(kSection, QStringLiteral("VoucherCode"), QString());
    QString pin;
    // A PIN that an older version kept in clear moves to the secret store.
    const QString clear = registry.ReadString(kSection, QStringLiteral("VoucherPIN"), QString());
    if (!clear.isEmpty()) {
        pin = clear;
        registry.DeleteKey(kSection, QStringLiteral("VoucherPIN"));
        secrets.Store(PinKey(registry), QStringLiteral("VOUCHER/VoucherPIN"), pin);
    } else if (const std::optional<QString> stored = secrets.Lookup(PinKey(registry))) {
        pin = *stored;
    }
    const int type = registry.ReadInteger(kSection, QStringLiteral("Type"), 0);
    // Class 5 needs voucher.xml; a failed load drops the voucher, erases the section and the PIN,
    // and returns the message.
    if (type == 5) {
        try {
            SetVoucher(TVoucher::LoadFromFile(TVoucher::SavedFilePath()), code, pin);
            return QString();
        } catch (const std::exception &e) {
            const QString message = QString::fromLocal8Bit(e.what());
            LogFile().LogError(kSource, QStringLiteral("RestoreState"), message);
            Drop();
            registry.EraseSection(kSection);
            secrets.Remove(PinKey(registry));
            return message;
        }
    }
    const int count = registry.ReadInteger(kSection, QStringLiteral("count"), 0);
    const int used = registry.ReadInteger(kSection, QStringLiteral("used"), 0);
    const int wasted = registry.ReadInteger(kSection, QStringLiteral("wasted"), 0);
    // The product of an older free-print voucher is part of its code. It stays while prints are left.
    const std::optional<TActivationCode> activation = TActivationCode::Parse(code);
    // Otherwise only kind 2 with a parsable code and prints left is restored; any other type
    // restores nothing and leaves the settings as they are.
    if (type == 2 && activation && count - used > 0) {
        SetKind2(QString::number(activation->Product), count, used, wasted);
        m_code = code;
        m_pin = pin;
    }
    return QString();
}

// --- the arithmetic ------------------------------------------------------------------------------------

bool TVoucherManager::HasActiveVoucher() const
{
    // Kinds 1 to 3 count as active without a record; any other kind needs one.
    return m_active && (m_kind == 1 || m_kind == 2 || m_kind == 3 || m_voucher);
}

int TVoucherManager::FreePrintsLeft() const
{
    // Kind 2 counts from its own counters; others from the record's working counter.
    if (m_kind == 2)
        return std::max(m_count - m_used, 0);
    return m_voucher ? m_voucher->FreePrintsNow() : 0;
}

void TVoucherManager::ReportCount(const TFormatSpecification &product, int count)
{
    // Only the kind 2 product counts, clamped to 0 .. prints left: 3 left and 5 reported give 3.
    if (m_kind == 2 && product.Code == m_productNumber)
        m_wasted = std::min(std::max(count, 0), std::max(m_count - m_used, 0));
}

const TFormatSpecification *TVoucherManager::Kind2Product() const
{
    if (m_kind != 2 || m_productNumber.isEmpty())
        return nullptr;
    // Prefers an entry of that code that is ordered; otherwise the first entry with the code.
    const TFormatSpecification *any = nullptr;
    for (const TFormatSpecification *p : Products()) {
        if (p->Code != m_productNumber)
            continue;
        if (p->OrderedCount > 0)
            return p;
        if (!any)
            any = p;
    }
    return any;
}

bool TVoucherManager::GrantsShipping()
{
    // A positive shipping fee grants free shipping and marks the voucher applied, so a successful
    // order commits it.
    if (!m_active || !m_voucher || m_voucher->ShippingFee <= 0)
        return false;
    m_voucher->Applied = true;
    return true;
}

int TVoucherManager::PrintsThisOrder() const
{
    if (m_kind != 2 || !m_active)
        return 0;
    const TFormatSpecification *product = Kind2Product();
    if (!product || product->OrderedCount <= 0)
        return 0;
    // The ordered count, at most the prints left.
    return int(std::min<qint64>(product->OrderedCount, std::max(m_count - m_used, 0)));
}

double TVoucherManager::SinglePrice() const
{
    if (m_kind == 2) {
        const TFormatSpecification *product = Kind2Product();
        // Priced for at least one print, so an unordered product still has a price.
        return product ? product->UnitPriceFor(std::max<qint64>(product->OrderedCount, 1)) : 0;
    }
    return m_voucher ? m_voucher->AvgUnitPrice : 0;
}

bool TVoucherManager::Prepaid() const
{
    return m_kind == 2 || (m_voucher && m_voucher->Prepaid);
}

const TFormatSpecification *TVoucherManager::OrderedEntry(const TFormatSpecification &product) const
{
    // The ordered count may sit on another entry of the same name; that entry then sets the count
    // used for pricing.
    if (product.OrderedCount > 0)
        return &product;
    for (const TFormatSpecification *other : Products())
        if (other->Name == product.Name && other->OrderedCount > 0)
            return other;
    return nullptr;
}

QList<TFormatSpecification *> TVoucherManager::Products() const
{
    return m_products ? m_products() : Catalogue().AllProducts();
}

int TVoucherManager::QualifyingPrints() const
{
    qint64 sum = 0;
    // Needs a record; ApplyVouchers calls this only for class 5, where the record is the one held.
    for (const TFormatSpecification *p : Products())
        if (p->OrderedCount > 0 && m_voucher->IsValidFor(p->Code.toInt()))
            sum += p->OrderedCount;
    // Summed wide and capped at INT_MAX.
    return int(std::min<qint64>(sum, INT_MAX));
}

double TVoucherManager::ApplyVouchers(bool withoutVoucher)
{
    // Without a line provider the order is empty, so the total is 0.
    return ApplyVouchers(m_lines ? m_lines() : QList<const TNodeStructure *>(), withoutVoucher, 0);
}

double TVoucherManager::ApplyVouchers(const QList<const TNodeStructure *> &lines, bool withoutVoucher,
                                      double extra)
{
    // No voucher when asked for the plain price or when none is active.
    TVoucher *v = (!withoutVoucher && m_active) ? m_voucher.get() : nullptr;
    // An older free-print voucher has no record of its own: its prints left, for its product.
    TVoucher kind2;
    // Reset then seeds FreePrintsLeft from FreePrints, because this record is not class 5.
    if (!withoutVoucher && m_active && m_kind == 2) {
        kind2.VoucherClass = 2;
        kind2.ProductID = m_productNumber.toInt();
        kind2.FreePrints = std::max(m_count - m_used, 0);
        v = &kind2;
    }
    if (v) {
        // Every calculation starts from the available counters, so repeated calculations do not
        // add up.
        v->Reset();
        // Too few qualifying prints ignore the voucher for this calculation.
        if (v->IsKind5() && v->MinPrints > 0 && QualifyingPrints() < v->MinPrints)
            v = nullptr;
        // The minimum value is compared with the plain total of the same lines: MinValue 20 and a
        // plain 18.50 give no discount.
        if (v && v->IsKind5() && v->MinValue > 0 && ApplyVouchers(lines, true, 0) < v->MinValue)
            v = nullptr;
    }

    struct TPricedPart
    {
        const TNodeStructure *Part;
        const TFormatSpecification *Product;
        double UnitPrice;
    };
    TOrderItemSplitter splitter;
    const auto parts = splitter.Split(lines);
    QList<TPricedPart> priced;
    for (const auto &part : parts) {
        const TFormatSpecification *product = part->Product();
        const TFormatSpecification *entry = product ? OrderedEntry(*product) : nullptr;
        // Parts without an ordered entry or without copies add nothing to the total.
        if (!entry || part->Copies() <= 0)
            continue;
        // Tiered products price by the part's tier; others by the ordered count of their entry.
        const double unit = product->TierMode != 0 ? product->TierUnitPrice(part->TierIndex)
                                                   : product->UnitPriceFor(entry->OrderedCount);
        priced.append(TPricedPart{part.get(), product, unit});
    }
    // The most expensive prints first: free prints go where they are worth most.
    std::stable_sort(priced.begin(), priced.end(),
                     [](const TPricedPart &a, const TPricedPart &b) { return a.UnitPrice > b.UnitPrice; });

    double total = 0;
    for (const TPricedPart &p : priced) {
        const int r = p.Part->Copies();
        const bool valid = v && v->IsValidFor(p.Product->Code.toInt());
        // With 3 free prints left and 5 copies, 3 are consumed and 2 are charged; the next part
        // finds none left.
        const int free = valid ? std::max(v->FreePrintsNow(), 0) : 0;
        const int chargeable = std::max(r - free, 0);
        if (free > 0)
            v->Consume(std::min(free, r), 0, 0);
        double amount = chargeable * p.UnitPrice;
        if (amount > 0 && valid) {
            const double value = v->ProductValueNow();
            if (value > 0) {
                // The product value covers up to the amount: 5.00 left and 3.20 charged consume
                // 3.20 and leave 0.
                v->Consume(0, 0, std::min(value, amount));
                amount = std::max(0.0, amount - value);
            }
            const double percent = v->ProductPercentNow();
            if (percent > 0) {
                // The percentage applies after the value: 10.00 at 15% takes off 1.50, leaving
                // 8.50.
                amount -= RoundToCent(percent * amount);
                v->Applied = true;
            }
            // The last valid part with a charge sets the average that SinglePrice reports.
            v->AvgUnitPrice = amount / r;
        }
        total += amount;
    }
    if (v) {
        // Order value first, then percentage: total 30.00 with 10.00 off gives 20.00, then 10%
        // gives 18.00.
        const double value = v->OrderValueNow();
        if (value > 0) {
            v->Consume(0, std::min(value, total), 0);
            total = std::max(total - value, 0.0);
        }
        const double percent = v->OrderPercentNow();
        if (percent > 0) {
            total -= RoundToCent(percent * total);
            v->Applied = true;
        }
    }
    // The extra amount is added after every discount.
    return total + extra;
}

// --- the process-wide manager -----------------------------------------------------------------------------

namespace {
std::unique_ptr<TVoucherManager> &ManagerInstance()
{
    static std::unique_ptr<TVoucherManager> instance;
    return instance;
}
} // namespace

TVoucherManager &VoucherManager()
{
    auto &instance = ManagerInstance();
    // Created on first use with the program's language texts.
    if (!instance) {
        instance = std::make_unique<TVoucherManager>();
        instance->SetText([](int number) { return Languages().Text(number); });
    }
    return *instance;
}

void ResetVoucherManager()
{
    // The next VoucherManager() call builds a fresh manager with no voucher.
    ManagerInstance().reset();
}
