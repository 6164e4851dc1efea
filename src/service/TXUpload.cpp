/*
 * Uploads the files of one order, one multipart POST per file, trying each file up to MaxAttempts
 * times and moving to the next storage server after a failed post. SendFiles drives the whole run.
 * It first sums the file sizes for byte progress and starts TMd5Ahead, which hashes files on a
 * second thread (through TMd5Cache) while earlier files are being sent. For each file it then
 * either skips it (resume, already on the server), asks the service to clone an image with the
 * same MD5 already sent in this call, or posts it with an XML descriptor. TLisStoreResponse::Parse
 * turns a post's answer into the image id that later clones refer to, and Cancel, callable from
 * another thread, sets the atomic flag that the loops and the form streaming poll.
 */
#include "service/TXUpload.h"

#include "frame/PXmlModel.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "platform/UPaths.h"
#include "service/TXUploadMd5Cache.h"
#include "service/UConnectivity.h"
#include "service/UHTTPPost.h"
#include "service/UHttpClient.h"
#include "service/ULis.h"
#include "service/UNQ4.h"
#include "service/UServiceIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <openssl/evp.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

const QString kUnit = QStringLiteral("TTXUploader");

// The descriptor travels as the file "XML": written user-only, read into the form, removed.
class TDescriptorFile
{
public:
    explicit TDescriptorFile(const QString &path) : m_path(path) {}
    // The file is removed whenever the object leaves scope, whether or not Write succeeded.
    ~TDescriptorFile() { QFile::remove(m_path); }
    bool Write(const QByteArray &bytes)
    {
        // NewOnly fails on an existing file, so a descriptor left behind by an earlier run would
        // otherwise make every Write fail.
        QFile::remove(m_path);
        QFile file(m_path);
        // Created fresh, readable and writable by the owner only.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
        // A short write or a failed flush counts as failure.
        return file.write(bytes) == bytes.size() && file.flush();
    }

private:
    QString m_path;
};

// The suffix is taken from the file-name part only, so dots in folder names are ignored:
// "a.b/c.x.JPG" gives ".JPG", and "readme" gives an empty string.
QString Extension(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

// Lines without a product get "xml/layout" whatever their kind; otherwise a layout XML gets
// "xml/xml" and every other file "image/jpeg".
QString MimeType(const TUploadItem &item)
{
    if (!item.HasProduct)
        return QStringLiteral("xml/layout");
    return item.Kind == TUploadItem::LayoutXml ? QStringLiteral("xml/xml") : QStringLiteral("image/jpeg");
}

} // namespace

// --- storage answer ------------------------------------------------------------------------------

TLisStoreResponse TLisStoreResponse::Parse(const QByteArray &answer)
{
    // Every failure path returns the default value with ok false, so callers need only check ok.
    TLisStoreResponse r;
    TPXmlParser parser;
    if (answer.isEmpty() || !parser.ParseText(answer) || !parser.Document())
        return r;
    QString code;
    // The code is trimmed before the comparison: " 0 " passes, but "00" does not.
    if (!parser.Document()->ValueAt(QStringLiteral("/DATA/STATUS/CODE"), code) || code.trimmed() != QLatin1String("0"))
        return r;
    parser.Document()->ValueAt(QStringLiteral("/DATA/LisStorageInfo/LisID"), r.LisID);
    parser.Document()->ValueAt(QStringLiteral("/DATA/LisStorageInfo/ImageID"), r.ImageID);
    r.LisID = r.LisID.trimmed();
    r.ImageID = r.ImageID.trimmed();
    // A status of 0 with either id missing still counts as a refusal.
    r.ok = !r.LisID.isEmpty() && !r.ImageID.isEmpty();
    return r;
}

// --- storage login -------------------------------------------------------------------------------

QString StorageLoginUser()
{
    return LocaleValue(QStringLiteral("SETTINGS"), QStringLiteral("CS_LISUSER"), QStringLiteral("upload"));
}

QString StorageLoginPassword()
{
    return LocaleValue(QStringLiteral("SETTINGS"), QStringLiteral("CS_LISPASSWORD"), QStringLiteral("upload"));
}

// --- uploader ------------------------------------------------------------------------------------

