#pragma once

#include "frame/UNodeDocument.h"
#include "service/UHTTPPost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class TPXmlDocument;
struct THttpResponse;
class THttpClient;
class TPXmlNode;

// A failed request of the order service: "NQ4-Error: 0" for a failed order or list request,
// "NQ4-Error: 1" when a download got no answer at all.
class TNQ4Exception : public std::runtime_error
{
public:
    explicit TNQ4Exception(int number);
    int Number() const { return m_number; }

private:
    int m_number;
};

// The service answered, and refused the request with a status other than 0 and its message (which
// may be empty).
class TNQ4RefusedException : public TNQ4Exception
{
public:
    TNQ4RefusedException(int status, const QString &message);
    int Status() const { return m_status; }
    QString Message() const { return m_message; }

private:
    int m_status;
    QString m_message;
};

// The service answered the payment-countries request with status 666: try again later.
class EServiceTemporaryUnavailableException : public std::runtime_error
{
public:
    EServiceTemporaryUnavailableException();
};

// What every request tells the service about this client.
struct TNQ4ClientInfo
{
    QString VendorId;       // configured VENDORID
    int ClientTypeRaw = -1; // CLIENTTYPE as configured; -1 stays -1 in the client block
    int CoopIdRaw = -1;
    int LabIdRaw = -1;
    QString GroupId;       // the dealer group in use, empty for none
    QString Version;       // "%d.%d.%d.%d": from SID when set, else the program's version
    QString Engine;        // the program's version "%d.%d.%d.%d"
    QString Version2;      // VERSION2
    QString Language;      // current language code
    QString Currency;      // currency code of the current price list
    QString CustomerEMail; // empty when unknown
    QString DataCenter;    // CS_DATACENTER
    bool NameCat = true;   // CS_NAMECAT

    int ClientType() const { return ClientTypeRaw == -1 ? 1 : ClientTypeRaw; }
    int CoopId() const { return CoopIdRaw == -1 ? 1 : CoopIdRaw; }
    int LabId() const { return LabIdRaw == -1 ? 730 : LabIdRaw; }
};

// One fee line (payment, shipping, fees).
struct TNQ4Fee
{
    QString Id;
    QString Name;
    QString ProductId;
    QString Count = QStringLiteral("1");
    QString Value; // formatted by the fee formatter
};

struct TNQ4PaymentInfo
{
    QString OrderVendorId;
    QString Tan;
    QString OrderId;
    QString MethodId;
    QString MethodName;
    TNQ4Fee Fee; // sent only when Fee.Id is not empty
    // Card, sent only when CardNumber is not empty.
    QString NameOnCard;
    QString CardNumber;
    QString ValidTill; // "month/year"
    QString Csc;
    QString CardInstitute;
    QString IssueNumber;
    QString ValidFrom; // "month/year"
    // Direct debit, sent only when AccountNumber is not empty.
    QString AccountHolder;
    QString AccountNumber;
    QString BankName;
    QString BankCode;
    QString Iban; // sent when given
    QString Bic;  // sent when given
};

struct TNQ4Pickup
{
    QString Title, Id, Name, AddressLine1, AddressLine2, AddressLine3, City, Land;
    int LandId = 0;
    QString Zip, State;
    int StateId = 0;
    QString Phone, Fax, EMail;
};

// The order item a clone request reuses a picture for.
struct TNQ4CloneItem
{
    bool HasProduct = false; // false when the item has no print format (product "0")
    QString ProductId;       // for products with sizes the id of the chosen size
    int Copies = 0;
    QString ProductName; // with its category in front when the configuration says so
    double SinglePrice = 0;
    bool Cropped = false;
    // The crop rectangle in pixels of the rotated picture, as the order line keeps it.
    int CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0;
};

struct TNQ4Voucher
{
    QString Tan;
    QString OrderId;
    QString Pin; // as typed
    QString CustomerEMail;
    QString Code; // voucher code
    QString Description;
    QString OrderVendorId;
    bool FreePrint = false; // voucher class 5
    bool Confirmed = false; // a free-print voucher confirmed by the voucher check
    // Free-print voucher
    QString FreePrints;   // number of free prints used
    QString ProductValue; // value used on products
    QString OrderValue;   // value used on the order
    // Other vouchers
    int ProductId = 0;  // sent only when positive
    int UsedPrints = 0; // when the voucher counts prints, else 0
    double SinglePrice = 0;
};

