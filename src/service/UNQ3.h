#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <stdexcept>

// An older-protocol request that failed: no answer, or an answer that starts with "<Error>".
class TNQ3Exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What every request of the older protocol says about this client.
struct TNQ3Client
{
    QString Kind;    // LABID
    QString Vendor;  // VendorName
    QString Lab;     // LabName
    QString Version; // "%d.%d.%d.%d"
    QString BaseUrl; // AppBaseURL
    QString SourceUrl;
};

// name=value pairs of a script request, in order; written "?a=1&b=2" with the values
// percent-encoded.
class TNQ3Query
{
public:
    TNQ3Query &Add(const QString &name, const QString &value);
    TNQ3Query &Add(const QString &name, int value) { return Add(name, QString::number(value)); }
    QString Text() const;
    const QList<QPair<QString, QString>> &Pairs() const { return m_pairs; }

private:
    QList<QPair<QString, QString>> m_pairs;
};

// The card data of the older order dialog and the reason it is refused.
struct TCardInput
{
    QString HolderName;
    QString Number;
    QString Csc;
    QString Institute;
    int CardType = 0; // 0-based index of the card type list; 0 and 1 have a three-digit CSC
    int ExpiryMonth = 0;
    int ExpiryYear = 0; // four digits
};

namespace NQ3 {

// base + path with exactly one "/" between them.
QString JoinUrl(const QString &base, const QString &path);
// The URL with its scheme "http" (any case) replaced by "https"; any other URL unchanged.
QString TlsUrl(const QString &url);
// True for an answer the service gives when a request failed ("<Error>" at its start, any case).
bool IsErrorAnswer(const QString &answer);
// The first failed card check, in the order the older order dialog makes them, as its message;
// empty when the card passes. today decides the expiry.
QString CardInputError(const TCardInput &card, const QDate &today);
// Luhn check digit and the number's length and prefix for the card type (0 VISA, 1 MasterCard,
// 2 American Express, 3 Diners, other types: length and check digit only).
bool CardNumberValid(const QString &number, int cardType);
// The URL of the dealer list download: SourceURL + "?gid=" + group + "&type=picups&kind=" + LABID.
QString DealerListUrl(const TNQ3Client &client, const QString &groupId);

} // namespace NQ3

// The pairs of the older voucher requests (activation and check): the client's group (as the standard
// query of every request writes it: empty without a group), the code as entered, what the code or voucher says, the prints the order takes and the voucher's kind; the
// description and the price of one print (in cents) travel only when both are known.
struct TNQ3VoucherPairs
{
    QString GroupId;
    QString Code;
    int Value = 0;
    int Product = 0;
    int Serial = 0;
    int Event = 0;
    int Used = 0;
    int VoucherType = 0;
    QString Description;
    int SinglePrice = -1; // cents; below 0: not known

    void AddTo(TNQ3Query &query) const;
};

// Values of the order information by key (CustName, delZipPure, ...).
using TNQ3Values = std::function<QString(const QString &key)>;

// The older order service: script requests whose parameters travel as text fields of a POST
// (the query of the URL split into fields), answered with plain text. Each request returns the
// answer and throws TNQ3Exception on "<Error>" or when nothing came back.
class TNQ3Manager
{
public:
    TNQ3Manager();

    // Where the client values come from (the configuration by default).
    void SetClientSource(std::function<TNQ3Client()> source) { m_clientSource = std::move(source); }
    TNQ3Client Client() const;

    // The full URL of a request: the base URL, the path and the query.
    QString RequestUrl(const QString &path, const TNQ3Query &query) const;

    QString getTAN();
    // target "home", or "shop" for pickup orders.
    QString getOrderId(const QString &tan, const QString &target);
    QString openOrder(const QString &orderId, const QString &tan, const QString &email);
    QString HeartbeatUrl(const QString &orderId, const QString &tan, const QString &email) const;
    QString addExtraInfos(const QString &orderId, const QString &tan, const QString &extraInfo);
    QString addDeliveryInfos(const QString &orderId, const QString &tan, const TNQ3Values &values);
    // The archive-CD option (type 7) carries the version after the e-mail.
    QString addOrderOption(const QString &orderId, const QString &tan, const QString &email, int optionType,
                           const QString &value, int imageNumber);
    QString addFeeInfo(const QString &tan, const QString &orderId, const QString &type, const QString &name,
                       const QString &productId, const QString &price);
    QString addShippingInfo(const QString &tan, const QString &orderId, const QString &type, const QString &name);
    // Card data over TLS. Throws after noting "<ERROR>" as the answer.
    QString addCCInfos(const QString &orderId, const QString &tan, const QString &email, const TNQ3Values &values);
    // Payment with its fee 10; debit fields only when the account number is not empty.
    struct TPayment
    {
        QString FeeName, FeePrice, PayType;
        QString Account, Bank, AccountNumber, BankCode;
    };
    QString addPaymentInfo(const QString &tan, const QString &orderId, const TPayment &payment);
    QString addCustomerInfos(const QString &tan, const QString &orderId, const TNQ3Values &values);
    // True when the answer in lower case is "status=1".
    bool contingent(const QString &tan, const QString &orderId, const QString &productLine,
                    const QString &customerId, const QString &amount, const QString &contingentId, bool dryRun);
    QString cancelOrder(const QString &orderId, const QString &tan);
    QString closeOrder(const QString &orderId, const QString &tan);
    QString failureOrder(const QString &orderId, const QString &tan);
    // The older voucher request ("/voucher/decrypt.php" with the code and the LABID): the voucher in the
    // older answer form ("/Data/Voucher/...") written to outputFile. Throws when it was refused.
    void decryptVoucher(const QString &code, const QString &outputFile);
    // "/voucher/activatevoucher.php": activates an older free-print voucher (used 0) or spends the prints
    // a confirmed order took of it; answers "status", "count" and "used" (TActivationAnswer).
    QString activateVoucher(const TNQ3VoucherPairs &pairs);
    // "/voucher/validdealervoucher.php": checks the voucher of an order before it is sent.
    QString validDealerVoucher(const TNQ3VoucherPairs &pairs);
    // "/nq3admin/getShippingInfo.php": the delivery methods from the customer's to the delivery country, or
    // (deliveryMethod given) the payment methods for that delivery method; the answer is the method list
    // as the current service gives it. Throws when it was refused.
    QString getDeliveryMethods(int sourceCountry, int destinationCountry);
    QString getPaymentMethods(int sourceCountry, int destinationCountry, int deliveryMethod);
    // Downloads the dealer list (GET of DealerListUrl) into outputFile; false when it failed.
    bool updateDealer(const QString &groupId, const QString &outputFile);

    // Sends one request (POST, the query as text fields; over TLS when tls is set).
    QString Send(const QString &path, const TNQ3Query &query, bool tls = false);

private:
    TNQ3Query Common(bool withAppKind = false) const;
    std::function<TNQ3Client()> m_clientSource;
};

TNQ3Manager &NQ3Manager();
void ResetNQ3Manager();