TTarvexUploader::TTarvexUploader(const QString &baseUrl, THttpClient *client, int port)
    : m_baseUrl(baseUrl), m_port(port), m_client(client)
{
    LogFile().LogTrace(kUnit, QStringLiteral("Create"), QStringLiteral("invoked"));
    // Without a caller's client the uploader owns one; m_client then points into m_ownClient, so
    // it lives exactly as long as the uploader.
    if (!m_client) {
        m_ownClient = CreateServiceHttpClient();
        m_client = m_ownClient.get();
        LogFile().LogTrace(kUnit, QStringLiteral("Create"), QStringLiteral("created own FClient"));
    }
    // The default step between failed attempts asks the connectivity service to reconnect;
    // SetReconnect replaces it.
    m_reconnect = [] { Connectivity().AdvancedConnectToInternet(100); };
    LogFile().LogTrace(kUnit, QStringLiteral("Create"), QStringLiteral("complete"));
}

TTarvexUploader::~TTarvexUploader() = default;

void TTarvexUploader::Memo(const QString &line)
{
    if (m_observer)
        m_observer->Memo(line);
}

void TTarvexUploader::Cancel()
{
    // The flag is set before the request is broken off, so the retry loop sees it as soon as Post
    // returns or throws.
    m_cancel = true;
    m_client->Cancel();
}

// Called after each failed post, so the next attempt goes to another storage server with the same
// TAN.
void TTarvexUploader::NextServerUrl()
{
    // Without storage servers (the older protocol) the one upload address stays.
    if (LisManager().UseLis())
        URL = LisManager().NextServer() + QStringLiteral("?tan=") + Tan;
}

// Reported bytes are the finished files plus the current file's sent bytes clamped to 0..its size,
// capped at the total: with total 300, done 100, current 150 and sent 200, it reports 250; with
// sent -5 it reports 100.
void TTarvexUploader::ReportBytes(qint64 sentOfCurrent)
{
    if (m_observer)
        m_observer->BytesProgress(qMin(m_bytesTotal, m_bytesDone + qBound<qint64>(0, sentOfCurrent, m_currentSize)),
                                  m_bytesTotal);
}

// Only lines with a product and a group of 0 or more count: groups 7, 3 and -1 give 3, and no such
// line gives INT_MAX, which the descriptor writes as that number.
int TTarvexUploader::Fulfiller(const QList<TUploadItem> &files)
{
    int smallest = INT_MAX;
    for (const TUploadItem &f : files)
        if (f.HasProduct && f.ProductGroup >= 0)
            smallest = qMin(smallest, f.ProductGroup);
    return smallest;
}

namespace {

// Hashes the files of an upload in order on a thread of its own, ahead of the file being sent,
// so the next descriptor's MD5 is ready when its turn comes. It keeps at most AheadBytes
// hashed but not yet sent, so a file is still in the page cache when it is sent.
class TMd5Ahead
{
public:
    // 768 shifted left by 20, that is 768 MiB.
    static constexpr qint64 AheadBytes = qint64(768) << 20;

    // Missing files count as 0 bytes. The thread is started last, once every list it reads is
    // filled.
    TMd5Ahead(const QList<TUploadItem> &files, const std::atomic<bool> &cancel, TMd5Cache *cache)
        : m_cancel(cancel), m_cache(cache), m_results(size_t(files.size()))
    {
        for (const TUploadItem &f : files) {
            m_paths.append(f.Path);
            m_known.append(f.Md5);
            m_sizes.append(qMax<qint64>(0, QFileInfo(f.Path).size()));
        }
        m_thread = std::thread([this] { Run(); });
    }
    // m_stop is set under the mutex so Run's wait predicate sees it, and m_stopFlag stops a
    // FileMd5 in progress at its next block. In SendFiles this object is declared after the cache,
    // so it is destroyed first and the joined thread no longer touches the cache.
    ~TMd5Ahead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopFlag = true;
        m_changed.notify_all();
        m_thread.join();
    }