// Values of the order information by key (CustName, DelZip, ...).
using TNQ4Values = std::function<QString(const QString &key)>;

// Limits on a zipped answer, against archives that unpack to far more than they weigh.
struct TZipLimits
{
    qint64 MaxEntrySize = 256LL * 1024 * 1024;
    qint64 MaxRatio = 200;            // uncompressed / compressed
    qint64 RatioCheckAbove = 1 << 20; // smaller entries may compress as well as they like
};

// The order service protocol: every request under "/order/" and "/updates/", the request
// engine over HTTPS and the rules for the answers. One process-wide instance.
class TNQ4Manager
{
public:
    static const QString ErrorResult; // "<Error>"

    TNQ4Manager();

    // --- request engine ---
    // The error-dialog switch: cleared by a caller right before a request whose failure
    // must not show the error message; every request sets it back.
    bool ShowErrorDialog = true;
    QString LastError() const { return m_lastError; }
    int LastHttpStatus() const { return m_lastStatus; }
    // The body of the last answer that came back as text (empty after a download).
    QByteArray LastAnswer() const { return m_lastAnswer; }

    // POST to the current service host (path like "/order/getTAN.cgi"), two attempts, the
    // second on the next host. Returns the body as text, "" when it went to outputFile, or
    // "<Error>". responseStream, when given, receives the raw body.
    QString sendSSLRequest(const QString &path, const QString &outputFile = QString(),
                           const THTTPPost *form = nullptr, QByteArray *responseStream = nullptr,
                           const QString &xml = QString());
    // A request to an absolute URL; the standard query is appended.
    QString sendPlainRequest(const QString &url, bool asPost, const QString &outputFile = QString(),
                             QByteArray *responseStream = nullptr, bool useTls = false,
                             const QString &xml = QString());

    // --- order requests ---
    static QString TargetFor(bool deliveryMethodChosen, int deliveryKind);
    void getTAN(const QString &target, QString &tan, QString &orderId);
    bool canResume(const QString &tan);
    void registerVoucher(const TNQ4Voucher &voucher);
    void openOrder(const QString &tan, const QString &orderId, int filesToSend, const QString &orderVendorId,
                   const QString &clientType, const QString &currency, const QString &orderLanguage,
                   const QString &version, const QString &customerEMail);
    bool isFileOnServer(const QString &tan, const QString &md5, int runningNumber);
    void clone(const TNQ4CloneItem &item, const QString &tan, const QString &folder,
               const QString &sourceName, const QString &fileName, const QString &orderVendorId,
               const QString &imageId, int runningNumber);
    void addPaymentInfos(const TNQ4PaymentInfo &payment);
    void addShippingInfos(const QString &tan, const QString &orderId, const QString &id, const QString &name,
                          const TNQ4Fee &fee = TNQ4Fee{QString(), QString(), QString(), QString(),
                                                       QString()});
    void addPickupInfos(const QString &tan, const QString &orderId, const TNQ4Pickup &pickup);
    void addExtraInfos(const QString &tan, const QString &orderId, const QString &extraInfo);
    void addCustomerInfos(const QString &tan, const QString &orderId, const TNQ4Values &values);
    void addDeliveryInfos(const QString &tan, const QString &orderId, const TNQ4Values &values);
    void addFeeInfos(const QString &tan, const QString &orderId, const TNQ4Fee &fee);
    void addOptionInfos(const QString &tan, const QString &orderId, const QString &id, const QString &name,
                        int imageNumber, const QString &value);
    QString callContingent(const QString &tan, const QString &orderId, const QString &customerId,
                           const QString &orderVendorId, const QString &productLine,
                           const QString &contingentId, const QString &amount, bool dryRun);
    void confirmOrder(const QString &tan, const QString &orderId);
    void cancelOrder(const QString &tan, const QString &orderId, const QString &reasonId,
                     const QString &reason);
    void failureOrder(const QString &tan, const QString &orderId, const QString &reasonId,
                      const QString &reason);
    void calc(const QString &manifest, const QString &tan, int type, const QString &vendorId,
              const QString &outputFile);
    // Lower-case hex MD5 of the 8-bit text of the four values joined.
    static QString CustomerId(const QString &firstName, const QString &name, const QString &street,
                              const QString &city);

