/*
 * Builds and sends the requests of the older order service. TNQ3Query keeps name=value pairs in
 * insertion order and writes them as a query string. The request methods fill one from Client(),
 * which reads the configuration or an injected source on every call, and pass it to Send(). Send()
 * joins it to the base URL, optionally switches to https, sends it through the NQ4 engine and
 * turns an "<Error>" answer into TNQ3Exception. The NQ3 helpers cover URL joining, card checks and
 * the dealer list URL, and NQ3Manager() holds one lazily created instance.
 */
#include "service/UNQ3.h"

#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UNodeDocument.h"
#include "frame/UNumberText.h"
#include "service/UNQ4.h"

#include <QFile>
#include <QSaveFile>

#include <memory>

namespace {

const QString kUnit = QStringLiteral("TNQ3Manager");
// IsErrorAnswer compares this case-insensitively against the start of the trimmed answer.
const QString kErrorAnswer = QStringLiteral("<Error>");

std::unique_ptr<TNQ3Manager> g_nq3;

} // namespace

// ---- TNQ3Query

TNQ3Query &TNQ3Query::Add(const QString &name, const QString &value)
{
    // Duplicates are kept, so a name added twice is written twice.
    m_pairs.append({name, value});
    return *this;
}

QString TNQ3Query::Text() const
{
    QString text;
    for (const auto &[name, value] : m_pairs) {
        // The first pair opens with "?" and every later one with "&"; an empty query writes
        // nothing. Only values are percent-encoded, and names go out as given.
        text += text.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        text += name + QLatin1Char('=') + PercentEncode(value);
    }
    return text;
}

// ---- helpers