    // The MD5 of file index (lower-case hex), waiting for it; empty when unreadable or cancelled.
    QString Get(int index)
    {
        // Recording the index being sent is what lets Run move its window forward.
        std::unique_lock lock(m_mutex);
        m_sending = index;
        m_changed.notify_all();
        while (!m_results[size_t(index)].has_value()) {
            if (m_cancel)
                return QString();
            // m_cancel changes without a notification, so the wait is cut into 50 ms slices to
            // notice it.
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        return *m_results[size_t(index)];
    }

private:
    // Hashes in file order. Before each file it waits until stop is set, the file is at most one
    // past the file being sent, or hashing it keeps the bytes ahead within AheadBytes. With two
    // 500 MiB files, file 0 goes at once; file 1 would put 1000 MiB ahead, so it waits until
    // Get(0) sets m_sending to 0.
    void Run()
    {
        for (int k = 0; k < m_paths.size(); ++k) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || k <= m_sending + 1 || AheadOf(k) <= AheadBytes; });
                if (m_stop)
                    return;
            }
            // A known MD5 is used as given, without reading the file. Hashing runs outside the
            // lock so Get can wait meanwhile.
            const QString md5 = !m_known.at(k).isEmpty() ? m_known.at(k) : Hash(m_paths.at(k));
            std::lock_guard lock(m_mutex);
            // An empty result still fills the slot, so Get returns empty instead of waiting for
            // ever.
            m_results[size_t(k)] = md5;
            m_changed.notify_all();
            if (m_stop)
                return;
        }
    }
    // The MD5 of a file from the cache, else read and remembered.
    QString Hash(const QString &path)
    {
        if (!m_cache)
            return TTarvexUploader::FileMd5(path, &m_stopFlag);
        QString md5 = m_cache->Find(path);
        if (!md5.isEmpty())
            return md5;
        const std::optional<TFileIdentity> before = TFileIdentity::Of(path);
        md5 = TTarvexUploader::FileMd5(path, &m_stopFlag);
        if (before && !md5.isEmpty()) {
            m_cache->Remember(path, *before, md5);
            m_cache->Save(); // a killed run still finds what it hashed
        }
        return md5;
    }
    // Bytes hashed ahead of the file being sent when file k is hashed too.
    qint64 AheadOf(int k) const
    {
        qint64 bytes = 0;
        for (int j = std::max(0, m_sending + 1); j <= k; ++j)
            bytes += m_sizes.at(j);
        return bytes;
    }

    // Refers to the uploader's flag, which must outlive this object; it stops the waiting in Get,
    // while m_stopFlag is what FileMd5 polls.
    const std::atomic<bool> &m_cancel;
    TMd5Cache *m_cache;
    QStringList m_paths;
    QStringList m_known;
    QList<qint64> m_sizes;
    std::vector<std::optional<QString>> m_results;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // -1 until the first Get.
    int m_sending = -1;
    bool m_stop = false;
    std::atomic<bool> m_stopFlag{false};
    std::thread m_thread;
};

} // namespace

// Reads 1 MiB blocks and checks cancel before each one. A failed open, read or digest step, or a
// cancel, returns empty, which callers treat as unreadable.
QString TTarvexUploader::FileMd5(const QString &path, const std::atomic<bool> *cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // OpenSSL's digest: about twice as fast as a portable one on large pictures.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return QString();
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (cancel && *cancel)
            return QString();
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), block.constData(), size_t(n)) != 1)
            return QString();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return QString();
    // toHex gives lower-case hex; for MD5 that is 32 characters, the form TMd5Cache accepts.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

