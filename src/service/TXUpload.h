#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

class THttpClient;
class THTTPPost;

// A file of the order as the upload describes it to the storage server: the file to send
// and what the order line it belongs to says about it.
struct TUploadItem
{
    enum TKind
    {
        Picture,  // a picture (prepared copy or the customer's file)
        LayoutXml // the XML file of a layout product
    };
    TKind Kind = Picture;
    QString Path;            // the file to send
    QString Md5;             // lower-case hex MD5 when already known, else computed
    QString OrigName;        // the picture's file name as the customer loaded it
    QString PictureFileName; // the line's picture file name (clone requests)
    QString Folder;          // the line's folder text
    int Copies = 0;
    bool HasProduct = false; // false: the line has no print format (product "0")
    QString ProductId;       // for products with sizes the id of the chosen size
    QString ProductName;     // with its category in front when configured
    int ProductGroup = -1;   // "pgroup" of the product; -1 none
    double SinglePrice = 0;
    bool Cropped = false;
    int CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0;
    int TransmissionQuality = 0; // 1 when the picture was prepared for transmission
    int CustomerImages = 0;      // layout XML: the customer pictures the layout uses
};

// What the upload reports while it runs; called on the uploading thread.
class IUploadObserver
{
public:
    virtual ~IUploadObserver() = default;
    virtual void Memo(const QString &line) { (void)line; }
    virtual void FileProgress(int position, int maximum)
    {
        (void)position;
        (void)maximum;
    }
    // Bytes of the whole upload done so far (skipped and cloned files count as done).
    virtual void BytesProgress(qint64 done, qint64 total)
    {
        (void)done;
        (void)total;
    }
};

// A file that could not be delivered after every attempt ("Kommunikationerror").
class EUploadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The storage-server answer to one upload.
struct TLisStoreResponse
{
    QString LisID;
    QString ImageID;
    bool ok = false;
    static TLisStoreResponse Parse(const QByteArray &answer);
};

// Uploads the files of one order to the storage servers, one POST per file with its
// descriptor; a picture used by several lines is sent once and cloned for the others, and a
// resumed order skips what the service already has. Bodies are streamed from disk.
class TTarvexUploader
{
public:
    static constexpr int MaxAttempts = 5;
    static constexpr int SendBufferSize = 131072;
    // The file of the data folder's "tmp" that remembers the MD5s of files sent before.
    static constexpr const char *Md5CacheName = "uploadmd5.cache";

    // client: the HTTP client to use (not owned); none: the uploader makes its own.
    explicit TTarvexUploader(const QString &baseUrl, THttpClient *client = nullptr, int port = 80);
    ~TTarvexUploader();
    TTarvexUploader(const TTarvexUploader &) = delete;
    TTarvexUploader &operator=(const TTarvexUploader &) = delete;

    QString Tan;
    QString OrderId;
    // The storage server's URL followed by "?tan=" and the TAN.
    QString URL;
    void SetObserver(IUploadObserver *observer) { m_observer = observer; }
    // Called between failed attempts from the second one on (the connection check);
    // tests replace it.
    void SetReconnect(std::function<void()> reconnect) { m_reconnect = std::move(reconnect); }

    // Sends every file; 1 when done or cancelled. Throws EUploadError("Kommunikationerror")
    // when a file was not delivered after MaxAttempts attempts.
    int SendFiles(const QList<TUploadItem> &files, int orderId, bool resume);
    // From any thread: breaks off the request in progress at once; SendFiles returns.
    void Cancel();
    bool Cancelled() const { return m_cancel; }
    // One POST of the form; 0 with LastAnswer set, -1 with LastError set.
    int sendPost(const QString &url, const THTTPPost &form);

    QString LastAnswer() const { return m_lastAnswer; }
    QString LastError() const { return m_lastError; }
    // What the last SendFiles did, in files.
    int Uploaded() const { return m_uploaded; }
    int Cloned() const { return m_cloned; }
    int Skipped() const { return m_skipped; } // already on the service (resume)
    int Missing() const { return m_missing; }
    // By running number: the MD5 of each file the service took (sent, cloned or already there),
    // empty for a file it did not get.
    QStringList DeliveredMd5s() const { return m_delivered; }

    // The descriptor of one file (without the CLIENT block the request engine appends).
    static void BuildDescriptor(class TPXmlNode &data, const TUploadItem &item, int runningNumber,
                                const QString &md5, qint64 size, int fulfiller, const QString &tan,
                                const QString &vendorId, const QString &currency);
    // The smallest product group of the files whose lines have a product; INT_MAX for none.
    static int Fulfiller(const QList<TUploadItem> &files);
    // Lower-case hexadecimal MD5 of a file, read in blocks; empty when it cannot be read.
    static QString FileMd5(const QString &path, const std::atomic<bool> *cancel = nullptr);

private:
    void Memo(const QString &line);
    void NextServerUrl();
    void ReportBytes(qint64 sentOfCurrent);

    QString m_baseUrl;
    int m_port;
    THttpClient *m_client = nullptr;
    std::unique_ptr<THttpClient> m_ownClient;
    IUploadObserver *m_observer = nullptr;
    std::function<void()> m_reconnect;
    std::atomic<bool> m_cancel{false};
    QString m_lastAnswer;
    QString m_lastError;
    int m_uploaded = 0, m_cloned = 0, m_skipped = 0, m_missing = 0;
    QStringList m_delivered;
    qint64 m_bytesTotal = 0;
    qint64 m_bytesDone = 0;    // files finished
    qint64 m_currentSize = 0;  // the file being sent
};

// The storage login of the upload: "SETTINGS"/"CS_LISUSER" and "CS_LISPASSWORD" of the
// client configuration, "upload" when not set (the deployment value).
QString StorageLoginUser();
QString StorageLoginPassword();
