#pragma once

#include "order/UOrderInformations.h"
#include "service/TXUpload.h"
#include "service/UNQ4.h"
#include "images/UCropRules.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

class TNodeStructure;
class TKeepAliveThread;

// A failed transmission after the order was opened (payment, shipping, customer data,
// closing, or an upload that failed for good): the order was reported failed to the service.
class EInternetTransmissionException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the transmission asks of and shows to the customer. The transmission page implements
// it (on the interface thread, through queued calls); tests and kivo-cli script it. Every
// method may be called on the transmission's worker thread.
class ITransmissionUi
{
public:
    enum TMissingAnswer
    {
        MissingAbort,
        MissingRetry,
        MissingIgnore
    };
    virtual ~ITransmissionUi() = default;
    // A status line (the page's memo).
    virtual void ShowAction(const QString &text) { (void)text; }
    // A question with Yes and No; true for Yes.
    virtual bool AskYesNo(const QString &text) { (void)text; return false; }
    // A message with an OK button.
    virtual void ShowMessage(const QString &text) { (void)text; }
    // A picture file is missing: Abort, Retry or Ignore.
    virtual TMissingAnswer AskMissingPicture(const QString &text) { (void)text; return MissingAbort; }
    virtual void FileProgress(int position, int maximum) { (void)position; (void)maximum; }
    virtual void ByteProgress(qint64 done, qint64 total) { (void)done; (void)total; }
    // "Eta: " and the clock time, or empty.
    virtual void TimeLabel(const QString &text) { (void)text; }
    // The order overview page: before sending the customer confirms it (true) or aborts
    // (false); after sending it is shown and the answer does not count.
    virtual bool ShowOverview(const QString &pagePath, bool afterSending)
    {
        (void)pagePath;
        (void)afterSending;
        return true;
    }
};

// The update service's two questions before an order may start.
class IOrderUpdateCheck
{
public:
    virtual ~IOrderUpdateCheck() = default;
    // New configuration files wait on the service: the order must stop.
    virtual bool NewFilesAvailable() = 0;
    // This client version may order.
    virtual bool VersionMayOrder() = 0;
};

// One file of the transmission: what the preparation made (or left as it was) for an order line.
struct TTransmissionFile
{
    QString Path;
    const TNodeStructure *Line = nullptr;
    TUploadItem::TKind Kind = TUploadItem::Picture;
    int CustomerImages = 0;      // layout XML files
    int TransmissionQuality = 0; // the preparation's quality code; 0 when sent unchanged
    QString Md5;                 // known already (lower-case hex), or empty
    // A picture a layout line uses, sent without product, grouped by FolderText.
    bool Auxiliary = false;
    QString FolderText;
    QString SourceName;
    // The crop after the preparation (cropped on the client: none left); else the line's.
    bool CropKnown = false;
    bool CropToFormat = false;
    TCropRect CropRect;
};

// Prepares the pictures of the order lines into the folder "PCSFiles", on all cores. The default
// sends the customer's pictures as they are.
class IOrderPreparation
{
public:
    virtual ~IOrderPreparation() = default;
    // The files in line order. progress(done, total, picture) after each line; false cancels.
    // Throws std::runtime_error when a picture cannot be prepared.
    virtual QList<TTransmissionFile> Prepare(const QList<const TNodeStructure *> &lines, const QString &folder,
                                             const std::function<bool(int, int, const QString &)> &progress) = 0;
    // From any thread: stop after the pictures being worked on.
    virtual void Cancel() {}
};

// The preparation's progress line: text 329 ("Bild %d von %d wird vorbereitet") with the count, and
// the picture's file name in brackets when the item has one (a photo book's item has none).
QString PreparationStatus(const QString &text, int done, int total, const QString &picture);

// The payment method the customer chose.
struct TPaymentChoice
{
    QString Id;
    QString Name;
    int Kind = 0;      // 3 direct debit, 7 card with issue number and date
    bool Card = false; // a card payment method
    double Fee = 0;
    QString FeeProductId = QStringLiteral("0");
    QString NameOnCard, CardNumber, ExpiryMonth, ExpiryYear, Csc, Bank, IssueNumber, IssueDate;
    QString AccountHolder, AccountNumber, BankName, BankCode;
    QString Iban, Bic; // compact; with only these given, AccountNumber and BankCode carry them too
};