void TTarvexUploader::BuildDescriptor(TPXmlNode &data, const TUploadItem &item, int runningNumber,
                                      const QString &md5, qint64 size, int fulfiller, const QString &tan,
                                      const QString &vendorId, const QString &currency)
{
    data.AddChild(QStringLiteral("VENDORID"), vendorId);
    data.AddChild(QStringLiteral("ORDER"))->AddChild(QStringLiteral("TAN"), tan);
    TPXmlNode *file = data.AddChild(QStringLiteral("FILE"));
    file->AddChild(QStringLiteral("LFDNR"), QString::number(runningNumber));
    file->AddChild(QStringLiteral("MD5"), md5);
    const QString name = item.Kind == TUploadItem::LayoutXml
                             ? QString::number(runningNumber) + QLatin1Char('-') + QFileInfo(item.Path).fileName()
                             : QString::number(runningNumber) + Extension(item.PictureFileName.isEmpty()
                                                                               ? item.Path
                                                                               : item.PictureFileName);
    file->AddChild(QStringLiteral("NAME"), name);
    file->AddChild(QStringLiteral("ORIGNAME"), QFileInfo(item.OrigName).fileName());
    file->AddChild(QStringLiteral("SIZE"), QString::number(size))
        ->AddAttribute(QStringLiteral("UNITS"), QStringLiteral("Bytes"));
    // WIDTH and HEIGHT are always sent empty.
    file->AddChild(QStringLiteral("WIDTH"));
    file->AddChild(QStringLiteral("HEIGHT"));
    file->AddChild(QStringLiteral("MIMETYPE"), MimeType(item));
    file->AddChild(QStringLiteral("FOLDER"), item.Folder);
    file->AddChild(QStringLiteral("TRANSMISSIONQUALITY"), QString::number(item.TransmissionQuality));
    file->AddChild(QStringLiteral("CUSTOMERIMAGES"),
                   QString::number(item.Kind == TUploadItem::LayoutXml ? item.CustomerImages : 0));
    TPXmlNode *product = data.AddChild(QStringLiteral("PRODUCT"));
    // A line without a product sends ID 0, COUNT 0 and SINGLEPRICE 0.00; a price of 4.5 is written
    // as "4.50".
    product->AddChild(QStringLiteral("ID"), item.HasProduct ? item.ProductId : QStringLiteral("0"));
    product->AddChild(QStringLiteral("COUNT"), item.HasProduct ? QString::number(item.Copies) : QStringLiteral("0"));
    product->AddChild(QStringLiteral("PART"));
    product->AddChild(QStringLiteral("NAME"), item.ProductName);
    product->AddChild(QStringLiteral("FULFILLER"), QString::number(fulfiller));
    product
        ->AddChild(QStringLiteral("SINGLEPRICE"),
                   item.HasProduct ? QString::asprintf("%.2f", item.SinglePrice) : QStringLiteral("0.00"))
        ->AddAttribute(QStringLiteral("CURRENCY"), currency);
    TPXmlNode *cropping = data.AddChild(QStringLiteral("CROPPING"));
    cropping->AddChild(QStringLiteral("TYPE"), item.Cropped ? QStringLiteral("1") : QStringLiteral("0"));
    TPXmlNode *coords = cropping->AddChild(QStringLiteral("COORDS"));
    // Uncropped items send all four coordinates as 0.
    const auto side = [&](int value) { return QString::number(item.Cropped ? value : 0); };
    coords->AddChild(QStringLiteral("LEFT"), side(item.CropLeft));
    coords->AddChild(QStringLiteral("TOP"), side(item.CropTop));
    coords->AddChild(QStringLiteral("RIGHT"), side(item.CropRight));
    coords->AddChild(QStringLiteral("BOTTOM"), side(item.CropBottom));
}

int TTarvexUploader::sendPost(const QString &url, const THTTPPost &form)
{
    LogFile().LogTrace(kUnit, QStringLiteral("sendPost"), QStringLiteral("invoked"));
    // The URL carries the TAN: logged masked.
    QString shown = url;
    // Everything after "tan=" is replaced, so "...?tan=ABC&x=1" is logged as "...?tan=***".
    const int tanAt = shown.indexOf(QLatin1String("tan="));
    if (tanAt >= 0)
        shown = shown.left(tanAt + 4) + QStringLiteral("***");
    LogFile().LogTrace(kUnit, QStringLiteral("sendPost"), QStringLiteral("request is: ") + shown);
    // Cleared first so the caller sees only this post's answer or error.
    m_lastAnswer.clear();
    m_lastError.clear();
    int result = 0;
    try {
        // Any answer that arrives without an exception returns 0; whether the storage server
        // accepted the file is decided by the caller from the body.
        const THttpResponse response = m_client->Post(url, form.Finish(), THTTPPost::ContentType());
        m_lastAnswer = QString::fromUtf8(response.Body);
    } catch (const std::exception &e) {
        m_lastError = QString::fromStdString(e.what());
        LogFile().LogError(kUnit, QStringLiteral("sendPost"), QStringLiteral("Exception während POST!"));
        LogFile().LogError(kUnit, QStringLiteral("sendPost"), m_lastError);
        LogFile().LogError(kUnit, QStringLiteral("sendPost"),
                           QStringLiteral("HTTP-RESPONSE-CODE: ") + QString::number(m_client->LastStatus()));
        result = -1;
    }
    LogFile().LogTrace(kUnit, QStringLiteral("sendPost"), QStringLiteral("complete"));
    return result;
}