    // --- update and catalogue requests ---
    QString getServiceHosts();
    QString getLIS();
    void registerClient(const QString &vendorId);
    void isValidVersion(const QString &vendorId, const QString &version, const QString &protocol,
                        const QString &outputFile);
    void getClientVersionInfo(const QString &vendorId, const QString &protocol, const QString &outputFile);
    void getProductListVersion(const QString &vendorId, const QString &pickupId, const QString &productLine,
                               const QString &outputFile);
    void getProducts(const QString &vendorId, const QString &pickupId, const QString &productLine,
                     const QString &outputFile);
    void getPickupListVersion(const QString &vendorId, const QString &outputFile);
    void getPickups(const QString &vendorId, const QString &outputFile);
    QString getFEEs(const QString &vendorId, const QString &outputFile);
    void getLanguages(const QString &vendorId, const QString &outputFile);
    void getLangDef(const QString &ownerId, const QString &vendorId, const QString &language,
                    const QString &outputFile);
    void getLocaleInf(const QString &vendorId, const QString &outputFile);
    void getTermsAndConditions(const QString &vendorId, const QString &language, const QString &outputFile);
    void getTextTemplate(const QString &vendorId, const QString &language, int deliveryId, int typeId,
                         const QString &outputFile);
    void getDealerLogo(const QString &vendorId, int logoType, const QString &outputFile);
    void getAdditionalFiles(const QString &vendorId, int id, const QString &outputFile);
    void getAvailCountries(const QString &vendorId, const QString &outputFile);
    void getPaymentCountries(const QString &vendorId, const QString &outputFile);
    void getDeliveryCountries(const QString &vendorId, const QString &sourceLand, const QString &outputFile);
    QString getDeliveryMethods(const QString &vendorId, const QString &sourceLand,
                               const QString &destinationLand, double productTotal,
                               const QString &orderWeight);
    QString getPaymentMethods(const QString &vendorId, const QString &sourceLand,
                              const QString &destinationLand, const QString &deliveryMethod);
    QString getProductlines(const QString &vendorId, const QString &customerId, const QString &pickupId,
                            const QString &voucherCode);
    QString getAvailableCountriesOfStorefronts(const QString &vendorId);
    QString getStorefronts(const QString &vendorId, const QString &landId, const QString &zip,
                           const QString &city, const QString &sendTo);
    // Saves to outputFile, "sfi.xml" in the "net" folder when none is given; returns the path.
    QString getStorefrontInfos(const QString &vendorId, const QString &pickupId,
                               const QString &outputFile = QString());
    void getStorefrontSettings(const QString &vendorId, const QString &outputFile);
    void getLayoutList(const QString &vendorId, const QString &outputFile);
    void getLayout(const QString &vendorId, const QString &requestList, const QString &outputFile);
    // Saves the answer as "vi.xml" in the temporary folder and returns that path.
    QString decryptFTVoucher(const QString &vendorId, const QString &customerId, const QString &pin,
                             const QString &orderVendorId, const QString &voucherCode);

    // --- documents and helpers ---
    TNQ4ClientInfo ClientInfo() const;
    QString DataCenter() const { return ClientInfo().DataCenter; }
    // "<?xml ...?>", "<DATA>", the lines, the client block (unless withoutClientBlock),
    // "</DATA>", each followed by CR LF.
    QString LineDocument(const QStringList &lines, bool withClientBlock = true) const;
    QStringList ClientBlock() const;
    // Writes the tree (DATA with the request's elements; CLIENT is appended here) the way
    // node-built requests travel, and returns the text.
    QString NodeDocument(TPXmlDocument &document) const;
    // Status code of an answer; 99999 when it has none or cannot be read.
    static int StatusOf(const QByteArray &answer);
    // The text of "/DATA/STATUS/MESSAGE" (empty when there is none).
    static QString StatusMessageOf(const QByteArray &answer);
    // Throws TNQ4RefusedException for a readable answer whose status is not 0, else TNQ4Exception(0)
    // when the status is not 0.
    static void ThrowForStatus(const QByteArray &answer);
    static int StatusOfFile(const QString &path);
    // The first entry of a zip archive, opened with password (none when empty).
    // Throws std::runtime_error when the archive cannot be read or breaks a limit.
    static QByteArray FirstZipEntry(const QString &path, const QString &password, const TZipLimits &limits);