// The delivery method the customer chose.
struct TShippingChoice
{
    QString Id;
    QString Name;
    int Kind = 0; // 2 pickup
    double Fee = 0;
    bool DeliveryFeeApplies = false;
    QString FeeProductId = QStringLiteral("0");
    bool ShopChosen = false;
    TNQ4Pickup Pickup;
};

// The order as the transmission sends it: the lines, the order values (TOrderInformations,
// names compared without regard to case), the customer's choices.
struct TTransmissionOrder
{
    QList<const TNodeStructure *> Lines;
    TPaymentChoice Payment;
    TShippingChoice Shipping;
    bool DeliveryChosen = true;
    // Order options (hidden options) that are on, with their names.
    QList<QPair<int, QString>> Options;
    bool Cd = false;

    // The order values: the wizard's pages (or kivo-cli's customer file) fill them, the
    // transmission adds the order number, TAN and vendor.
    TOrderInformations Informations;

    QString Value(const QString &name) const { return Informations.GetValue(name); }
    void SetValue(const QString &name, const QString &value) { Informations.SetValue(name, value); }
    TNQ4Values Values() const
    {
        return [this](const QString &key) { return Value(key); };
    }
};

// What one run of the transmission ended with.
struct TTransmissionResult
{
    enum TState
    {
        Confirmed,
        Cancelled,
        Failed,
        Resumable
    };
    TState State = Failed;
    QString OrderId;
    QString Tan;
    int PercentSent = 0;
    int Uploaded = 0;
    int Cloned = 0;
    int Skipped = 0;
    QString Error;
    static QString StateText(TState state);
};

// Carries out an order: prepares the files, opens the order on the service, uploads the
// pictures while a keep-alive thread pings, sends payment, shipping, customer, fee and option
// data and closes the order (confirm, cancel or failure). Runs on a worker thread; Abort()
// acts at once from any thread.
class TTransmissionController
{
public:
    TTransmissionController();
    ~TTransmissionController();

    // --- collaborators (not owned) ---
    void SetUi(ITransmissionUi *ui) { m_ui = ui ? ui : &m_noUi; }
    void SetUpdateCheck(IOrderUpdateCheck *check) { m_updateCheck = check; }
    void SetPreparation(IOrderPreparation *preparation) { m_preparation = preparation; }
    // The contingent check and booking (dry run before, booking after the confirmation).
    std::function<bool(bool dryRun, const TTransmissionOrder &order)> ContingentCheck;
    // The voucher's registration once TAN and order number exist (false: it failed), and what a
    // confirmed order does to the voucher (the used part is spent).
    std::function<bool(const TTransmissionOrder &order, const QString &tan, const QString &orderId)> RegisterVoucher;
    // A registration that failed, unless the order is resumed: the voucher is reset and the prices are
    // recalculated before the customer is asked whether to order without it.
    std::function<void()> VoucherRefused;
    std::function<void()> OrderSucceeded;
    // The CD transfer and the older protocol's transfer; false: not available.
    std::function<bool(const QList<TTransmissionFile> &files, TTransmissionOrder &order)> TransferPerCD;
    std::function<bool(const QList<TTransmissionFile> &files, TTransmissionOrder &order)> TransferPerNQ3;
    // The rescue entry of an interrupted order ("_resume_" in the order store and
    // "START"/"rescue"); the default writes through the order store of the lines' order.
    std::function<void(const TTransmissionOrder &order, const QString &tan, const QString &orderId)> SaveRescue;
    std::function<void(const TTransmissionOrder &order)> RemoveRescue;
    // Tests: how long the pause after the preparation lasts (1000 ms).
    int PreparationPauseMs = 1000;
    // Tests: the keep-alive step (6000 ms) and the uploader's connection check.
    int KeepAliveStepMs = 0;
    std::function<void()> UploadReconnect;