int TTarvexUploader::SendFiles(const QList<TUploadItem> &files, int orderId, bool resume)
{
    (void)orderId;
    const QString op = QStringLiteral("SendFiles");
    LogFile().LogTrace(kUnit, op, QStringLiteral("invoked"));
    // Counters and the delivered list are reset per call; each delivered slot stays empty unless
    // that file gets through.
    m_cancel = false;
    m_uploaded = m_cloned = m_skipped = m_missing = 0;
    m_delivered = QStringList(files.size(), QString());
    // The client is set up again on each call, and its progress handler feeds the current
    // request's sent bytes into ReportBytes.
    m_client->SetSendBufferSize(SendBufferSize);
    m_client->SetBasicAuth(StorageLoginUser(), StorageLoginPassword());
    m_client->SetProgressHandler([this](qint64 sent, qint64, qint64, qint64) { ReportBytes(sent); });

    Memo(ServiceText(10001));
    // With 0 or 1 files the maximum is 0.
    const int fileMaximum = qMax(0, int(files.size()) - 1);
    if (m_observer)
        m_observer->FileProgress(0, fileMaximum);
    m_bytesTotal = 0;
    m_bytesDone = 0;
    // Sizes are read once here; files that are missing now add 0.
    for (const TUploadItem &f : files)
        m_bytesTotal += qMax<qint64>(0, QFileInfo(f.Path).size());
    ReportBytes(0);

    const TNQ4ClientInfo client = NQ4Manager().ClientInfo();
    const int fulfiller = Fulfiller(files);
    // A later file with an MD5 already in this map is cloned from the stored image id instead of
    // being sent again.
    QHash<QString, QString> uploaded; // MD5 -> image id, for this call only
    const QString descriptorPath = Paths().DataSubfolder(QStringLiteral("tmp")) + QStringLiteral("nq4-2.xml");

    // The MD5s are computed ahead, on a thread of their own, while the files before are sent.
    TMd5Cache cache(Paths().DataFile(QStringLiteral("tmp"), QString::fromLatin1(Md5CacheName)));
    // Hashing starts at once, ahead of the loop.
    TMd5Ahead md5s(files, m_cancel, &cache);

    for (int i = 0; i < files.size() && !m_cancel; ++i) {
        const TUploadItem &item = files.at(i);
        LogFile().LogTrace(kUnit, op, QStringLiteral("working on file ") + QString::number(i));
        LogFile().LogTrace(kUnit, op, QStringLiteral("Name: ") + item.Path);
        const QFileInfo info(item.Path);
        // A missing file is counted, not an error; it is skipped before Get, so its delivered slot
        // stays empty.
        if (!info.isFile()) {
            Memo(ServiceText(10003).replace(QLatin1String("%s"), item.Path));
            LogFile().LogTrace(kUnit, op, QStringLiteral("File does not exist any more ... skipping"));
            ++m_missing;
            continue;
        }
        m_currentSize = info.size();

        THTTPPost form;
        form.AddField(QStringLiteral("imgcount"), QString::number(item.Copies));
        LogFile().LogTrace(kUnit, op, item.Path + QStringLiteral(" special image options set!"));
        // Blocks until this file's hash is ready. A cancel also returns empty, so it is checked
        // first to keep a cancel from counting as a missing file.
        const QString md5 = md5s.Get(i);
        if (m_cancel)
            break;
        if (md5.isEmpty()) {
            Memo(ServiceText(10003).replace(QLatin1String("%s"), item.Path));
            ++m_missing;
            continue;
        }
        const QString fileName = info.fileName();
        // The descriptor goes only to storage servers; it is written to the temporary file and
        // attached as the form part "XML".
        if (LisManager().UseLis()) {
            TPXmlDocument document;
            TPXmlNode *data = document.CreateRoot()->AddChild(QStringLiteral("DATA"));
            BuildDescriptor(*data, item, i, md5, m_currentSize, fulfiller, Tan, client.VendorId, client.Currency);
            const QString text = NQ4Manager().NodeDocument(document);
            TDescriptorFile descriptor(descriptorPath);
            // A descriptor that cannot be written ends the whole call at once, with no retry.
            if (!descriptor.Write(text.toUtf8()))
                throw EUploadError("cannot write the file descriptor");
            form.AddFile(QStringLiteral("XML"), descriptorPath, QStringLiteral("XML"));
            form.AddField(QStringLiteral("VENDORID"), client.VendorId);
        }
        // The file part is streamed from disk and polls the cancel flag.
        form.AddFile(QStringLiteral("uploadfile_0"), item.Path, fileName, &m_cancel, nullptr,
                     ServiceText(10007).replace(QLatin1String("%s"), fileName),
                     [this](const QString &line) { Memo(line); });
        Memo(ServiceText(10005).replace(QLatin1String("%s"), fileName));

        int result = -1;
        int attempts = 0;
        bool onServer = false, cloned = false;
        // Each attempt takes one of three paths: skip when resuming and the service already has
        // this MD5 at this running number, clone when the MD5 was sent earlier in this call,
        // otherwise post.
        while (result < 0 && attempts < MaxAttempts && !m_cancel) {
            if (resume && NQ4Manager().isFileOnServer(Tan, md5, i)) {
                Memo(ServiceText(23404));
                onServer = true;
                result = 0;
            } else if (uploaded.contains(md5)) {
                try {
                    TNQ4CloneItem clone;
                    clone.HasProduct = item.HasProduct;
                    clone.ProductId = item.ProductId;
                    clone.Copies = item.Copies;
                    clone.ProductName = item.ProductName;
                    clone.SinglePrice = item.SinglePrice;
                    clone.Cropped = item.Cropped;
                    clone.CropLeft = item.CropLeft;
                    clone.CropTop = item.CropTop;
                    clone.CropRight = item.CropRight;
                    clone.CropBottom = item.CropBottom;
                    // With the dialog off, a clone failure reaches this code as an exception and
                    // counts as a failed attempt.
                    NQ4Manager().ShowErrorDialog = false;
                    NQ4Manager().clone(clone, Tan, item.Folder, QFileInfo(item.OrigName).fileName(),
                                       QString::number(i) + QLatin1Char('-') +
                                           QFileInfo(item.PictureFileName.isEmpty() ? item.Path
                                                                                    : item.PictureFileName)
                                               .fileName(),
                                       client.VendorId, uploaded.value(md5), i);
                    cloned = true;
                    result = 0;
                } catch (const std::exception &e) {
                    m_lastError = QString::fromStdString(e.what());
                    result = -1;
                }
            } else {
                result = sendPost(URL, form);
                if (result != 0) {
                    NextServerUrl();
                } else {
                    const TLisStoreResponse answer = TLisStoreResponse::Parse(m_lastAnswer.toUtf8());
                    if (answer.ok) {
                        uploaded.insert(md5, answer.ImageID);
                    } else {
                        m_lastError = QStringLiteral("storage server refused the file: ") + m_lastAnswer.left(300);
                        m_lastAnswer.clear();
                        result = -1;
                        NextServerUrl();
                    }
                }
            }
            ++attempts;
            if (result < 0)
                ReportBytes(0); // what a failed attempt sent does not count as sent
            // Between attempts only, never after the last. From the second failure on, the
            // reconnect step runs first: attempt 1 fails, memo only; attempts 2 to 4 fail,
            // reconnect and memo; attempt 5 fails, the loop ends.
            if (result < 0 && !m_cancel && attempts < MaxAttempts) {
                if (attempts >= 2 && m_reconnect)
                    m_reconnect();
                Memo(ServiceText(4040));
            }
        }
        // After a cancel the loop breaks without throwing and SendFiles returns 1; otherwise it
        // throws, and later files are not tried.
        if (result < 0) {
            LogFile().LogError(kUnit, op, QStringLiteral("Error detected ... exception will be risen"));
            if (!m_cancel)
                Memo(m_lastError);
            Memo(item.Path);
            if (!m_cancel)
                throw EUploadError("Kommunikationerror");
            break;
        }
        m_delivered[i] = md5;
        if (onServer)
            ++m_skipped;
        else if (cloned)
            ++m_cloned;
        else
            ++m_uploaded;
        // The whole file now counts as done; a skipped or cloned file counts too.
        m_bytesDone += m_currentSize;
        m_currentSize = 0;
        ReportBytes(0);
        if (m_observer)
            m_observer->FileProgress(i, fileMaximum);
    }
    // Progress always ends at its maximum, even when the loop stopped early.
    if (m_observer)
        m_observer->FileProgress(fileMaximum, fileMaximum);
    // Also keeps the use counters Find updated, which Hash's per-entry saves may not cover.
    cache.Save();
    LogFile().LogTrace(kUnit, op, QStringLiteral("complete"));
    return 1;
}