    // --- settings ---
    void SetZipLimits(const TZipLimits &limits) { m_zipLimits = limits; }
    // How the manager waits between retries (tests record instead of sleeping).
    void SetWaitFunction(std::function<void(int milliseconds)> wait) { m_wait = std::move(wait); }
    void SetPaymentRetry(int attempts, int waitMilliseconds);
    // Replaces where the client values come from (the configuration by default).
    void SetClientInfoSource(std::function<TNQ4ClientInfo()> source)
    {
        m_clientInfoSource = std::move(source);
    }

private:
    struct TExchange
    {
        QString Text;     // result as sendSSLRequest returns it
        QByteArray Bytes; // the raw body (empty when it went to a file)
        bool Error = false;
    };
    TExchange SslExchange(const QString &path, const QString &outputFile, const THTTPPost *form,
                          const QString &xml);
    TExchange PlainExchange(const QString &url, bool asPost, const QString &outputFile, bool useTls,
                            const QString &xml);
    static std::unique_ptr<THttpClient> RequestClient();
    bool BeginExchange(const QString &outputFile);
    bool TakeAnswer(const THttpResponse &response, const QString &outputFile, const QString &operation,
                    TExchange &exchange);
    void AttemptFailed(const std::exception &e, const QString &operation, TExchange &exchange);
    void AddXmlPart(THTTPPost &form, const QString &path, const QString &xml, bool asFile);
    // Runs one request, then the failure rule: the message box (unless switched off), the
    // switch set back, the raw body to responseStream.
    QString FinishRequest(const std::function<TExchange()> &exchangeOf, QByteArray *responseStream);

    // Request kinds
    void SendStatusRequest(const QString &path, const QString &document);
    QString SendTextRequest(const QString &path, const QString &document, bool noDialog = false);
    void SendFileRequest(const QString &path, const QString &document, const QString &outputFile,
                         bool noDialog = false);
    // How the service locks a zipped answer: with the configured vendor id, or not at all.
    enum class ZipLock
    {
        None,
        VendorId
    };
    QByteArray SendZippedRequest(const QString &path, const QString &document, ZipLock lock,
                                 bool noDialog = false);
    // Downloads beside outputFile and replaces it only when the answer's status is 0.
    void SendFileStatusRequest(const QString &path, const QString &document, const QString &outputFile,
                               int unavailableStatus);
    QString ZippedText(const QString &path, const QString &document);
    void ZippedFile(const QString &path, const QString &document, const QString &outputFile);
    void RecordFingerprint(const QString &name, const QString &value);
    void SendOrderCloseRequest(const QString &path, const QString &tan, const QString &orderId,
                               const QString &reasonId, const QString &reason);
    void SendAddressRequest(const QString &path, const QString &element, const QString &prefix,
                            const QString &tan, const QString &orderId, const TNQ4Values &values);
    TPXmlNode &OrderHead(TPXmlNode &data, const QString &vendorId, const QString &tan,
                         const QString &orderId) const;
    QString TempFile(const QString &name) const;
    void Wait(int milliseconds);

    QString m_lastError;
    int m_lastStatus = 0;
    QByteArray m_lastAnswer;
    TZipLimits m_zipLimits;
    std::function<void(int)> m_wait;
    int m_paymentAttempts = 5;
    int m_paymentWait = 2000;
    std::function<TNQ4ClientInfo()> m_clientInfoSource;
};

TNQ4Manager &NQ4Manager();
void ResetNQ4Manager();

// Removes the request files a killed run may have left in the data folder's "tmp" (they can
// hold payment data). Only the one running instance may call it: another one could be sending.
void RemoveRequestLeftovers();

// "vendorid=...&coopid=...&clienttype=...&labid=...&gid=...&lang=...[&email=...]&ver2=..."
QString BuildServiceQuery();