    // --- interfaces ---
    bool isKivoOkToOrder();
    // Prepares and transmits the order; true when the service confirmed it. Throws
    // EInternetTransmissionException after a reported failure.
    bool PerformOrder(TTransmissionOrder &order);
    bool TransferPerPOST(const QList<TTransmissionFile> &files, TTransmissionOrder &order);
    // The transmission page's loop: PerformOrder, and on a failure after 1 to 99 percent the
    // resume question (text 23406); a Yes runs the order again in resume mode.
    TTransmissionResult RunOrder(TTransmissionOrder &order);
    void showAction(const QString &text);

    // From any thread: sets the abort flag and breaks off a running upload.
    void Abort();
    bool Aborted() const { return m_abort; }

    // Resume values (set by the page or by the rescue entry at start).
    void SetResume(const QString &tan, const QString &orderId);
    bool Resuming() const { return m_resume; }
    QString LastTan() const { return m_lastTan; }
    QString LastOrderId() const { return m_lastOrderId; }
    int PercentSent() const { return m_percentSent; }
    int Uploaded() const { return m_uploaded; }
    int Cloned() const { return m_cloned; }
    int Skipped() const { return m_skipped; }
    // Files of the last run that the lab did not hold when the upload ended.
    int NotHeld() const { return m_notHeld; }
    // The heartbeat URL of the running order (with the TAN).
    QString HeartbeatUrl() const { return m_heartbeatUrl; }

    // The upload descriptions of the prepared files (after the split).
    static QList<TUploadItem> UploadItems(const QList<TTransmissionFile> &files);
    // The prepared files split into one entry per tier part of the lines.
    static QList<TTransmissionFile> SplitByTier(const QList<TTransmissionFile> &files,
                                            std::vector<std::unique_ptr<TNodeStructure>> &parts);

private:
    class TUploadRelay;
    QString Text(int number) const;
    void SendPayment(TTransmissionOrder &order);
    void SendShipping(TTransmissionOrder &order);
    void SendOrderData(TTransmissionOrder &order);
    // The same data over the older protocol's script requests.
    void SendOrderDataNQ3(TTransmissionOrder &order);
    void SendArchiveCdOption(TTransmissionOrder &order);
    void Close(TTransmissionOrder &order, bool reached);
    void DefaultRescue(const TTransmissionOrder &order, const QString &tan, const QString &orderId);
    void DefaultRemoveRescue(const TTransmissionOrder &order);
    void OnBytes(qint64 done, qint64 total);
    // Builds the overview page "test.html" and shows it; false when it could not be built or the
    // customer left it with Abort.
    bool ShowOverview(TTransmissionOrder &order, bool afterSending);
    // After the upload: the lab must hold every file of the order (asked file by file under the
    // current protocol); the files it lacks are counted in m_notHeld.
    void CheckFilesHeld(const QList<TTransmissionFile> &files, const QStringList &md5s, int missing);

    ITransmissionUi *m_ui = nullptr;
    ITransmissionUi m_noUi;
    IOrderUpdateCheck *m_updateCheck = nullptr;
    IOrderPreparation *m_preparation = nullptr;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_cdRunning{false}; // Abort also stops the burner
    bool m_success = true;
    bool m_resume = false;
    QString m_resumeTan, m_resumeOrderId;
    QString m_lastTan, m_lastOrderId;
    QString m_tan, m_orderId;
    int m_percentSent = 100;
    qint64 m_bytesDone = 0, m_bytesTotal = 0;
    int m_uploaded = 0, m_cloned = 0, m_skipped = 0;
    int m_notHeld = 0, m_filesToSend = 0;
    QDateTime m_startTime;
    QElapsedTimer m_uploadClock;
    qint64 m_lastEta = 0;
    QString m_heartbeatUrl;
    std::mutex m_uploaderMutex;
    TTarvexUploader *m_uploader = nullptr;
};

// The process-wide controller.
TTransmissionController &TransmissionController();
void ResetTransmissionController();
