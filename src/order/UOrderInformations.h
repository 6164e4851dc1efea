#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TCatalogue;
class TFeeList;
class THiddenOptionList;
class TNodeStructure;
class TOrderList;
class TPXmlDocument;
class TPXmlNode;
class TPriceCalculation;
class TPlainIniFile;

// A delivery or payment method as the order document names it: its name, the product id
// its fee is booked under, and what it costs (shipping costs of a delivery method,
// handling costs of a payment method). A method that costs nothing adds no fee.
struct TOrderMethod
{
    QString Id;
    QString Name;
    QString FeeProductId = QStringLiteral("0");
    double Costs = 0;
};

// The voucher of the order as the document records it. Kind 0: none; kind 5: the
// service's free-print voucher (recorded only when Applied); kind 4: the older service
// voucher.
struct TOrderVoucher
{
    int Kind = 0;
    // Kind 5
    bool Applied = false;
    QString Code; // as entered; spaces and "-" are removed when written
    QString VoucherId;
    QString Description;
    QString Pin; // as entered
    int FreePrintsUsed = 0;
    double ProductValueUsed = 0;
    double OrderValueUsed = 0;
    // Kind 4
    QString Event; // event number of the older voucher request
    QString From;
    QString Till;
    QString DescriptionText; // the language text the voucher names
    QString ProductId;
    int PrintsUsed = 0;
    int FreePrints = 0;
    double ProductPercent = 0; // fractions (0.1 = 10 %)
    double ProductValue = 0;   // money
    double OrderPercent = 0;
    double OrderValue = 0;
};

// What the document takes from the rest of the program besides the order values.
// DefaultOrderDocumentEnvironment() reads the client configuration and language texts;
// tests and kivo-cli may set their own.
struct TOrderDocumentEnvironment
{
    QString Sid;            // SID of the client configuration
    QString ProgramVersion; // the program's version text
    QString Version2;       // VERSION2, else the "perso.inf" version text
    bool NameCat = true;    // CS_NAMECAT: sizes are named "kat1 kat2"
    std::function<QString(int)> Text;

    QString LanguageText(int number) const { return Text ? Text(number) : QString(); }
};
TOrderDocumentEnvironment DefaultOrderDocumentEnvironment();

// The values of one order (customer, delivery, dealer, shipping and payment choice, order
// number) as named Unicode values, and the writer of the order information document, the
// XML file that describes the order to the lab. One instance per transmission.
//
// Names compare without regard to case. The names the document reads:
//   order:    ORDERID TAN Lang ShippingMethod ShippingKind PaymentMethod PaymentKind
//             VENDORID PARENTVENDORID Transfer optimage
//   customer: CustCompany CustGender CustName CustFirstName CustStreet CustAddress2
//             CustAddress3 CustZipPure CustCity CustLand CustLandID CustState CustPhone
//             CustEmail CustStateID
//   delivery: alternateDelivery and the same names with "Del" in place of "Cust"
//   dealer:   ShopNR ShopTitle ShopName ShopAddressLine1..3 ShopZip ShopCity ShopLand
//             ShopLandID ShopState ShopPhone ShopEmail ShopStateID
class TOrderInformations
{
public:
    explicit TOrderInformations(TOrderDocumentEnvironment env = DefaultOrderDocumentEnvironment());
    ~TOrderInformations();

    // ---- Values
    void SetValue(const QString &name, const QString &text);
    void SetIntValue(const QString &name, qint64 value);
    // Empty when absent.
    QString GetValue(const QString &name) const;
    bool HasValue(const QString &name) const;
    // Every value, keyed by the lower-case name.
    const QMap<QString, QString> &Values() const { return m_values; }

    // The customer file of kivo-cli: every key of the sections "Customer" and "Delivery"
    // becomes a value of its own name ("CustName", "DelZip", ...). "CustZip"/"DelZip" also
    // give "CustZipPure"/"DelZipPure" unless those are given; a "Delivery" section with a
    // value makes "alternateDelivery" "1" unless the file sets it. The file is Windows-1252
    // or UTF-8 (with or without a byte-order mark). Throws std::runtime_error when it cannot
    // be read or has no "Customer" section.
    void LoadCustomerFile(const QString &path);
    void LoadCustomerValues(const TPlainIniFile &ini);

    // ---- What the document lists
    // The order lines in list order, and the price calculation they are priced with (its
    // catalogue, fee list, hidden options and currency). Both must outlive the writing.
    void Attach(const QList<const TNodeStructure *> &orderItems, const TPriceCalculation &prices);
    void Attach(const TOrderList &order, const TPriceCalculation &prices);
    // The numbers of the hidden options that are switched on, in option order; Attach
    // takes them from the price calculation's options.
    void SetSwitchedOnOptions(const QList<int> &numbers) { m_options = numbers; }
    QList<int> SwitchedOnOptions() const { return m_options; }
    void SetPaymentMethod(const TOrderMethod &method) { m_payment = method; }
    void SetDeliveryMethod(const TOrderMethod &method) { m_delivery = method; }
    // Without a voucher set here the document records the voucher in use (VoucherManager()).
    void SetVoucher(const TOrderVoucher &voucher) { m_voucher = voucher; }
    // The moment the document is dated with; now when not set.
    void SetTimestamp(const QDateTime &localTime) { m_timestamp = localTime; }

    // ---- The document
    // The element tree: root element "DATA" (values escaped as the lab expects them).
    std::unique_ptr<TPXmlDocument> BuildDocument() const;
    // Builds the document and writes it to targetPath behind a UTF-8 byte-order mark
    // (through "nq4-2.xml" in the temporary folder). A private file is readable by the user
    // only. Throws std::runtime_error when a file cannot be written.
    void WriteDocument(const QString &targetPath, bool privateFile = false) const;

    // The helpers of the document, for the overview and tests.
    // Local wall-clock seconds since 1 January 1970 (the local time read as if it were UTC).
    static qint64 LocalTimeStamp(const QDateTime &localTime);
    // A price as the document writes it: two decimals, "." as separator.
    static QString PriceText(double value);
    // A fee price: three decimals, "." as separator.
    static QString FeePriceText(double value);

private:
    QString Escaped(const QString &name) const;
    QString Plain(const QString &name) const;
    void AddCreator(TPXmlNode &data) const;
    void AddDealer(TPXmlNode &data) const;
    void AddOrder(TPXmlNode &data, const QDateTime &now) const;
    void AddCustomer(TPXmlNode &data) const;
    void AddLab(TPXmlNode &data) const;
    void AddImages(TPXmlNode &data) const;
    void AddImage(TPXmlNode &images, const TNodeStructure &part, int n) const;
    void AddVoucher(TPXmlNode &data) const;
    void AddDelivery(TPXmlNode &data) const;
    void AddFees(TPXmlNode &data) const;
    void AddNonPrintDefaults(TPXmlNode &data) const;
    int OrderedCountOf(const TNodeStructure &part) const;

    TOrderDocumentEnvironment m_env;
    QMap<QString, QString> m_values;
    QList<const TNodeStructure *> m_items;
    const TPriceCalculation *m_prices = nullptr;
    QList<int> m_options;
    std::optional<TOrderMethod> m_payment;
    std::optional<TOrderMethod> m_delivery;
    std::optional<TOrderVoucher> m_voucher;
    std::optional<QDateTime> m_timestamp;
};