namespace NQ3 {

QString JoinUrl(const QString &base, const QString &path)
{
    QString left = base;
    while (left.endsWith(QLatin1Char('/')))
        left.chop(1);
    QString right = path;
    while (right.startsWith(QLatin1Char('/')))
        right.remove(0, 1);
    return left + QLatin1Char('/') + right;
}

QString TlsUrl(const QString &url)
{
    if (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return QStringLiteral("https://") + url.mid(7);
    return url;
}

bool IsErrorAnswer(const QString &answer)
{
    return answer.trimmed().startsWith(kErrorAnswer, Qt::CaseInsensitive);
}

bool CardNumberValid(const QString &number, int cardType)
{
    QString digits = number;
    // Spaces and dashes are removed before the digit and check-digit tests, so grouped input is
    // checked as its bare digits.
    digits.remove(QLatin1Char(' '));
    digits.remove(QLatin1Char('-'));
    if (!AllDigits(digits) || !LuhnPasses(digits))
        return false;
    const qsizetype n = digits.size();
    // Prefixes are read as numbers, so MasterCard accepts 51..55 by the first two digits and
    // 2221..2720 by the first four; a 16-digit number starting 2300 passes the prefix test.
    const int two = digits.left(2).toInt();
    const int four = digits.left(4).toInt();
    const int three = digits.left(3).toInt();
    switch (cardType) {
    case 0: // VISA
        return digits.startsWith(QLatin1Char('4')) && (n == 13 || n == 16 || n == 19);
    case 1: // MasterCard
        return n == 16 && ((two >= 51 && two <= 55) || (four >= 2221 && four <= 2720));
    case 2: // American Express
        return n == 15 && (two == 34 || two == 37);
    case 3: // Diners Club
        return n == 14 && ((three >= 300 && three <= 305) || two == 36 || two == 38);
    default:
        // Any other card type needs only 12 to 19 digits besides the check digit.
        return n >= 12 && n <= 19;
    }
}

QString CardInputError(const TCardInput &card, const QDate &today)
{
    if (card.HolderName.trimmed().isEmpty())
        return QStringLiteral("The cardholder's name seems to be invalid!");
    if (card.Csc.trimmed().isEmpty())
        return QStringLiteral("You can not leave the CSC-field blank!");
    if (card.Institute.trimmed().isEmpty())
        return QStringLiteral("You can not leave the institute-field blank!");
    // A month outside 1..12 counts as expired. In the current year only an earlier month fails, so
    // a card that runs out this month still passes.
    if (card.ExpiryMonth < 1 || card.ExpiryMonth > 12 || card.ExpiryYear < today.year() ||
        (card.ExpiryYear == today.year() && card.ExpiryMonth < today.month()))
        return QStringLiteral("Your card has expired!?");
    if (!CardNumberValid(card.Number, card.CardType))
        return QStringLiteral("The number of the creditcard seems to be invalid!");
    // The CSC length test applies only to types 0 and 1; for other types any non-blank CSC passes.
    if ((card.CardType == 0 || card.CardType == 1) && (card.Csc.trimmed().size() != 3 || !AllDigits(card.Csc.trimmed())))
        return QStringLiteral("Your Card Security Code is invalid!");
    return QString();
}

QString DealerListUrl(const TNQ3Client &client, const QString &groupId)
{
    // Only the group and the kind are percent-encoded; SourceUrl is used as it stands.
    return client.SourceUrl + QStringLiteral("?gid=") + PercentEncode(groupId) + QStringLiteral("&type=picups&kind=") +
           PercentEncode(client.Kind);
}

} // namespace NQ3

// ---- TNQ3Manager

TNQ3Manager::TNQ3Manager() = default;

TNQ3Client TNQ3Manager::Client() const
{
    // An injected source replaces the configuration entirely.
    if (m_clientSource)
        return m_clientSource();
    const TIndividualization &c = Individualization();
    TNQ3Client client;
    // Built anew on every call, so each request reflects the configuration at that moment; Kind is
    // the lab id as decimal text.
    client.Kind = QString::number(c.LabId());
    client.Vendor = c.VendorName;
    client.Lab = c.LabName;
    client.Version = NQ4Manager().ClientInfo().Version;
    client.BaseUrl = c.AppBaseURL;
    client.SourceUrl = c.SourceURL;
    return client;
}

TNQ3Query TNQ3Manager::Common(bool withAppKind) const
{
    const TNQ3Client c = Client();
    TNQ3Query q;
    q.Add(QStringLiteral("kind"), c.Kind);
    // appkind repeats the Kind value. Pairs are written in the order added: kind, appkind, vendor,
    // lab.
    if (withAppKind)
        q.Add(QStringLiteral("appkind"), c.Kind);
    q.Add(QStringLiteral("vendor"), c.Vendor).Add(QStringLiteral("lab"), c.Lab);
    return q;
}

QString TNQ3Manager::RequestUrl(const QString &path, const TNQ3Query &query) const
{
    return NQ3::JoinUrl(Client().BaseUrl, path) + query.Text();
}

QString TNQ3Manager::Send(const QString &path, const TNQ3Query &query, bool tls)
{
    const QString op = QStringLiteral("Send");
    QString url = RequestUrl(path, query);
    // The scheme switch is applied to the full URL after the query is appended.
    if (tls)
        url = NQ3::TlsUrl(url);
    TNQ4Manager &engine = NQ4Manager();
    engine.ShowErrorDialog = false;
    // The answer is trimmed before the error test and before callers see it. An empty answer is
    // returned rather than thrown, so callers such as getTAN check it themselves.
    const QString answer = engine.sendPlainRequest(url, true, QString(), nullptr, tls).trimmed();
    if (NQ3::IsErrorAnswer(answer)) {
        // The engine's last error is preferred as the reason when it has one; the same text is
        // logged and carried by the exception.
        const QString why = engine.LastError().isEmpty() ? answer : engine.LastError();
        LogFile().LogError(kUnit, op, path + QStringLiteral(": ") + why);
        throw TNQ3Exception((path + QStringLiteral(": ") + why).toStdString());
    }
    return answer;
}

QString TNQ3Manager::getDeliveryMethods(int sourceCountry, int destinationCountry)
{
    TNQ3Query q;
    // labid here is the client Kind, and the integer overload writes the country ids as decimal
    // text.
    q.Add(QStringLiteral("labid"), Client().Kind)
        .Add(QStringLiteral("task"), QStringLiteral("deliverymethods"))
        .Add(QStringLiteral("sourceid"), sourceCountry)
        .Add(QStringLiteral("destid"), destinationCountry);
    return Send(QStringLiteral("/nq3admin/getShippingInfo.php"), q);
}

QString TNQ3Manager::getPaymentMethods(int sourceCountry, int destinationCountry, int deliveryMethod)
{
    TNQ3Query q;
    q.Add(QStringLiteral("labid"), Client().Kind)
        .Add(QStringLiteral("task"), QStringLiteral("paymentmethods"))
        .Add(QStringLiteral("sourceid"), sourceCountry)
        .Add(QStringLiteral("destid"), destinationCountry)
        .Add(QStringLiteral("delmethod"), deliveryMethod);
    return Send(QStringLiteral("/nq3admin/getShippingInfo.php"), q);
}

QString TNQ3Manager::getTAN()
{
    const TNQ3Client c = Client();
    TNQ3Query q = Common();
    q.Add(QStringLiteral("sid"), c.Version);
    // Throws through Send on an error answer, and here on an empty one.
    const QString tan = Send(QStringLiteral("getTAN.php"), q);
    if (tan.isEmpty())
        throw TNQ3Exception("getTAN: empty answer");
    return tan;
}

QString TNQ3Manager::getOrderId(const QString &tan, const QString &target)
{
    const TNQ3Client c = Client();
    TNQ3Query q;
    // Written out instead of Common() so that target sits between kind and appkind.
    q.Add(QStringLiteral("kind"), c.Kind)
        .Add(QStringLiteral("target"), target)
        .Add(QStringLiteral("appkind"), c.Kind)
        .Add(QStringLiteral("vendor"), c.Vendor)
        .Add(QStringLiteral("lab"), c.Lab)
        .Add(QStringLiteral("tan"), tan)
        .Add(QStringLiteral("sid"), c.Version);
    const QString orderId = Send(QStringLiteral("db_get_soid.php"), q);
    if (orderId.isEmpty())
        throw TNQ3Exception("db_get_soid: empty answer");
    return orderId;
}

namespace {

TNQ3Query &OrderPart(TNQ3Query &q, const QString &orderId, const QString &tan)
{
    // Appends orderid and then tan, and returns q so further pairs can be chained.
    return q.Add(QStringLiteral("orderid"), orderId).Add(QStringLiteral("tan"), tan);
}

} // namespace

QString TNQ3Manager::openOrder(const QString &orderId, const QString &tan, const QString &email)
{
    TNQ3Query q = Common();
    OrderPart(q, orderId, tan).Add(QStringLiteral("email"), email).Add(QStringLiteral("sid"), Client().Version);
    return Send(QStringLiteral("/openOrder.php"), q);
}

QString TNQ3Manager::HeartbeatUrl(const QString &orderId, const QString &tan, const QString &email) const
{
    TNQ3Query q = Common();
    OrderPart(q, orderId, tan).Add(QStringLiteral("email"), email).Add(QStringLiteral("sid"), Client().Version);
    // Uses the same pairs as openOrder, but only builds the URL without sending it; it keeps
    // BaseUrl's scheme and carries tan and email, which MaskedUrl hides in the log.
    return RequestUrl(QStringLiteral("heartBeat.php"), q);
}

QString TNQ3Manager::addExtraInfos(const QString &orderId, const QString &tan, const QString &extraInfo)
{
    TNQ3Query q = Common();
    // sid comes before extrainfo here, while openOrder puts email before sid.
    OrderPart(q, orderId, tan).Add(QStringLiteral("sid"), Client().Version).Add(QStringLiteral("extrainfo"), extraInfo);
    return Send(QStringLiteral("/extrainfo/addExtraInfos.php"), q);
}

QString TNQ3Manager::addDeliveryInfos(const QString &orderId, const QString &tan, const TNQ3Values &values)
{
    static const std::pair<const char *, const char *> kFields[] = {
        {"deliverGender", "delGender"},     {"deliverName", "delName"},
        {"deliverFirstname", "delFirstName"}, {"deliverStreet", "delStreet"},
        {"deliverAddress2", "delAddress2"}, {"deliverAddress3", "delAddress3"},
        {"deliverCompany", "delCompany"},   {"deliverZip", "delZipPure"},
        {"deliverZipAdd", "delZipAdd"},     {"deliverCity", "delCity"},
        {"deliverLand", "delLand"},         {"deliverEmail", "delEmail"},
        {"deliverPhone", "DelPhone"},       {"deliverState", "DelState"},
        {"deliverStateID", "DelStateID"},
    };
    TNQ3Query q = Common();
    OrderPart(q, orderId, tan).Add(QStringLiteral("sid"), Client().Version);
    // Each pair maps a request field to the key the values function is asked for, e.g. deliverZip
    // takes "delZipPure"; with no function every field is still sent, empty.
    for (const auto &[field, key] : kFields)
        q.Add(QString::fromLatin1(field), values ? values(QString::fromLatin1(key)) : QString());
    return Send(QStringLiteral("/addDeliveryInfos.php"), q);
}

QString TNQ3Manager::addOrderOption(const QString &orderId, const QString &tan, const QString &email,
                                    int optionType, const QString &value, int imageNumber)
{
    TNQ3Query q = Common();
    OrderPart(q, orderId, tan).Add(QStringLiteral("email"), email);
    // Only option type 7 carries sid, placed after email and before opttype.
    if (optionType == 7)
        q.Add(QStringLiteral("sid"), Client().Version);
    q.Add(QStringLiteral("opttype"), optionType).Add(QStringLiteral("optvalue"), value).Add(QStringLiteral("imgnr"), imageNumber);
    return Send(QStringLiteral("options/addOrderOption.php"), q);
}

QString TNQ3Manager::addFeeInfo(const QString &tan, const QString &orderId, const QString &type, const QString &name,
                                const QString &productId, const QString &price)
{
    TNQ3Query q;
    // sid is the fixed text "2.0" rather than the client version, and none of the Common() pairs
    // are sent.
    q.Add(QStringLiteral("sid"), QStringLiteral("2.0"))
        .Add(QStringLiteral("tan"), tan)
        .Add(QStringLiteral("orderid"), orderId)
        .Add(QStringLiteral("feecount"), 1)
        .Add(QStringLiteral("feetype"), type)
        .Add(QStringLiteral("feename"), name)
        .Add(QStringLiteral("feeprodid"), productId)
        .Add(QStringLiteral("feeprice"), price);
    return Send(QStringLiteral("/fee/addFeeInfo.php"), q);
}

QString TNQ3Manager::addShippingInfo(const QString &tan, const QString &orderId, const QString &type,
                                     const QString &name)
{
    TNQ3Query q;
    // Only these four pairs are sent, with no client values.
    q.Add(QStringLiteral("tan"), tan)
        .Add(QStringLiteral("orderid"), orderId)
        .Add(QStringLiteral("type"), type)
        .Add(QStringLiteral("name"), name);
    return Send(QStringLiteral("/shipping/addShippingInfo.php"), q);
}

QString TNQ3Manager::addCCInfos(const QString &orderId, const QString &tan, const QString &email,
                                const TNQ3Values &values)
{
    static const char *const kFields[] = {"ccName", "ccNumber", "ccValid", "ccType", "ccInstitute", "ccCSC"};
    TNQ3Query q = Common();
    OrderPart(q, orderId, tan).Add(QStringLiteral("email"), email).Add(QStringLiteral("sid"), Client().Version);
    // Field names double as the keys asked of values.
    for (const char *field : kFields)
        q.Add(QString::fromLatin1(field), values ? values(QString::fromLatin1(field)) : QString());
    // tls true moves the request to https.
    return Send(QStringLiteral("/cc/addCCInfos.php"), q, true);
}

QString TNQ3Manager::addPaymentInfo(const QString &tan, const QString &orderId, const TPayment &payment)
{
    TNQ3Query q;
    q.Add(QStringLiteral("sid"), QStringLiteral("2.0"))
        .Add(QStringLiteral("tan"), tan)
        .Add(QStringLiteral("orderid"), orderId)
        .Add(QStringLiteral("feecount"), 1)
        .Add(QStringLiteral("feetype"), 10)
        .Add(QStringLiteral("feename"), payment.FeeName)
        .Add(QStringLiteral("feeprodid"), 0)
        .Add(QStringLiteral("feeprice"), payment.FeePrice)
        .Add(QStringLiteral("paytype"), payment.PayType);
    // The four debit pairs travel all together or not at all, decided by AccountNumber alone.
    if (!payment.AccountNumber.isEmpty())
        q.Add(QStringLiteral("payaccount"), payment.Account)
            .Add(QStringLiteral("paybank"), payment.Bank)
            .Add(QStringLiteral("payktnr"), payment.AccountNumber)
            .Add(QStringLiteral("payblz"), payment.BankCode);
    return Send(QStringLiteral("/payment/addPaymentInfo.php"), q);
}

QString TNQ3Manager::addCustomerInfos(const QString &tan, const QString &orderId, const TNQ3Values &values)
{
    static const std::pair<const char *, const char *> kFields[] = {
        {"customerGender", "CustGender"},   {"customerName", "CustName"},     {"customerFirstname", "CustFirstName"},
        {"customerStreet", "CustStreet"},   {"customerAddress2", "CustAddress2"}, {"customerPhone", "CustPhone"},
        {"customerZip", "CustZip"},         {"customerCity", "CustCity"},     {"customerLand", "CustLand"},
        {"customerEmail", "CustEmail"},     {"customerState", "CustState"},   {"customerStateID", "CustStateID"},
    };
    TNQ3Query q;
    // The order the data belongs to travels with it.
    q.Add(QStringLiteral("tan"), tan).Add(QStringLiteral("orderid"), orderId);
    // Twelve fields with no Common() pairs; a missing function sends each field empty.
    for (const auto &[field, key] : kFields)
        q.Add(QString::fromLatin1(field), values ? values(QString::fromLatin1(key)) : QString());
    return Send(QStringLiteral("/addCustomerInfos.php"), q);
}

bool TNQ3Manager::contingent(const QString &tan, const QString &orderId, const QString &productLine,
                             const QString &customerId, const QString &amount, const QString &contingentId,
                             bool dryRun)
{
    TNQ3Query q;
    q.Add(QStringLiteral("productline"), productLine)
        .Add(QStringLiteral("customerid"), customerId)
        .Add(QStringLiteral("task"), QStringLiteral("allocate"))
        .Add(QStringLiteral("amount"), amount)
        .Add(QStringLiteral("contingent"), contingentId)
        .Add(QStringLiteral("tan"), tan)
        .Add(QStringLiteral("oid"), orderId)
        .Add(QStringLiteral("dryrun"), dryRun ? 1 : 0);
    try {
        // Send has already trimmed the answer, and after lower-casing it must equal "status=1"
        // exactly, so "Status=1" is true and "status=1;x" false. Only TNQ3Exception is turned into
        // false; any other exception still leaves the method.
        return Send(QStringLiteral("/productline/contingent.php"), q).toLower() == QLatin1String("status=1");
    } catch (const TNQ3Exception &) {
        return false;
    }
}

namespace {

TNQ3Query ClosingQuery(const TNQ3Client &c, const QString &orderId, const QString &tan)
{
    TNQ3Query q;
    // cancelOrder, closeOrder and failureOrder all send these six pairs in this order.
    q.Add(QStringLiteral("orderid"), orderId)
        .Add(QStringLiteral("tan"), tan)
        .Add(QStringLiteral("lab"), c.Lab)
        .Add(QStringLiteral("vendor"), c.Vendor)
        .Add(QStringLiteral("sid"), c.Version)
        .Add(QStringLiteral("kind"), c.Kind);
    return q;
}

} // namespace

QString TNQ3Manager::cancelOrder(const QString &orderId, const QString &tan)
{
    return Send(QStringLiteral("/cancelOrder.php"), ClosingQuery(Client(), orderId, tan));
}

QString TNQ3Manager::closeOrder(const QString &orderId, const QString &tan)
{
    return Send(QStringLiteral("/closeOrder.php"), ClosingQuery(Client(), orderId, tan));
}

QString TNQ3Manager::failureOrder(const QString &orderId, const QString &tan)
{
    return Send(QStringLiteral("/failureOrder.php"), ClosingQuery(Client(), orderId, tan));
}

void TNQ3Manager::decryptVoucher(const QString &code, const QString &outputFile)
{
    const TNQ3Client c = Client();
    TNQ3Query q;
    // labid goes as Kind converted to int, so a non-numeric Kind is sent as 0.
    q.Add(QStringLiteral("sid"), c.Version).Add(QStringLiteral("id"), code).Add(QStringLiteral("labid"), c.Kind.toInt());
    const QString answer = Send(QStringLiteral("/voucher/decrypt.php"), q);
    if (answer.isEmpty())
        throw TNQ3Exception("decrypt: empty answer");
    // QSaveFile writes to a temporary file and replaces outputFile only on commit, so a failed
    // write leaves an existing file in place. An empty answer throws before the file is touched.
    QSaveFile file(outputFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(answer.toUtf8()) < 0 || !file.commit())
        throw TNQ3Exception(("decrypt: cannot write " + outputFile).toStdString());
}

void TNQ3VoucherPairs::AddTo(TNQ3Query &q) const
{
    q.Add(QStringLiteral("gid"), GroupId)
        .Add(QStringLiteral("id"), Code)
        .Add(QStringLiteral("value"), Value)
        .Add(QStringLiteral("product"), Product)
        .Add(QStringLiteral("serial"), Serial)
        .Add(QStringLiteral("event"), Event)
        .Add(QStringLiteral("used"), Used)
        .Add(QStringLiteral("vouchertype"), VoucherType);
    // Both conditions must hold: a price of 0 counts as known, but an empty description drops both
    // pairs.
    if (!Description.isEmpty() && SinglePrice >= 0)
        q.Add(QStringLiteral("descrtext"), Description).Add(QStringLiteral("singleprice"), SinglePrice);
}

namespace {

TNQ3Query VoucherQuery(TNQ3Query common, const QString &version, const TNQ3VoucherPairs &pairs)
{
    // common is taken by value; sid follows the Common() pairs and precedes the voucher pairs.
    common.Add(QStringLiteral("sid"), version);
    pairs.AddTo(common);
    return common;
}

} // namespace

QString TNQ3Manager::activateVoucher(const TNQ3VoucherPairs &pairs)
{
    return Send(QStringLiteral("/voucher/activatevoucher.php"), VoucherQuery(Common(), Client().Version, pairs));
}

QString TNQ3Manager::validDealerVoucher(const TNQ3VoucherPairs &pairs)
{
    return Send(QStringLiteral("/voucher/validdealervoucher.php"), VoucherQuery(Common(), Client().Version, pairs));
}

bool TNQ3Manager::updateDealer(const QString &groupId, const QString &outputFile)
{
    const QString url = NQ3::DealerListUrl(Client(), groupId);
    TNQ4Manager &engine = NQ4Manager();
    engine.ShowErrorDialog = false;
    const QString partial = outputFile + QStringLiteral(".part");
    // A partial file left from an earlier run is removed, so the existence test below sees only
    // this download.
    QFile::remove(partial);
    const QString result = engine.sendPlainRequest(url, false, partial);
    // An error answer, an HTTP status of 400 or more, or a missing partial file each counts as
    // failure and removes the partial file.
    if (NQ3::IsErrorAnswer(result) || engine.LastHttpStatus() >= 400 || !QFile::exists(partial)) {
        LogFile().LogError(kUnit, QStringLiteral("updateDealer"), engine.LastError());
        QFile::remove(partial);
        return false;
    }
    QFile::remove(outputFile);
    // The old list is removed before the rename, and the method returns rename's result.
    return QFile::rename(partial, outputFile);
}

TNQ3Manager &NQ3Manager()
{
    // Created on first call and kept until ResetNQ3Manager().
    if (!g_nq3)
        g_nq3 = std::make_unique<TNQ3Manager>();
    return *g_nq3;
}

void ResetNQ3Manager()
{
    g_nq3.reset();
}
