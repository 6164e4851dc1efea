// kivo-cli nq4: sends one request of the order service protocol and prints what came back.
// Support staff use it to ask a service what it answers.

#include "catalogue/UFormatSpecification.h"
#include "cli/UCliCommand.h"
#include "layouts/ULayoutManager.h"
#include "service/UNQ4.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <functional>

namespace {

// Thrown for a missing or malformed NAME=VALUE argument. The command catches it ahead of
// std::exception, so the run ends with CliBadInput and a message on stderr instead of a JSON
// outcome.
class ECliBadInput : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// NAME=VALUE arguments of the request; names compare without regard to case.
class TNq4Args
{
public:
    // The names in values must already be lower case, as the command builds them, because every
    // lookup below lowercases the name it is asked for; a name stored with capitals would never be
    // found.
    explicit TNq4Args(const QMap<QString, QString> &values) : m_values(values) {}

    // Returns the value stored under the lowercased name, else defaultValue. A given but empty
    // value, as in "lang=", comes back as the empty string and does not fall back to the default.
    QString Text(const QString &name, const QString &defaultValue = QString()) const
    {
        return m_values.value(name.toLower(), defaultValue);
    }
    // Throws when the name is absent; a present but empty value passes. The message uses
    // m_request, so SetRequest has to run before a request reads its arguments for the message to
    // name that request.
    QString Required(const QString &name) const
    {
        if (!m_values.contains(name.toLower()))
            throw ECliBadInput(QStringLiteral("%1 needs %2=VALUE").arg(m_request, name).toStdString());
        return m_values.value(name.toLower());
    }
    // An absent name yields defaultValue. A present value must parse as a whole number, so
    // "files=" or "files=2.5" throws ECliBadInput while "files=-3" passes.
    int Integer(const QString &name, int defaultValue) const
    {
        if (!m_values.contains(name.toLower()))
            return defaultValue;
        bool ok = false;
        const int value = m_values.value(name.toLower()).toInt(&ok);
        if (!ok)
            throw ECliBadInput(QStringLiteral("%1 must be a whole number").arg(name).toStdString());
        return value;
    }
    double Decimal(const QString &name, double defaultValue) const
    {
        if (!m_values.contains(name.toLower()))
            return defaultValue;
        bool ok = false;
        const double value = m_values.value(name.toLower()).toDouble(&ok);
        if (!ok)
            throw ECliBadInput(QStringLiteral("%1 must be a number").arg(name).toStdString());
        return value;
    }
    // True only for the values 1, true or yes, in any letter case. An absent name reads as the
    // empty string and so gives false, as do "on" and "2".
    bool Flag(const QString &name) const
    {
        const QString v = Text(name).toLower();
        return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes");
    }
    // The vendor id a request carries: vendorid=, else the configured one.
    QString Vendor() const { return Text(QStringLiteral("vendorid"), NQ4Manager().ClientInfo().VendorId); }
    // The output file of a download.
    QString File() const { return QFileInfo(Required(QStringLiteral("file"))).absoluteFilePath(); }
    // Stores the request name, which only Required's error message uses.
    void SetRequest(const QString &request) { m_request = request; }

private:
    // Maps lower-case argument names to their raw values. QMap keeps one value per name, so a
    // later duplicate on the command line has already replaced an earlier one.
    QMap<QString, QString> m_values;
    // Empty until SetRequest is called.
    QString m_request;
};

// Builds the JSON for requests whose answer comes back as text: the answer itself plus the status
// that TNQ4Manager::StatusOf reads from its UTF-8 bytes.
QJsonObject TextOutcome(const QString &answer)
{
    QJsonObject o;
    o.insert(QStringLiteral("status"), TNQ4Manager::StatusOf(answer.toUtf8()));
    o.insert(QStringLiteral("answer"), answer);
    return o;
}

// Builds the JSON for requests that write their answer into a file: the file's path and size, plus
// a status only when the file's content looks like markup.
QJsonObject FileOutcome(const QString &path)
{
    QJsonObject o;
    o.insert(QStringLiteral("file"), path);
    // QFileInfo::size gives 0 for a file that does not exist, so a request that wrote nothing
    // still reports a size of 0.
    o.insert(QStringLiteral("size"), double(QFileInfo(path).size()));
    QFile file(path);
    // A file that cannot be opened gets no status key, only file and size.
    if (file.open(QIODevice::ReadOnly)) {
        // Only the first 64 bytes are read and stripped of surrounding whitespace, which is enough
        // to see whether the content opens with a tag.
        const QByteArray head = file.read(64).trimmed();
        // The status is looked up only for content that starts with '<', either directly or after
        // one of the two leading byte sequences checked here. Any other content keeps just file
        // and size.
        if (head.startsWith("<") || head.startsWith("\xEF\xBB\xBF<") || head.startsWith("\xFF\xFE<"))
            o.insert(QStringLiteral("status"), TNQ4Manager::StatusOfFile(path));
    }
    return o;
}

// Wraps a yes/no answer of the service as {"result": value}.
QJsonObject BoolOutcome(bool value)
{
    QJsonObject o;
    o.insert(QStringLiteral("result"), value);
    return o;
}

using TNq4Request = std::function<QJsonObject(const TNq4Args &)>;

// Describes one request the command can run: its name, matched case-insensitively against the
// first positional argument, its argument summary, and the function that performs it.
struct TNq4Entry
{
    QString Name;
    QString Arguments; // for "kivo-cli nq4 list"
    // Reads the parsed arguments, sends the request and returns the JSON outcome. It throws
    // ECliBadInput for bad arguments and lets any other exception from the call escape to the
    // command.
    TNq4Request Run;
};

// Builds the whole table anew on each call, and the command calls it once per run. The lambdas
// capture m, the object NQ4Manager() returns, by reference, and they capture the helper lambdas by
// value.
QList<TNq4Entry> Requests()
{
    TNQ4Manager &m = NQ4Manager();
    // These getters serve the two arguments most order requests require. Each throws ECliBadInput
    // naming the request when its argument is missing.
    const auto tan = [](const TNq4Args &a) { return a.Required(QStringLiteral("tan")); };
    const auto orderId = [](const TNq4Args &a) { return a.Required(QStringLiteral("orderid")); };
    // Builds a TNQ4Fee from five arguments named by prefix plus id, name, prodid, count and value.
    // With prefix "fee" these are feeid, feename, feeprodid, feecount and feevalue; with an empty
    // prefix they are just id, name, prodid, count and value. Count defaults to "1" and the rest
    // to empty strings.
    const auto fee = [](const TNq4Args &a, const QString &prefix) {
        return TNQ4Fee{a.Text(prefix + QStringLiteral("id")), a.Text(prefix + QStringLiteral("name")),
                       a.Text(prefix + QStringLiteral("prodid")),
                       a.Text(prefix + QStringLiteral("count"), QStringLiteral("1")),
                       a.Text(prefix + QStringLiteral("value"))};
    };
    // This is the outcome of requests that return nothing. Reaching it means the call threw
    // nothing, so status 0 stands for success.
    const auto done = [] { return QJsonObject{{QStringLiteral("status"), 0}}; };
    return {
        {QStringLiteral("getServiceHosts"), QString(),
         [&m](const TNq4Args &) { return TextOutcome(m.getServiceHosts()); }},
        {QStringLiteral("getLIS"), QString(), [&m](const TNq4Args &) { return TextOutcome(m.getLIS()); }},
        {QStringLiteral("getTAN"), QStringLiteral("[target=home|shop]"),
         [&m](const TNq4Args &a) {
             // getTAN takes t and o as out-values, and the outcome reports what they hold after
             // the call. The target defaults to shop.
             QString t, o;
             m.getTAN(a.Text(QStringLiteral("target"), QStringLiteral("shop")), t, o);
             return QJsonObject{
                 {QStringLiteral("status"), 0}, {QStringLiteral("TAN"), t}, {QStringLiteral("ORDERID"), o}};
         }},
        {QStringLiteral("canResume"), QStringLiteral("tan="),
         [&m, tan](const TNq4Args &a) { return BoolOutcome(m.canResume(tan(a))); }},
        {QStringLiteral("openOrder"),
         QStringLiteral("tan= orderid= [files=0 ordervendorid= clienttype= currency= lang= version= email=]"),
         [&m, tan, orderId, done](const TNq4Args &a) {
             // Every optional field falls back to the configured client info. Files defaults to 0
             // and clienttype to the configured client type written as a number.
             const TNQ4ClientInfo c = m.ClientInfo();
             m.openOrder(tan(a), orderId(a), a.Integer(QStringLiteral("files"), 0),
                         a.Text(QStringLiteral("ordervendorid"), c.VendorId),
                         a.Text(QStringLiteral("clienttype"), QString::number(c.ClientType())),
                         a.Text(QStringLiteral("currency"), c.Currency),
                         a.Text(QStringLiteral("lang"), c.Language),
                         a.Text(QStringLiteral("version"), c.Version),
                         a.Text(QStringLiteral("email"), c.CustomerEMail));
             return done();
         }},
        {QStringLiteral("isFileOnServer"), QStringLiteral("tan= md5= [lfdnr=0]"),
         [&m, tan](const TNq4Args &a) {
             return BoolOutcome(m.isFileOnServer(tan(a), a.Required(QStringLiteral("md5")),
                                                 a.Integer(QStringLiteral("lfdnr"), 0)));
         }},
        {QStringLiteral("addShippingInfos"),
         QStringLiteral("tan= orderid= id= name= [feeid= feename= feeprodid= feevalue=]"),
         [&m, tan, orderId, fee, done](const TNq4Args &a) {
             m.addShippingInfos(tan(a), orderId(a), a.Text(QStringLiteral("id")),
                                a.Text(QStringLiteral("name")), fee(a, QStringLiteral("fee")));
             return done();
         }},
        {QStringLiteral("addPaymentInfos"),
         QStringLiteral(
             "tan= orderid= id= name= [feeid= ... cardnumber= nameoncard= validtill= csc= institute= "
             "issuenr= validfrom= account= accountnumber= bank= blz= ordervendorid=]"),
         [&m, tan, orderId, fee, done](const TNq4Args &a) {
             // Each field is read by its own argument name, and all card and bank fields default
             // to empty. Only tan and orderid are required, so an incomplete payment block is
             // still sent.
             TNQ4PaymentInfo p;
             p.OrderVendorId = a.Text(QStringLiteral("ordervendorid"), m.ClientInfo().VendorId);
             p.Tan = tan(a);
             p.OrderId = orderId(a);
             p.MethodId = a.Text(QStringLiteral("id"));
             p.MethodName = a.Text(QStringLiteral("name"));
             p.Fee = fee(a, QStringLiteral("fee"));
             p.CardNumber = a.Text(QStringLiteral("cardnumber"));
             p.NameOnCard = a.Text(QStringLiteral("nameoncard"));
             p.ValidTill = a.Text(QStringLiteral("validtill"));
             p.Csc = a.Text(QStringLiteral("csc"));
             p.CardInstitute = a.Text(QStringLiteral("institute"));
             p.IssueNumber = a.Text(QStringLiteral("issuenr"));
             p.ValidFrom = a.Text(QStringLiteral("validfrom"));
             p.AccountHolder = a.Text(QStringLiteral("account"));
             p.AccountNumber = a.Text(QStringLiteral("accountnumber"));
             p.BankName = a.Text(QStringLiteral("bank"));
             p.BankCode = a.Text(QStringLiteral("blz"));
             m.addPaymentInfos(p);
             return done();
         }},
        {QStringLiteral("addCustomerInfos"), QStringLiteral("tan= orderid= [CustName= CustEmail= ...]"),
         [&m, tan, orderId, done](const TNq4Args &a) {
             // The manager receives a lookup instead of a map. Each key it asks for goes through
             // Text, which lowercases it, so "CustName=Ann" on the command line answers a lookup
             // of "CustName", and missing keys answer as empty strings. The lookup holds a by
             // reference, so it must not be kept after the call.
             m.addCustomerInfos(tan(a), orderId(a), [&a](const QString &key) { return a.Text(key); });
             return done();
         }},
        {QStringLiteral("addDeliveryInfos"), QStringLiteral("tan= orderid= [DelName= DelEmail= ...]"),
         [&m, tan, orderId, done](const TNq4Args &a) {
             m.addDeliveryInfos(tan(a), orderId(a), [&a](const QString &key) { return a.Text(key); });
             return done();
         }},
        {QStringLiteral("addExtraInfos"), QStringLiteral("tan= orderid= [extrainfo=]"),
         [&m, tan, orderId, done](const TNq4Args &a) {
             m.addExtraInfos(tan(a), orderId(a), a.Text(QStringLiteral("extrainfo")));
             return done();
         }},
        {QStringLiteral("addFeeInfos"), QStringLiteral("tan= orderid= id= name= [prodid= count=1 value=]"),
         [&m, tan, orderId, fee, done](const TNq4Args &a) {
             m.addFeeInfos(tan(a), orderId(a), fee(a, QString()));
             return done();
         }},
        {QStringLiteral("addOptionInfos"), QStringLiteral("tan= orderid= id= name= [imgnr=-1 value=]"),
         [&m, tan, orderId, done](const TNq4Args &a) {
             m.addOptionInfos(tan(a), orderId(a), a.Text(QStringLiteral("id")),
                              a.Text(QStringLiteral("name")), a.Integer(QStringLiteral("imgnr"), -1),
                              a.Text(QStringLiteral("value")));
             return done();
         }},
        {QStringLiteral("callContingent"),
         QStringLiteral(
             "tan= orderid= [customerid= ordervendorid= productline= contingentid= amount= dryrun=1]"),
         [&m, tan, orderId](const TNq4Args &a) {
             // The last argument is false only for dryrun=0. Any other value makes it true,
             // including an absent one (which defaults to 1) or "no".
             const QString answer = m.callContingent(
                 tan(a), orderId(a), a.Text(QStringLiteral("customerid")),
                 a.Text(QStringLiteral("ordervendorid"), m.ClientInfo().VendorId),
                 a.Text(QStringLiteral("productline")), a.Text(QStringLiteral("contingentid")),
                 a.Text(QStringLiteral("amount")),
                 a.Text(QStringLiteral("dryrun"), QStringLiteral("1")) != QLatin1String("0"));
             // booked is true only when the whole answer equals "status=1" apart from letter case.
             // Surrounding whitespace or further fields make it false.
             return QJsonObject{{QStringLiteral("answer"), answer},
                                {QStringLiteral("booked"), answer.toLower() == QLatin1String("status=1")}};
         }},
        {QStringLiteral("confirmOrder"), QStringLiteral("tan= orderid="),
         [&m, tan, orderId, done](const TNq4Args &a) {
             m.confirmOrder(tan(a), orderId(a));
             return done();
         }},
        {QStringLiteral("cancelOrder"), QStringLiteral("tan= orderid= [reasonid=0 reason=]"),
         [&m, tan, orderId, done](const TNq4Args &a) {
             m.cancelOrder(tan(a), orderId(a), a.Text(QStringLiteral("reasonid"), QStringLiteral("0")),
                           a.Text(QStringLiteral("reason")));
             return done();
         }},
        {QStringLiteral("failureOrder"), QStringLiteral("tan= orderid= [reasonid=0 reason=]"),
         [&m, tan, orderId, done](const TNq4Args &a) {
             m.failureOrder(tan(a), orderId(a), a.Text(QStringLiteral("reasonid"), QStringLiteral("0")),
                            a.Text(QStringLiteral("reason")));
             return done();
         }},
        {QStringLiteral("isValidVersion"), QStringLiteral("file= [vendorid= version= protocol=4]"),
         [&m](const TNq4Args &a) {
             // File() is called twice, once for the request and once for the outcome, and both
             // calls resolve the same absolute path. Since all arguments are evaluated before the
             // call, a missing file= throws before anything is sent.
             m.isValidVersion(a.Vendor(), a.Text(QStringLiteral("version"), m.ClientInfo().Version),
                              a.Text(QStringLiteral("protocol"), QStringLiteral("4")), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getClientVersionInfo"), QStringLiteral("file= [vendorid= protocol=4]"),
         [&m](const TNq4Args &a) {
             m.getClientVersionInfo(a.Vendor(), a.Text(QStringLiteral("protocol"), QStringLiteral("4")),
                                    a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getProductListVersion"), QStringLiteral("file= [vendorid= pickupid= productline=]"),
         [&m](const TNq4Args &a) {
             m.getProductListVersion(a.Vendor(), a.Text(QStringLiteral("pickupid")),
                                     a.Text(QStringLiteral("productline")), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getProducts"), QStringLiteral("file= [vendorid= pickupid= productline=]"),
         [&m](const TNq4Args &a) {
             m.getProducts(a.Vendor(), a.Text(QStringLiteral("pickupid")),
                           a.Text(QStringLiteral("productline")), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getPickupListVersion"), QStringLiteral("file= [vendorid=]"),
         [&m](const TNq4Args &a) {
             m.getPickupListVersion(a.Vendor(), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getPickups"), QStringLiteral("file= [vendorid=]"),
         [&m](const TNq4Args &a) {
             m.getPickups(a.Vendor(), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getFEEs"), QStringLiteral("[file= vendorid=]"),
         [&m](const TNq4Args &a) {
             // The file argument is optional here. Without it, or with an empty "file=", a null
             // QString is passed and the answer is reported as text; otherwise File makes the path
             // absolute.
             const QString file = a.Text(QStringLiteral("file"));
             return TextOutcome(m.getFEEs(a.Vendor(), file.isEmpty() ? QString() : a.File()));
         }},
        {QStringLiteral("getLanguages"), QStringLiteral("file= [vendorid=]"),
         [&m](const TNq4Args &a) {
             m.getLanguages(a.Vendor(), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getLangDef"), QStringLiteral("file= [ownerid= vendorid= lang=]"),
         [&m](const TNq4Args &a) {
             m.getLangDef(a.Text(QStringLiteral("ownerid")), a.Vendor(),
                          a.Text(QStringLiteral("lang"), m.ClientInfo().Language), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getLocaleInf"), QStringLiteral("file= [vendorid=]"),
         [&m](const TNq4Args &a) {
             m.getLocaleInf(a.Vendor(), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getTermsAndConditions"), QStringLiteral("file= [vendorid= lang=]"),
         [&m](const TNq4Args &a) {
             m.getTermsAndConditions(a.Vendor(), a.Text(QStringLiteral("lang"), m.ClientInfo().Language),
                                     a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getTextTemplate"), QStringLiteral("file= [vendorid= lang= deliveryid=0 typeid=0]"),
         [&m](const TNq4Args &a) {
             m.getTextTemplate(a.Vendor(), a.Text(QStringLiteral("lang"), m.ClientInfo().Language),
                               a.Integer(QStringLiteral("deliveryid"), 0),
                               a.Integer(QStringLiteral("typeid"), 0), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getDealerLogo"), QStringLiteral("file= [vendorid= logotype=0]"),
         [&m](const TNq4Args &a) {
             m.getDealerLogo(a.Vendor(), a.Integer(QStringLiteral("logotype"), 0), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getAdditionalFiles"), QStringLiteral("file= [vendorid= id=0]"),
         [&m](const TNq4Args &a) {
             m.getAdditionalFiles(a.Vendor(), a.Integer(QStringLiteral("id"), 0), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getAvailCountries"), QStringLiteral("file= [vendorid=]"),
         [&m](const TNq4Args &a) {
             m.getAvailCountries(a.Vendor(), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getPaymentCountries"), QStringLiteral("file= [vendorid=]"),
         [&m](const TNq4Args &a) {
             m.getPaymentCountries(a.Vendor(), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getDeliveryCountries"), QStringLiteral("file= [vendorid= srcland=]"),
         [&m](const TNq4Args &a) {
             m.getDeliveryCountries(a.Vendor(), a.Text(QStringLiteral("srcland")), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getDeliveryMethods"),
         QStringLiteral("[vendorid= srcland= destland= producttotal=0 orderweight=]"),
         [&m](const TNq4Args &a) {
             return TextOutcome(m.getDeliveryMethods(
                 a.Vendor(), a.Text(QStringLiteral("srcland")), a.Text(QStringLiteral("destland")),
                 a.Decimal(QStringLiteral("producttotal"), 0), a.Text(QStringLiteral("orderweight"))));
         }},
        {QStringLiteral("getPaymentMethods"),
         QStringLiteral("[vendorid= srcland= destland= deliverymethod=]"),
         [&m](const TNq4Args &a) {
             return TextOutcome(m.getPaymentMethods(a.Vendor(), a.Text(QStringLiteral("srcland")),
                                                    a.Text(QStringLiteral("destland")),
                                                    a.Text(QStringLiteral("deliverymethod"))));
         }},
        {QStringLiteral("getProductlines"), QStringLiteral("[vendorid= customerid= pickupid= vouchercode=]"),
         [&m](const TNq4Args &a) {
             return TextOutcome(m.getProductlines(a.Vendor(), a.Text(QStringLiteral("customerid")),
                                                  a.Text(QStringLiteral("pickupid")),
                                                  a.Text(QStringLiteral("vouchercode"))));
         }},
        {QStringLiteral("getAvailableCountriesOfStorefronts"), QStringLiteral("[vendorid=]"),
         [&m](const TNq4Args &a) { return TextOutcome(m.getAvailableCountriesOfStorefronts(a.Vendor())); }},
        {QStringLiteral("getStorefronts"), QStringLiteral("[vendorid= landid= zip= city= sendto=Home]"),
         [&m](const TNq4Args &a) {
             return TextOutcome(m.getStorefronts(
                 a.Vendor(), a.Text(QStringLiteral("landid")), a.Text(QStringLiteral("zip")),
                 a.Text(QStringLiteral("city")), a.Text(QStringLiteral("sendto"), QStringLiteral("Home"))));
         }},
        {QStringLiteral("getStorefrontInfos"), QStringLiteral("id= [file= vendorid=]"),
         [&m](const TNq4Args &a) {
             const QString file = a.Text(QStringLiteral("file"));
             // FileOutcome reports on the path the call returns, which need not be a file=
             // argument, since file= may be left out.
             return FileOutcome(m.getStorefrontInfos(a.Vendor(), a.Required(QStringLiteral("id")),
                                                     file.isEmpty() ? QString() : a.File()));
         }},
        {QStringLiteral("getStorefrontSettings"), QStringLiteral("file= [vendorid=]"),
         [&m](const TNq4Args &a) {
             m.getStorefrontSettings(a.Vendor(), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getLayoutList"), QStringLiteral("file= [vendorid=]"),
         [&m](const TNq4Args &a) {
             m.getLayoutList(a.Vendor(), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("getLayout"), QStringLiteral("file= requestlist= [vendorid=]"),
         [&m](const TNq4Args &a) {
             m.getLayout(a.Vendor(), a.Required(QStringLiteral("requestlist")), a.File());
             return FileOutcome(a.File());
         }},
        {QStringLiteral("registerClient"), QStringLiteral("[vendorid=]"),
         [&m](const TNq4Args &a) {
             m.registerClient(a.Vendor());
             // Only the HTTP status is reported here. The command inserts httpStatus again
             // afterwards from LastHttpStatus, replacing this key.
             return QJsonObject{{QStringLiteral("httpStatus"), m.LastHttpStatus()}};
         }},
    };
}

} // namespace

KIVO_CLI_COMMAND(nq4,
                 "nq4 REQUEST [NAME=VALUE...]   one order service request as JSON (\"nq4 list\" names them)",
                 {})
{
    // The first positional argument is the request name; the rest are NAME=VALUE pairs.
    const QStringList positional = ctx.Args.Positional;
    const QList<TNq4Entry> requests = Requests();
    // With no request, or with the word list, the table is printed. An empty call still returns
    // CliBadInput, while "nq4 list" returns CliOk.
    if (positional.isEmpty() || positional.first() == QLatin1String("list")) {
        QJsonArray list;
        for (const TNq4Entry &r : requests)
            list.append(
                QJsonObject{{QStringLiteral("request"), r.Name}, {QStringLiteral("arguments"), r.Arguments}});
        PrintJson(ctx.Out, QJsonDocument(list));
        return positional.isEmpty() ? CliBadInput : CliOk;
    }
    const QString name = positional.first();
    const TNq4Entry *entry = nullptr;
    // The match ignores case, so "getlis" runs getLIS. The loop does not stop at a hit, so entry
    // ends up as the last match in table order.
    for (const TNq4Entry &r : requests)
        if (r.Name.compare(name, Qt::CaseInsensitive) == 0)
            entry = &r;
    // An unknown name is reported on stderr only, with no JSON.
    if (!entry) {
        ctx.Err << "kivo-cli nq4: unknown request \"" << name << "\" (\"kivo-cli nq4 list\" names them)\n";
        return CliBadInput;
    }
    QMap<QString, QString> values;
    // Only the first '=' splits a pair, so "reason=a=b" gives reason the value "a=b", and
    // "reason=" gives it an empty value.
    for (const QString &pair : positional.mid(1)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // eq is -1 when there is no '=' and 0 when the pair starts with one. Both cases are
        // rejected, so every stored name has at least one character.
        if (eq <= 0) {
            ctx.Err << "kivo-cli nq4: \"" << pair << "\" is not NAME=VALUE\n";
            return CliBadInput;
        }
        // Names are lowercased here to match the lowercased lookups of TNq4Args, and a repeated
        // name overwrites its earlier value.
        values.insert(pair.left(eq).toLower(), pair.mid(eq + 1));
    }
    TNq4Args args(values);
    // This must come before Run so that Required's messages name the request.
    args.SetRequest(entry->Name);
    // The client block carries the currency of the current price list (the configuration's when
    // there is none), as the program sends it. The list is only read, never deleted here.
    TCatalogueEnvironment env = DefaultCatalogueEnvironment();
    env.ExpandLayoutFamilies = ExpandInstalledLayouts;
    env.DeleteExpiredFile = false;
    LoadProductList(0, false, env);

    QJsonObject outcome;
    int exitCode = CliOk;
    // ECliBadInput is caught before std::exception because it derives from it through
    // std::runtime_error. In the opposite order, bad input would be reported as a failed request.
    try {
        outcome = entry->Run(args);
        outcome.insert(QStringLiteral("ok"), true);
    } catch (const ECliBadInput &e) {
        // Bad input ends here with no JSON on stdout, unlike a failing call.
        ctx.Err << "kivo-cli nq4: " << e.what() << "\n";
        return CliBadInput;
    } catch (const std::exception &e) {
        outcome.insert(QStringLiteral("ok"), false);
        // The exception text is taken as local 8-bit text.
        outcome.insert(QStringLiteral("error"), QString::fromLocal8Bit(e.what()));
        // What the service said, when it said anything.
        const QByteArray answer = NQ4Manager().LastAnswer();
        // Status and answer are added only when the manager holds a non-empty last answer.
        if (!answer.isEmpty()) {
            outcome.insert(QStringLiteral("status"), TNQ4Manager::StatusOf(answer));
            outcome.insert(QStringLiteral("answer"), QString::fromUtf8(answer));
        }
        // A failed call still prints its JSON below; ok=false and this exit code are what set it
        // apart.
        exitCode = CliFailed;
    }
    // These keys are added on success and failure alike, and insert replaces an httpStatus that a
    // request already set.
    outcome.insert(QStringLiteral("request"), entry->Name);
    outcome.insert(QStringLiteral("httpStatus"), NQ4Manager().LastHttpStatus());
    // transportError appears only when LastError is non-empty.
    if (!NQ4Manager().LastError().isEmpty())
        outcome.insert(QStringLiteral("transportError"), NQ4Manager().LastError());
    PrintJson(ctx.Out, QJsonDocument(outcome));
    return exitCode;
}
