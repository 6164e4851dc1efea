/*
 * Builds XML request documents for an order and update web service, sends them over HTTP with
 * retries, and turns the answers into text, saved files or exceptions. Each request method builds
 * its document in one of two ways. LineDocument joins ready-made tag lines with CRLF. NodeDocument
 * writes a node tree to a temp file and reads it back. The document then goes through
 * SendStatusRequest, SendTextRequest, SendFileRequest, SendZippedRequest or sendPlainRequest, and
 * each of these ends in FinishRequest around SslExchange or PlainExchange. The single manager
 * reached through NQ4Manager keeps the last HTTP status, error text and answer, plus the
 * ShowErrorDialog switch that FinishRequest turns back on after every request. Answers carry a
 * status at /DATA/STATUS/CODE, where 0 means success; most request kinds throw a TNQ4Exception for
 * any other value.
 */
#include "service/UNQ4.h"

#include "catalogue/UPriceCalculation.h"
#include "frame/PXmlModel.h"
#include "frame/ULogging.h"
#include "frame/UNodeDocument.h"
#include "platform/UCodePage.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "service/UHttpClient.h"
#include "service/USSLManager.h"
#include "service/UServiceIdentity.h"
#include "service/UServiceUi.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>

#include <zip.h>

#include <memory>

namespace {

// Unit name given to every log call in this file, so its log lines can be told apart from other
// units.
const QString kUnit = QStringLiteral("UNQ4");
// Line separator of LineDocument; every generated line document also ends with one.
const QString kCrLf = QStringLiteral("\r\n");
// Single manager, created on the first NQ4Manager() call and destroyed by ResetNQ4Manager; a
// reference taken before a reset must not be used after it.
std::unique_ptr<TNQ4Manager> g_manager;

// Only the value is passed through XmlEscape; the element name is inserted as given, so callers
// pass fixed literal names only.
QString Tag(const QString &name, const QString &value)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + XmlEscape(value) + QStringLiteral("</") + name +
           QLatin1Char('>');
}

// Numeric overload: Tag("LFDNR", 3) gives <LFDNR>3</LFDNR>, with no escaping needed for the
// digits.
QString Tag(const QString &name, qint64 value)
{
    return Tag(name, QString::number(value));
}

// Lower-case hexadecimal MD5 of raw bytes, 32 characters long; used for customer ids and for
// registry key names.
QString Md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Streams the file into QCryptographicHash instead of reading it whole; an unreadable file throws
// std::runtime_error naming only the file, not its folder.
QString FileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + QFileInfo(path).fileName().toStdString());
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Answers are read as text the way the service writes them: a byte-order mark decides,
// else UTF-8 when the bytes are valid UTF-8, else the 8-bit code page.
QString AnswerText(const QByteArray &bytes)
{
    // A byte-order mark at the very start hands the whole buffer, mark included, to DecodeText
    // without trying UTF-8 first.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return DecodeText(bytes);
    // A stateless decoder, so hasError reflects only this buffer; one invalid sequence anywhere
    // sends all the bytes to the code-page fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // Reached only when UTF-8 decoding reported an error.
    return FromCp1252(bytes);
}

// Files of a request may carry payment data: created readable by the user only.
bool WritePrivateFile(const QString &path, const QByteArray &bytes)
{
    // NewOnly refuses to open an existing file, so any earlier copy is removed first; if that
    // removal fails, the open fails and false is returned.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // A short write or a failed flush also gives false; the file stays on disk as far as it was
    // written.
    return file.write(bytes) == bytes.size() && file.flush();
}

// Replaces a kept file only with a complete new one.
void SaveFileAtomically(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and renames it over path only on commit, so any failure
    // leaves the old file untouched and then throws.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write " + QFileInfo(path).fileName().toStdString());
}

// Encodes UTF-16 little-endian by hand: the mark FF FE, then each UTF-16 code unit with its low
// byte first. "Ab" becomes FF FE 41 00 62 00, and a surrogate pair passes through as two units.
QByteArray Utf16WithBom(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Removes the listed files when the request is over, however it ends.
class TRequestFiles
{
public:
    // Runs on every way out of the owning scope, exceptions included, so request files do not
    // outlive the request; removing a path that was never created just fails quietly.
    ~TRequestFiles()
    {
        for (const QString &path : m_paths)
            QFile::remove(path);
    }
    // A path may be registered before its file exists; callers add names before writing to them.
    void Add(const QString &path) { m_paths.append(path); }

private:
    QStringList m_paths;
};

// DATA of a node-built request.
struct TNodeRequest
{
    TPXmlDocument Document;
    TPXmlNode *Data;
    // Document is declared before Data, so it is constructed first and Data can point at the DATA
    // element under its new root; the node belongs to Document.
    TNodeRequest() : Data(Document.CreateRoot()->AddChild(QStringLiteral("DATA"))) {}
};

QString JoinUrl(const QString &base, const QString &path)
{
    QString b = base;
    QString p = path;
    if (!b.endsWith(QLatin1Char('/')))
        b += QLatin1Char('/');
    if (p.startsWith(QLatin1Char('/')))
        p = p.mid(1);
    return b + p;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TNQ4Exception::TNQ4Exception(int number)
    : std::runtime_error("NQ4-Error: " + std::to_string(number)), m_number(number)
{}

// Carries the server's non-zero status and message but reports number 0 to the base, so a handler
// for TNQ4Exception also catches refusals.
TNQ4RefusedException::TNQ4RefusedException(int status, const QString &message)
    : TNQ4Exception(0), m_status(status), m_message(message)
{}

EServiceTemporaryUnavailableException::EServiceTemporaryUnavailableException()
    : std::runtime_error("The service is temporarily unavailable")
{}

// Text that sendSSLRequest and sendPlainRequest return when no usable answer came; every caller
// compares against it to detect a failed transfer.
const QString TNQ4Manager::ErrorResult = QStringLiteral("<Error>");

TNQ4Manager &NQ4Manager()
{
    // Created lazily on first use; after ResetNQ4Manager the next call builds a fresh manager.
    if (!g_manager)
        g_manager = std::make_unique<TNQ4Manager>();
    return *g_manager;
}

void ResetNQ4Manager()
{
    // Destroys the manager; any reference obtained from NQ4Manager earlier now dangles.
    g_manager.reset();
}

// Deletes the four fixed-name request files if they are still in the data tmp folder. A file that
// exists but cannot be removed is logged with its path, and the loop carries on with the others.
void RemoveRequestLeftovers()
{
    const QString folder = Paths().DataSubfolderPath(QStringLiteral("tmp"));
    for (const char *name : {"trans.xml", "nq4.xml", "nq4-2.xml", "om.xml"}) {
        const QString path = folder + QLatin1String(name);
        if (QFileInfo(path).isFile() && !QFile::remove(path))
            LogFile().LogError(kUnit, QStringLiteral("RemoveRequestLeftovers"), path);
    }
}

TNQ4Manager::TNQ4Manager() = default;

// Clamps the settings that addPaymentInfos uses. SetPaymentRetry(0, -5) stores one attempt and no
// wait, so at least one payment request is always made.
void TNQ4Manager::SetPaymentRetry(int attempts, int waitMilliseconds)
{
    m_paymentAttempts = std::max(1, attempts);
    m_paymentWait = std::max(0, waitMilliseconds);
}

void TNQ4Manager::Wait(int milliseconds)
{
    // A hook set in m_wait replaces the sleeping loop entirely, including the event pumping.
    if (m_wait) {
        m_wait(milliseconds);
        return;
    }
    // Short slices keep the interface responsive while we wait.
    for (int left = milliseconds; left > 0; left -= 50) {
        if (IServiceUi *ui = ServiceUi())
            ui->ProcessEvents();
        QThread::msleep(std::min(left, 50));
    }
}

TNQ4ClientInfo TNQ4Manager::ClientInfo() const
{
    // An injected source in m_clientInfoSource wins over CurrentServiceIdentity. Each call builds
    // a new value, so methods copy it once into a local when they need several fields.
    return m_clientInfoSource ? m_clientInfoSource() : CurrentServiceIdentity();
}

QString TNQ4Manager::TempFile(const QString &name) const
{
    // The name is appended to the folder with no separator added. The permissions are set again on
    // every call, before any request file is written there.
    const QString folder = Paths().DataSubfolder(QStringLiteral("tmp"));
    // Request files may hold payment data: the folder is the user's alone.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder + name;
}

// --- escaping, query ----------------------------------------------------------------------------

QString BuildServiceQuery()
{
    // Builds vendorid=…&coopid=…&clienttype=…&labid=…&gid=…&lang=…[&email=…]&ver2=… from the
    // current client info; the numeric parts are plain digits and need no encoding.
    const TNQ4ClientInfo c = NQ4Manager().ClientInfo();
    // Every value is encoded, so a value from a downloaded file cannot add a parameter.
    QString query = QStringLiteral("vendorid=") + PercentEncode(c.VendorId) + QStringLiteral("&coopid=") +
                    QString::number(c.CoopId()) + QStringLiteral("&clienttype=") +
                    QString::number(c.ClientType()) + QStringLiteral("&labid=") + QString::number(c.LabId()) +
                    QStringLiteral("&gid=") + PercentEncode(c.GroupId) + QStringLiteral("&lang=") +
                    PercentEncode(c.Language);
    // Without an address the email parameter is left out altogether instead of being sent empty.
    if (!c.CustomerEMail.isEmpty())
        query += QStringLiteral("&email=") + PercentEncode(c.CustomerEMail);
    query += QStringLiteral("&ver2=") + PercentEncode(c.Version2);
    return query;
}

// --- documents ----------------------------------------------------------------------------------

QStringList TNQ4Manager::ClientBlock() const
{
    // Eight lines in all: the CLIENT open and close tags around six values. CLIENTTYPE here uses
    // ClientTypeRaw, while OrderHead and ClientTypeLine use ClientType().
    const TNQ4ClientInfo c = ClientInfo();
    return {QStringLiteral("<CLIENT>"),
            Tag(QStringLiteral("VENDORID"), c.VendorId),
            Tag(QStringLiteral("VERSION"), c.Version),
            Tag(QStringLiteral("ENGINE"), c.Engine),
            Tag(QStringLiteral("CLIENTTYPE"), c.ClientTypeRaw),
            Tag(QStringLiteral("LANG"), c.Language),
            Tag(QStringLiteral("CURRENCY"), c.Currency),
            QStringLiteral("</CLIENT>")};
}

QString TNQ4Manager::LineDocument(const QStringList &lines, bool withClientBlock) const
{
    // Lines are taken as finished XML and nothing here escapes them, so callers build each one
    // with Tag. The CLIENT block, when asked for, goes last inside DATA.
    QStringList all{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), QStringLiteral("<DATA>")};
    all += lines;
    if (withClientBlock)
        all += ClientBlock();
    all += QStringLiteral("</DATA>");
    // Every line, the last one included, ends with CRLF. {"<A/>"} without a client block becomes
    // the declaration, <DATA>, <A/> and </DATA>, each followed by \r\n.
    return all.join(kCrLf) + kCrLf;
}

QString TNQ4Manager::NodeDocument(TPXmlDocument &document) const
{
    // The caller's tree is changed: a CLIENT element is appended under DATA, so building text
    // twice from one document adds two CLIENT blocks.
    TPXmlNode *data = document.NodeAt(QStringLiteral("/DATA"));
    if (!data)
        throw std::runtime_error("request without DATA");
    const TNQ4ClientInfo c = ClientInfo();
    TPXmlNode *client = data->AddChild(QStringLiteral("CLIENT"));
    // Values go into the tree as they are; the writer escapes them once.
    client->AddChild(QStringLiteral("VENDORID"), c.VendorId);
    client->AddChild(QStringLiteral("VERSION"), c.Version);
    client->AddChild(QStringLiteral("ENGINE"), c.Engine);
    client->AddChild(QStringLiteral("CLIENTTYPE"), QString::number(c.ClientTypeRaw));
    client->AddChild(QStringLiteral("LANG"), c.Language);
    client->AddChild(QStringLiteral("CURRENCY"), c.Currency);

    // The text is made by writing the tree to nq4.xml and reading it back; the file is removed
    // when this returns or throws.
    TRequestFiles files;
    const QString copy = TempFile(QStringLiteral("nq4.xml"));
    files.Add(copy);
    WriteNodeDocument(document, copy, true);
    QString text;
    // A read failure throws std::runtime_error, which every node-building caller here turns into
    // TNQ4Exception(0).
    if (!LoadTextFile(copy, text))
        throw std::runtime_error("cannot read the request file");
    return text;
}

TPXmlNode &TNQ4Manager::OrderHead(TPXmlNode &data, const QString &vendorId, const QString &tan,
                                  const QString &orderId) const
{
    // Appends VENDORID, CLIENTTYPE and ORDER(TAN, ORDERID) in this order and returns the same
    // node, so callers can go on adding children after the head.
    data.AddChild(QStringLiteral("VENDORID"), vendorId);
    data.AddChild(QStringLiteral("CLIENTTYPE"), QString::number(ClientInfo().ClientType()));
    TPXmlNode *order = data.AddChild(QStringLiteral("ORDER"));
    order->AddChild(QStringLiteral("TAN"), tan);
    order->AddChild(QStringLiteral("ORDERID"), orderId);
    return data;
}

int TNQ4Manager::StatusOf(const QByteArray &answer)
{
    // 99999 is the single result for every unreadable answer: empty bytes, text the parser
    // rejects, no /DATA/STATUS/CODE, or a code that is not an integer.
    if (answer.isEmpty())
        return 99999;
    TNQ4Parser parser;
    if (!parser.ParseText(answer) || !parser.Document())
        return 99999;
    QString code;
    if (!parser.Document()->ValueAt(QStringLiteral("/DATA/STATUS/CODE"), code))
        return 99999;
    bool ok = false;
    // Surrounding whitespace is ignored: " 0 " gives 0, "12002" gives 12002, and "0x" gives 99999.
    const int value = code.trimmed().toInt(&ok);
    return ok ? value : 99999;
}

QString TNQ4Manager::StatusMessageOf(const QByteArray &answer)
{
    TNQ4Parser parser;
    QString message;
    // Gives an empty string when the answer is empty, cannot be parsed or has no message, so a
    // refusal may carry no text.
    if (answer.isEmpty() || !parser.ParseText(answer) || !parser.Document() ||
        !parser.Document()->ValueAt(QStringLiteral("/DATA/STATUS/MESSAGE"), message))
        return QString();
    return message.trimmed();
}

void TNQ4Manager::ThrowForStatus(const QByteArray &answer)
{
    // There are three outcomes. Status 0 returns. The unreadable-answer value 99999 throws
    // TNQ4Exception(0). Any other status throws TNQ4RefusedException with the server's code and
    // message.
    const int status = StatusOf(answer);
    if (status == 0)
        return;
    if (status == 99999)
        throw TNQ4Exception(0);
    throw TNQ4RefusedException(status, StatusMessageOf(answer));
}

int TNQ4Manager::StatusOfFile(const QString &path)
{
    QFile file(path);
    // An unreadable file counts the same as an unreadable answer; otherwise the whole file is read
    // into memory before parsing.
    if (!file.open(QIODevice::ReadOnly))
        return 99999;
    return StatusOf(file.readAll());
}

QByteArray TNQ4Manager::FirstZipEntry(const QString &path, const QString &password, const TZipLimits &limits)
{
    int error = 0;
    // Only the entry at index 0 is ever read; any other entries in the archive are ignored.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        throw std::runtime_error("the answer is not a zip archive");
    // zip_discard closes the archive without writing anything back, on every exit including the
    // throws below.
    std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, &zip_discard);
    if (zip_get_num_entries(archive, 0) < 1)
        throw std::runtime_error("the zip archive is empty");
    // The password is passed as the CP1252 bytes of the text; with an empty password no default
    // password is set at all.
    const QByteArray secret = ToCp1252(password);
    if (!password.isEmpty())
        zip_set_default_password(archive, secret.constData());
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, 0, 0, &stat) != 0)
        throw std::runtime_error("the zip archive cannot be read");
    // Central-directory sizes are checked only when libzip marks them valid; a declared size over
    // MaxEntrySize stops before anything is unpacked.
    if ((stat.valid & ZIP_STAT_SIZE) && qint64(stat.size) > limits.MaxEntrySize)
        throw std::runtime_error("the zipped answer is too large");
    // The ratio test applies only above RatioCheckAbove, and a packed size of 0 counts as 1. With
    // MaxRatio 100 and 1000 packed bytes, a declared size above 100000 throws when it also exceeds
    // RatioCheckAbove.
    if ((stat.valid & ZIP_STAT_SIZE) && (stat.valid & ZIP_STAT_COMP_SIZE) &&
        qint64(stat.size) > limits.RatioCheckAbove &&
        qint64(stat.size) > limits.MaxRatio * qint64(std::max<zip_uint64_t>(stat.comp_size, 1)))
        throw std::runtime_error("the zipped answer unpacks to too much");
    zip_file_t *entry = zip_fopen_index(archive, 0, 0);
    if (!entry)
        throw std::runtime_error(std::string("the zipped answer cannot be opened: ") + zip_strerror(archive));
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entryGuard(entry, &zip_fclose);
    QByteArray bytes;
    // Reads in 64 KiB blocks, reusing one stack buffer for every zip_fread call.
    char block[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(entry, block, sizeof block);
        if (n < 0)
            throw std::runtime_error(std::string("the zipped answer cannot be read: ") +
                                     zip_file_strerror(entry));
        // A read of 0 bytes marks the end of the entry; a negative count has already thrown above.
        if (n == 0)
            break;
        // The directory's sizes may lie: count what really comes out.
        if (bytes.size() + n > limits.MaxEntrySize)
            throw std::runtime_error("the zipped answer is too large");
        bytes.append(block, qsizetype(n));
    }
    return bytes;
}

// --- request engine -----------------------------------------------------------------------------

void TNQ4Manager::AddXmlPart(THTTPPost &form, const QString &path, const QString &xml, bool asFile)
{
    // In file mode the document is written owner-only to path, replacing any file already there,
    // and that file is attached to the form.
    if (asFile) {
        // The document travels as the file "XML", in UTF-16 with a byte-order mark.
        if (!WritePrivateFile(path, Utf16WithBom(xml)))
            throw std::runtime_error("cannot write the request file");
        form.AddFile(QStringLiteral("XML"), path, QStringLiteral("XML"));
    } else {
        // Otherwise the document goes as a plain form field with the same name, XML.
        form.AddField(QStringLiteral("XML"), xml);
    }
}

// Requests run on the interface's thread: it keeps handling its events while one waits.
std::unique_ptr<THttpClient> TNQ4Manager::RequestClient()
{
    // Every progress callback pumps the interface's event queue; the four transfer counters are
    // ignored.
    std::unique_ptr<THttpClient> client = CreateServiceHttpClient();
    client->SetProgressHandler([](qint64, qint64, qint64, qint64) {
        if (IServiceUi *ui = ServiceUi())
            ui->ProcessEvents();
    });
    return client;
}

bool TNQ4Manager::BeginExchange(const QString &outputFile)
{
    // Clears the shared result state, so a failure before any answer cannot show the previous
    // request's status, error or answer.
    m_lastStatus = 0;
    m_lastError.clear();
    m_lastAnswer.clear();
    // A download needs the folder it goes to; a missing one is no reason to try another host.
    if (!outputFile.isEmpty() && !QFileInfo(outputFile).absoluteDir().exists()) {
        // The message names only the file; returning false makes both exchange functions give up
        // without contacting any host.
        m_lastError = QStringLiteral("the folder of %1 does not exist").arg(QFileInfo(outputFile).fileName());
        return false;
    }
    return true;
}

bool TNQ4Manager::TakeAnswer(const THttpResponse &response, const QString &outputFile,
                             const QString &operation, TExchange &exchange)
{
    // The HTTP status is stored first, so FinishRequest sees it even when the body is rejected
    // below.
    m_lastStatus = response.Status;
    if (outputFile.isEmpty()) {
        // Without an output file, any HTTP status is accepted here. FinishRequest later treats 500
        // and above as a failure but still hands back the body.
        exchange = TExchange{AnswerText(response.Body), response.Body, false};
        m_lastAnswer = response.Body;
        return true;
    }
    if (!response.SavedToFile) {
        // An error page never replaces the file; the server answered, so there is no retry.
        m_lastError = QStringLiteral("HTTP status %1").arg(response.Status);
        LogFile().LogError(kUnit, operation, m_lastError);
        return false;
    }
    // For a download the body is in outputFile; the exchange carries empty text and bytes, with
    // the error flag cleared.
    exchange = TExchange{QString(), QByteArray(), false};
    return true;
}

void TNQ4Manager::AttemptFailed(const std::exception &e, const QString &operation, TExchange &exchange)
{
    // m_lastError keeps the unmasked text and only the logged copy goes through MaskSecretFields.
    // The exchange is reset to the error result so the retry loop runs again.
    m_lastError = QString::fromLocal8Bit(e.what());
    LogFile().LogError(kUnit, operation, MaskSecretFields(m_lastError));
    exchange = TExchange{ErrorResult, QByteArray(), true};
}

TNQ4Manager::TExchange TNQ4Manager::SslExchange(const QString &path, const QString &outputFile,
                                                const THTTPPost *form, const QString &xml)
{
    static const QString kOperation = QStringLiteral("sendSSLRequest");
    // Starts as a failure; only TakeAnswer clears Error, and a cleared Error is what ends the
    // retry loop.
    TExchange exchange{ErrorResult, QByteArray(), true};
    m_lastError.clear();
    // The host list is shared across requests; when it is empty it is filled before anything is
    // sent.
    TSSLManager &hosts = SSLManager();
    if (hosts.IsEmpty()) {
        // Loading the list is a request of its own, which resets the caller's error-dialog switch.
        const bool showDialog = ShowErrorDialog;
        bool loaded = false;
        try {
            // Any exception from Init counts as a failed load; m_lastError then holds whatever the
            // inner request left there.
            loaded = hosts.Init();
        } catch (const std::exception &) {
            loaded = false;
        }
        ShowErrorDialog = showDialog;
        if (!loaded) {
            const QString why = m_lastError;
            // BeginExchange wipes the state the inner request left, and then the saved reason is
            // put back behind a fixed prefix, e.g. "no service host: HTTP status 404".
            BeginExchange(QString());
            m_lastError =
                why.isEmpty() ? QStringLiteral("no service host") : QStringLiteral("no service host: ") + why;
            return exchange;
        }
    }
    if (!BeginExchange(outputFile))
        return exchange;

    // Paths that add order data ("/order/addPaymentInfos.cgi") carry the document as a file.
    const bool asFile = path.indexOf(QLatin1String("add"), 1) > 0;
    // Only one leading slash is dropped before the path is appended to the current host string.
    const QString relative = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    TRequestFiles files;
    const QString transFile = TempFile(QStringLiteral("trans.xml"));
    // trans.xml is registered for removal only when it will actually be written.
    if (!xml.isEmpty() && asFile)
        files.Add(transFile);

    // At most two attempts. An exception moves to the next host and tries again; a rejected
    // download ends the loop at once with the error result still set.
    for (int attempt = 0; attempt < 2 && exchange.Error; ++attempt) {
        const QString url = hosts.CurrentHost() + relative;
        try {
            std::unique_ptr<THttpClient> client = RequestClient();
            client->AddHeader("Cache-Control: no-cache");
            // The 20000 ms connect timeout applies to each attempt separately.
            client->SetConnectTimeout(20000);
            // Every attempt sends a fresh copy of the caller's form.
            THTTPPost body;
            if (form)
                body.LoadFrom(*form);
            if (!xml.isEmpty())
                AddXmlPart(body, transFile, xml, asFile);
            // Only the masked URL reaches the trace log.
            LogFile().LogTrace(kUnit, kOperation, MaskSecretFields(url));
            if (!TakeAnswer(client->Post(url, body.Finish(), THTTPPost::ContentType(), outputFile),
                            outputFile, kOperation, exchange))
                break;
        } catch (const std::exception &e) {
            // The host is switched before the error is recorded, so the second attempt goes to
            // whatever host SSLManager names next.
            hosts.NextHost();
            AttemptFailed(e, kOperation, exchange);
        }
    }
    return exchange;
}

TNQ4Manager::TExchange TNQ4Manager::PlainExchange(const QString &url, bool asPost, const QString &outputFile,
                                                  bool useTls, const QString &xml)
{
    static const QString kOperation = QStringLiteral("sendPlainRequest");
    TExchange exchange{ErrorResult, QByteArray(), true};
    // No host list is used here: the URL is called as given, and a failed attempt is retried on
    // the same URL with the same client.
    if (!BeginExchange(outputFile))
        return exchange;
    // The service query is appended after ? or &, depending on whether url already has a query:
    // "a.cgi?x=1" becomes "a.cgi?x=1&vendorid=…".
    const QString full = url + (url.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
                         BuildServiceQuery();
    TRequestFiles files;
    const QString transFile = TempFile(QStringLiteral("trans.xml"));
    if (!xml.isEmpty() && asPost)
        files.Add(transFile);
    std::unique_ptr<THttpClient> client = RequestClient();

    for (int attempt = 0; attempt < 2 && exchange.Error; ++attempt) {
        try {
            THttpResponse response;
            if (asPost) {
                // For a POST the query moves into the form body. Each &-separated item becomes a
                // field split at its first =, and an item without = becomes a field with an empty
                // value. Values are passed on as they appear in the URL, without decoding.
                const qsizetype question = full.indexOf(QLatin1Char('?'));
                QString base = full.left(question);
                THTTPPost form;
                for (const QString &item : full.mid(question + 1).split(QLatin1Char('&'))) {
                    const qsizetype eq = item.indexOf(QLatin1Char('='));
                    form.AddField(eq < 0 ? item : item.left(eq), eq < 0 ? QString() : item.mid(eq + 1));
                }
                if (!xml.isEmpty())
                    AddXmlPart(form, transFile, xml, true);
                // The lab simulator on this machine may run without TLS.
                if (useTls && base.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
                    !IsLoopbackUrl(base))
                    base = QStringLiteral("https://") + base.mid(7);
                LogFile().LogTrace(kUnit, kOperation, MaskSecretFields(base));
                response = client->Post(base, form.Finish(), THTTPPost::ContentType(), outputFile);
            } else {
                LogFile().LogTrace(kUnit, kOperation, MaskSecretFields(full));
                // A GET carries everything in the URL; xml is not sent on this path.
                response = client->Get(full, outputFile);
            }
            if (!TakeAnswer(response, outputFile, kOperation, exchange))
                break;
        } catch (const std::exception &e) {
            AttemptFailed(e, kOperation, exchange);
        }
    }
    return exchange;
}

QString TNQ4Manager::FinishRequest(const std::function<TExchange()> &exchangeOf, QByteArray *responseStream)
{
    // Runs one exchange and applies the common reporting: the failure text, the optional dialog,
    // and the reset of ShowErrorDialog.
    TExchange exchange;
    try {
        exchange = exchangeOf();
    } catch (...) {
        // ShowErrorDialog is reset before the exception travels on, so a request made with
        // noDialog cannot leave dialogs switched off.
        ShowErrorDialog = true;
        throw;
    }
    // A status of 500 or more is a failure even when a body came with it; the caller gets the body.
    if (m_lastStatus >= 500 || exchange.Error) {
        // The service text is appended to whatever error the exchange left, with a dash between
        // them.
        m_lastError += QStringLiteral("-") + ServiceText(21300);
        if (ShowErrorDialog) {
            if (IServiceUi *ui = ServiceUi())
                ui->ShowError(ServiceText(21355));
        }
    }
    // Every request ends with ShowErrorDialog true, so a caller wanting no dialog must clear it
    // again before each request.
    ShowErrorDialog = true;
    // The raw bytes are handed back even on failure. They are empty then, unless a status of 500
    // or more came with a body.
    if (responseStream)
        *responseStream = exchange.Bytes;
    return exchange.Text;
}

QString TNQ4Manager::sendSSLRequest(const QString &path, const QString &outputFile, const THTTPPost *form,
                                    QByteArray *responseStream, const QString &xml)
{
    // The lambda captures by reference, which holds because FinishRequest calls it once before
    // returning.
    return FinishRequest([&] { return SslExchange(path, outputFile, form, xml); }, responseStream);
}

QString TNQ4Manager::sendPlainRequest(const QString &url, bool asPost, const QString &outputFile,
                                      QByteArray *responseStream, bool useTls, const QString &xml)
{
    return FinishRequest([&] { return PlainExchange(url, asPost, outputFile, useTls, xml); }, responseStream);
}

// --- request kinds ------------------------------------------------------------------------------

void TNQ4Manager::SendStatusRequest(const QString &path, const QString &document)
{
    QByteArray answer;
    // Text equal to ErrorResult means no usable answer and throws TNQ4Exception(0); otherwise the
    // answer's own status decides, through ThrowForStatus.
    const QString result = sendSSLRequest(path, QString(), nullptr, &answer, document);
    if (result == ErrorResult)
        throw TNQ4Exception(0);
    ThrowForStatus(answer);
}

QString TNQ4Manager::SendTextRequest(const QString &path, const QString &document, bool noDialog)
{
    // The switch is cleared for this one request only; FinishRequest turns it back on.
    if (noDialog)
        ShowErrorDialog = false;
    QByteArray answer;
    const QString result = sendSSLRequest(path, QString(), nullptr, &answer, document);
    if (result == ErrorResult)
        throw TNQ4Exception(0);
    ThrowForStatus(answer);
    return result;
}

void TNQ4Manager::SendFileRequest(const QString &path, const QString &document, const QString &outputFile,
                                  bool noDialog)
{
    if (noDialog)
        ShowErrorDialog = false;
    // The downloaded file's status is not checked here; a transfer failure throws with number 1,
    // where the other request kinds use 0.
    if (sendSSLRequest(path, outputFile, nullptr, nullptr, document) == ErrorResult)
        throw TNQ4Exception(1);
}

QByteArray TNQ4Manager::SendZippedRequest(const QString &path, const QString &document, ZipLock lock,
                                          bool noDialog)
{
    // The lab locks its archives with the configured vendor id, whichever vendor id the request
    // carries (an order's vendor id may differ from it in dealer mode).
    const QString password = lock == ZipLock::VendorId ? ClientInfo().VendorId : QString();
    if (noDialog)
        ShowErrorDialog = false;
    TRequestFiles files;
    // The archive is downloaded to zip.tmp, which is deleted when this returns.
    const QString zipFile = TempFile(QStringLiteral("zip.tmp"));
    files.Add(zipFile);
    if (sendSSLRequest(path, zipFile, nullptr, nullptr, document) == ErrorResult)
        throw TNQ4Exception(0);
    try {
        // Any failure to open, check or read the archive is logged under the request path and
        // becomes empty bytes. StatusOf maps empty bytes to 99999, so the status-checking callers
        // throw.
        return FirstZipEntry(zipFile, password, m_zipLimits);
    } catch (const std::exception &e) {
        // No text: counts as a status failure.
        LogFile().LogError(kUnit, path, QString::fromLocal8Bit(e.what()));
        return QByteArray();
    }
}

// --- order requests -----------------------------------------------------------------------------

QString TNQ4Manager::TargetFor(bool deliveryMethodChosen, int deliveryKind)
{
    // Gives "home" only when a delivery method was chosen and deliveryKind is not 2: (true, 1)
    // gives home, while (true, 2) and (false, 1) give shop.
    return deliveryMethodChosen && deliveryKind != 2 ? QStringLiteral("home") : QStringLiteral("shop");
}

void TNQ4Manager::getTAN(const QString &target, QString &tan, QString &orderId)
{
    const QString document = LineDocument(
        {Tag(QStringLiteral("VENDORID"), ClientInfo().VendorId), Tag(QStringLiteral("TARGET"), target)});
    QByteArray answer;
    // A transport failure and a non-zero status both throw the same TNQ4Exception(0), without the
    // server's message.
    if (sendSSLRequest(QStringLiteral("/order/getTAN.cgi"), QString(), nullptr, &answer, document) ==
            ErrorResult ||
        StatusOf(answer) != 0)
        throw TNQ4Exception(0);
    // The answer is parsed a second time to read TAN and ORDERID.
    TNQ4Parser parser;
    if (!parser.ParseText(answer))
        throw TNQ4Exception(0);
    QString newTan, newOrderId;
    parser.Document()->ValueAt(QStringLiteral("/DATA/ORDER/TAN"), newTan);
    parser.Document()->ValueAt(QStringLiteral("/DATA/ORDER/ORDERID"), newOrderId);
    // Both values are trimmed. A missing or blank TAN or order id throws, and the out parameters
    // are written only when both are present.
    if (newTan.trimmed().isEmpty() || newOrderId.trimmed().isEmpty())
        throw TNQ4Exception(0);
    tan = newTan.trimmed();
    orderId = newOrderId.trimmed();
}

bool TNQ4Manager::canResume(const QString &tan)
{
    // Any exception, whether a network failure or a refusal, yields false, so false does not tell
    // the two apart.
    try {
        SendStatusRequest(QStringLiteral("/order/canResume.cgi"),
                          LineDocument({Tag(QStringLiteral("VENDORID"), ClientInfo().VendorId),
                                        QStringLiteral("<ORDER>") + Tag(QStringLiteral("TAN"), tan) +
                                            QStringLiteral("</ORDER>")}));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TNQ4Manager::registerVoucher(const TNQ4Voucher &v)
{
    // A free-print voucher the voucher check did not confirm is not sent.
    if (v.FreePrint && !v.Confirmed)
        return;
    // The document is built as text lines; the leading spaces in some lines only indent the
    // output.
    QStringList lines{Tag(QStringLiteral("VENDORID"), ClientInfo().VendorId),
                      QStringLiteral("<CUSTOMER>"),
                      Tag(QStringLiteral("ID"), v.CustomerEMail),
                      Tag(QStringLiteral("PIN"), v.Pin),
                      QStringLiteral("</CUSTOMER>"),
                      QStringLiteral("<ORDER>"),
                      Tag(QStringLiteral("TAN"), v.Tan),
                      Tag(QStringLiteral("ORDERID"), v.OrderId),
                      Tag(QStringLiteral("VENDORID"), v.OrderVendorId),
                      QStringLiteral("</ORDER>"),
                      QStringLiteral("<VOUCHER>"),
                      Tag(QStringLiteral("ID"), v.Code),
                      QStringLiteral("  ") + Tag(QStringLiteral("DESCRIPTION"), v.Description),
                      QStringLiteral(" <PRODUCT>")};
    // A free-print voucher closes PRODUCT here and adds an ORDER block carrying the order value;
    // other vouchers send product id, used prints and single price instead.
    if (v.FreePrint) {
        lines += {QStringLiteral("<USE>"),
                  Tag(QStringLiteral("FREEPRINTS"), v.FreePrints),
                  Tag(QStringLiteral("VALUE"), v.ProductValue),
                  QStringLiteral("</USE>"),
                  QStringLiteral("</PRODUCT>"),
                  QStringLiteral("<ORDER>"),
                  QStringLiteral("  <USE>"),
                  QStringLiteral("    ") + Tag(QStringLiteral("VALUE"), v.OrderValue),
                  QStringLiteral("  </USE>"),
                  QStringLiteral("</ORDER>")};
    } else {
        // A product id of 0 or below leaves the ID element out.
        if (v.ProductId > 0)
            lines += QStringLiteral("   ") + Tag(QStringLiteral("ID"), v.ProductId);
        lines += QStringLiteral("   ") + Tag(QStringLiteral("USEPRINTS"), v.UsedPrints);
        // "%2.4f" gives four decimals with a minimum width of 2, so 1.5 becomes "1.5000".
        lines += QStringLiteral("   ") +
                 Tag(QStringLiteral("SINGLEPRICE"), QString::asprintf("%2.4f", v.SinglePrice));
        lines += QStringLiteral(" </PRODUCT>");
    }
    lines += QStringLiteral("</VOUCHER>");
    // Both paths contain "add" after the first character, so SslExchange sends this document as
    // the UTF-16 file part.
    SendStatusRequest(v.FreePrint ? QStringLiteral("/order/addFTVoucherInfos.cgi")
                                  : QStringLiteral("/order/addVoucherInfos.cgi"),
                      LineDocument(lines));
}

void TNQ4Manager::openOrder(const QString &tan, const QString &orderId, int filesToSend,
                            const QString &orderVendorId, const QString &clientType, const QString &currency,
                            const QString &orderLanguage, const QString &version,
                            const QString &customerEMail)
{
    // The top-level VENDORID is the order's vendor id, while CLIENT/VENDORID is the configured
    // one. Version, client type, language and currency come from the arguments, not from
    // ClientInfo.
    const TNQ4ClientInfo c = ClientInfo();
    const QStringList lines{Tag(QStringLiteral("VENDORID"), orderVendorId),
                            Tag(QStringLiteral("CLIENTTYPE"), clientType),
                            QStringLiteral("<ORDER>"),
                            Tag(QStringLiteral("TAN"), tan),
                            Tag(QStringLiteral("ORDERID"), orderId),
                            Tag(QStringLiteral("FILESTOSEND"), filesToSend),
                            QStringLiteral("</ORDER>"),
                            QStringLiteral("<CLIENT>"),
                            Tag(QStringLiteral("VENDORID"), c.VendorId),
                            Tag(QStringLiteral("VERSION"), version),
                            Tag(QStringLiteral("ENGINE"), c.Engine),
                            Tag(QStringLiteral("CLIENTTYPE"), clientType),
                            Tag(QStringLiteral("LANG"), orderLanguage),
                            Tag(QStringLiteral("CURRENCY"), currency),
                            QStringLiteral("</CLIENT>"),
                            QStringLiteral("<CUSTOMER>"),
                            Tag(QStringLiteral("EMAIL"), customerEMail),
                            QStringLiteral("</CUSTOMER>")};
    // The default CLIENT block is turned off because these lines already carry one built from the
    // order's values.
    SendStatusRequest(QStringLiteral("/order/openOrder.cgi"), LineDocument(lines, false));
}

bool TNQ4Manager::isFileOnServer(const QString &tan, const QString &md5, int runningNumber)
{
    try {
        // Returns true only when the service answers status 0; a refusal and a transport failure
        // both give false.
        SendStatusRequest(
            QStringLiteral("/order/isFileOnServer.cgi"),
            LineDocument(
                {Tag(QStringLiteral("VENDORID"), ClientInfo().VendorId),
                 QStringLiteral("<ORDER>") + Tag(QStringLiteral("TAN"), tan) + QStringLiteral("</ORDER>"),
                 QStringLiteral("<FILE>"), Tag(QStringLiteral("MD5"), md5),
                 Tag(QStringLiteral("LFDNR"), runningNumber), QStringLiteral("</FILE>")}));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TNQ4Manager::clone(const TNQ4CloneItem &item, const QString &tan, const QString &folder,
                        const QString &sourceName, const QString &fileName, const QString &orderVendorId,
                        const QString &imageId, int runningNumber)
{
    QString document;
    try {
        // A product counts as priced only when present and its id is not "0"; otherwise
        // SINGLEPRICE is sent as "0.00".
        const bool priced = item.HasProduct && item.ProductId != QLatin1String("0");
        TNodeRequest request;
        request.Data->AddChild(QStringLiteral("VENDORID"), orderVendorId);
        request.Data->AddChild(QStringLiteral("ORDER"))->AddChild(QStringLiteral("TAN"), tan);
        TPXmlNode *file = request.Data->AddChild(QStringLiteral("FILE"));
        file->AddChild(QStringLiteral("IMAGEID"), imageId);
        file->AddChild(QStringLiteral("LFDNR"), QString::number(runningNumber));
        file->AddChild(QStringLiteral("ORIGNAME"), sourceName);
        file->AddChild(QStringLiteral("FILENAME"), fileName);
        file->AddChild(QStringLiteral("FOLDER"), folder);
        TPXmlNode *product = request.Data->AddChild(QStringLiteral("PRODUCT"));
        // Without a product the ID is "0" as well, so this element and the priced test agree.
        product->AddChild(QStringLiteral("ID"), item.HasProduct ? item.ProductId : QStringLiteral("0"));
        product->AddChild(QStringLiteral("COUNT"), QString::number(item.Copies));
        product->AddChild(QStringLiteral("NAME"), item.ProductName);
        product
            ->AddChild(QStringLiteral("SINGLEPRICE"),
                       priced ? FormatPrice(item.SinglePrice) : QStringLiteral("0.00"))
            ->AddAttribute(QStringLiteral("CURRENCY"), ClientInfo().Currency);
        TPXmlNode *cropping = request.Data->AddChild(QStringLiteral("CROPPING"));
        cropping->AddChild(QStringLiteral("TYPE"), item.Cropped ? QStringLiteral("1") : QStringLiteral("0"));
        TPXmlNode *coords = cropping->AddChild(QStringLiteral("COORDS"));
        // Crop sides are sent only for a cropped item; otherwise all four are 0, as is TYPE.
        const auto side = [&](int value) { return QString::number(item.Cropped ? value : 0); };
        coords->AddChild(QStringLiteral("LEFT"), side(item.CropLeft));
        coords->AddChild(QStringLiteral("TOP"), side(item.CropTop));
        coords->AddChild(QStringLiteral("RIGHT"), side(item.CropRight));
        coords->AddChild(QStringLiteral("BOTTOM"), side(item.CropBottom));
        document = NodeDocument(request.Document);
    } catch (const std::exception &) {
        throw TNQ4Exception(0);
    }
    // Only building the document is wrapped above. Errors from this send reach the caller as
    // thrown, TNQ4RefusedException included.
    SendStatusRequest(QStringLiteral("/order/clone.cgi"), document);
}

void TNQ4Manager::addPaymentInfos(const TNQ4PaymentInfo &p)
{
    QString document;
    try {
        TNodeRequest request;
        OrderHead(*request.Data, p.OrderVendorId, p.Tan, p.OrderId);
        TPXmlNode *payment = request.Data->AddChild(QStringLiteral("PAYMENT"));
        payment->AddChild(QStringLiteral("ID"), p.MethodId);
        payment->AddChild(QStringLiteral("NAME"), p.MethodName);
        // FEE, CARD and DEBIT appear only when their key field (fee id, card number or account
        // number) is set, and more than one may appear in a single request.
        if (!p.Fee.Id.isEmpty()) {
            TPXmlNode *fee = payment->AddChild(QStringLiteral("FEE"));
            fee->AddChild(QStringLiteral("ID"), p.Fee.Id);
            fee->AddChild(QStringLiteral("NAME"), p.Fee.Name);
            fee->AddChild(QStringLiteral("PRODID"), p.Fee.ProductId);
            fee->AddChild(QStringLiteral("COUNT"), QStringLiteral("1"));
            fee->AddChild(QStringLiteral("VALUE"), p.Fee.Value);
        }
        if (!p.CardNumber.isEmpty()) {
            TPXmlNode *card = payment->AddChild(QStringLiteral("CARD"));
            card->AddChild(QStringLiteral("NAMEONCARD"), p.NameOnCard);
            card->AddChild(QStringLiteral("NUMBER"), p.CardNumber);
            card->AddChild(QStringLiteral("VALIDTILL"), p.ValidTill);
            card->AddChild(QStringLiteral("CSC"), p.Csc);
            card->AddChild(QStringLiteral("INSTITUTE"), p.CardInstitute);
            // The card TYPE repeats the payment method id.
            card->AddChild(QStringLiteral("TYPE"), p.MethodId);
            card->AddChild(QStringLiteral("ISSUENR"), p.IssueNumber);
            card->AddChild(QStringLiteral("VALIDFROM"), p.ValidFrom);
        }
        if (!p.AccountNumber.isEmpty()) {
            TPXmlNode *debit = payment->AddChild(QStringLiteral("DEBIT"));
            debit->AddChild(QStringLiteral("ACCOUNT"), p.AccountHolder);
            debit->AddChild(QStringLiteral("NUMBER"), p.AccountNumber);
            debit->AddChild(QStringLiteral("INSTITUTE"), p.BankName);
            debit->AddChild(QStringLiteral("BLZ"), p.BankCode);
            // IBAN and BIC are left out when empty, while the other debit fields are always
            // written.
            if (!p.Iban.isEmpty())
                debit->AddChild(QStringLiteral("IBAN"), p.Iban);
            if (!p.Bic.isEmpty())
                debit->AddChild(QStringLiteral("BIC"), p.Bic);
        }
        document = NodeDocument(request.Document);
    } catch (const std::exception &) {
        throw TNQ4Exception(0);
    }
    // 99999 both starts the loop and stands for a transport failure, so such a failure is retried
    // like any other non-zero status.
    int status = 99999;
    // With SetPaymentRetry(3, w) and answers 12002, 12002, 0, the loop waits w before the second
    // and third requests and stops after the third. A different non-zero status is retried with no
    // wait.
    for (int attempt = 0; attempt < m_paymentAttempts && status != 0; ++attempt) {
        // The service answers 12002 while it is busy with the order: wait and ask again.
        if (attempt > 0 && status == 12002)
            Wait(m_paymentWait);
        QByteArray answer;
        const QString result = sendSSLRequest(QStringLiteral("/order/addPaymentInfos.cgi"), QString(),
                                              nullptr, &answer, document);
        status = result == ErrorResult ? 99999 : StatusOf(answer);
        LogFile().LogTrace(kUnit, QStringLiteral("addPaymentInfos"),
                           QStringLiteral("attempt %1: status %2").arg(attempt + 1).arg(status));
    }
    // Only the last status counts, and a refusal is reported as TNQ4Exception(0), without the
    // server's message.
    if (status != 0)
        throw TNQ4Exception(0);
}

void TNQ4Manager::addShippingInfos(const QString &tan, const QString &orderId, const QString &id,
                                   const QString &name, const TNQ4Fee &fee)
{
    QString document;
    try {
        TNodeRequest request;
        // Uses the configured vendor id; addPaymentInfos takes the order's vendor id instead.
        OrderHead(*request.Data, ClientInfo().VendorId, tan, orderId);
        TPXmlNode *shipping = request.Data->AddChild(QStringLiteral("SHIPPING"));
        shipping->AddChild(QStringLiteral("ID"), id);
        shipping->AddChild(QStringLiteral("NAME"), name);
        // The fee block is optional, and its COUNT is always 1.
        if (!fee.Id.isEmpty()) {
            TPXmlNode *f = shipping->AddChild(QStringLiteral("FEE"));
            f->AddChild(QStringLiteral("ID"), fee.Id);
            f->AddChild(QStringLiteral("NAME"), fee.Name);
            f->AddChild(QStringLiteral("PRODID"), fee.ProductId);
            f->AddChild(QStringLiteral("COUNT"), QStringLiteral("1"));
            f->AddChild(QStringLiteral("VALUE"), fee.Value);
        }
        document = NodeDocument(request.Document);
    } catch (const std::exception &) {
        throw TNQ4Exception(0);
    }
    SendStatusRequest(QStringLiteral("/order/addShippingInfos.cgi"), document);
}

void TNQ4Manager::addPickupInfos(const QString &tan, const QString &orderId, const TNQ4Pickup &p)
{
    QString document;
    try {
        TNodeRequest request;
        OrderHead(*request.Data, ClientInfo().VendorId, tan, orderId);
        TPXmlNode *pickup = request.Data->AddChild(QStringLiteral("PICKUP"));
        // All fifteen fields are written in this order, empty ones included; the two numeric ids
        // go as decimal text.
        const std::pair<const char *, QString> fields[] = {
            {"TITLE", p.Title},
            {"ID", p.Id},
            {"NAME", p.Name},
            {"ADDRESSLINE1", p.AddressLine1},
            {"ADDRESSLINE2", p.AddressLine2},
            {"ADDRESSLINE3", p.AddressLine3},
            {"CITY", p.City},
            {"LAND", p.Land},
            {"LANDID", QString::number(p.LandId)},
            {"ZIP", p.Zip},
            {"STATE", p.State},
            {"STATEID", QString::number(p.StateId)},
            {"PHONE", p.Phone},
            {"FAX", p.Fax},
            {"EMAIL", p.EMail},
        };
        for (const auto &[name, value] : fields)
            pickup->AddChild(QString::fromLatin1(name), value);
        document = NodeDocument(request.Document);
    } catch (const std::exception &) {
        throw TNQ4Exception(0);
    }
    SendStatusRequest(QStringLiteral("/order/addPickupInfos.cgi"), document);
}

void TNQ4Manager::addExtraInfos(const QString &tan, const QString &orderId, const QString &extraInfo)
{
    const TNQ4ClientInfo c = ClientInfo();
    // EXTRAINFOS text goes through Tag, and the path contains "add", so the document travels as a
    // file.
    SendStatusRequest(
        QStringLiteral("/order/addExtraInfos.cgi"),
        LineDocument({Tag(QStringLiteral("VENDORID"), c.VendorId),
                      Tag(QStringLiteral("CLIENTTYPE"), c.ClientType()), QStringLiteral("<ORDER>"),
                      Tag(QStringLiteral("TAN"), tan), Tag(QStringLiteral("ORDERID"), orderId),
                      Tag(QStringLiteral("EXTRAINFOS"), extraInfo), QStringLiteral("</ORDER>")}));
}

void TNQ4Manager::SendAddressRequest(const QString &path, const QString &element, const QString &prefix,
                                     const QString &tan, const QString &orderId, const TNQ4Values &values)
{
    // Maps each element to the key suffix asked of values. With prefix "Cust", ADDRESSLINE1 is
    // filled from values("CustStreet") and SALUTATION from values("CustGender").
    static const std::pair<const char *, const char *> kFields[] = {
        {"EMAIL", "Email"},
        {"COMPANY", "Company"},
        {"FIRSTNAME", "FirstName"},
        {"NAME", "Name"},
        {"ADDRESSLINE1", "Street"},
        {"ADDRESSLINE2", "Address2"},
        {"ADDRESSLINE3", "Address3"},
        {"CITY", "City"},
        {"LAND", "Land"},
        {"LANDID", "LandID"},
        {"ZIP", "Zip"},
        {"STATE", "State"},
        {"STATEID", "StateID"},
        {"PHONE", "Phone"},
        {"SALUTATION", "Gender"},
    };
    QString document;
    try {
        TNodeRequest request;
        OrderHead(*request.Data, ClientInfo().VendorId, tan, orderId);
        TPXmlNode *address = request.Data->AddChild(element);
        // Every element is written even when its value is empty; an unset callback gives empty
        // text for all fifteen.
        for (const auto &[name, key] : kFields)
            address->AddChild(QString::fromLatin1(name),
                              values ? values(prefix + QString::fromLatin1(key)) : QString());
        document = NodeDocument(request.Document);
    } catch (const std::exception &) {
        throw TNQ4Exception(0);
    }
    SendStatusRequest(path, document);
}

void TNQ4Manager::addCustomerInfos(const QString &tan, const QString &orderId, const TNQ4Values &values)
{
    // Shares SendAddressRequest with addDeliveryInfos; only the path, the element name and the key
    // prefix differ.
    SendAddressRequest(QStringLiteral("/order/addCustomerInfos.cgi"), QStringLiteral("CUSTOMER"),
                       QStringLiteral("Cust"), tan, orderId, values);
}

void TNQ4Manager::addDeliveryInfos(const QString &tan, const QString &orderId, const TNQ4Values &values)
{
    SendAddressRequest(QStringLiteral("/order/addDeliveryInfos.cgi"), QStringLiteral("DELIVERY"),
                       QStringLiteral("Del"), tan, orderId, values);
}

void TNQ4Manager::addFeeInfos(const QString &tan, const QString &orderId, const TNQ4Fee &fee)
{
    QString document;
    try {
        TNodeRequest request;
        OrderHead(*request.Data, ClientInfo().VendorId, tan, orderId);
        // Always sends exactly one FEE inside FEES with the caller's COUNT, unlike the optional
        // fee blocks of shipping and payment.
        TPXmlNode *f = request.Data->AddChild(QStringLiteral("FEES"))->AddChild(QStringLiteral("FEE"));
        f->AddChild(QStringLiteral("ID"), fee.Id);
        f->AddChild(QStringLiteral("NAME"), fee.Name);
        f->AddChild(QStringLiteral("PRODID"), fee.ProductId);
        f->AddChild(QStringLiteral("COUNT"), fee.Count);
        f->AddChild(QStringLiteral("VALUE"), fee.Value);
        document = NodeDocument(request.Document);
    } catch (const std::exception &) {
        throw TNQ4Exception(0);
    }
    SendStatusRequest(QStringLiteral("/order/addFeeInfos.cgi"), document);
}

void TNQ4Manager::addOptionInfos(const QString &tan, const QString &orderId, const QString &id,
                                 const QString &name, int imageNumber, const QString &value)
{
    QString document;
    try {
        TNodeRequest request;
        OrderHead(*request.Data, ClientInfo().VendorId, tan, orderId);
        // One OPTION inside OPTIONS per request, tied to an image by IMGNR.
        TPXmlNode *option =
            request.Data->AddChild(QStringLiteral("OPTIONS"))->AddChild(QStringLiteral("OPTION"));
        option->AddChild(QStringLiteral("ID"), id);
        option->AddChild(QStringLiteral("NAME"), name);
        option->AddChild(QStringLiteral("IMGNR"), QString::number(imageNumber));
        option->AddChild(QStringLiteral("VALUE"), value);
        document = NodeDocument(request.Document);
    } catch (const std::exception &) {
        throw TNQ4Exception(0);
    }
    SendStatusRequest(QStringLiteral("/order/addOptionInfos.cgi"), document);
}

QString TNQ4Manager::CustomerId(const QString &firstName, const QString &name, const QString &street,
                                const QString &city)
{
    // MD5 of the CP1252 bytes of the four parts joined with no separator, so only the joined text
    // matters: ("Ann", "Lee", …) and ("An", "nLee", …) give the same id.
    return Md5Hex(ToCp1252(firstName + name + street + city));
}

QString TNQ4Manager::callContingent(const QString &tan, const QString &orderId, const QString &customerId,
                                    const QString &orderVendorId, const QString &productLine,
                                    const QString &contingentId, const QString &amount, bool dryRun)
{
    // VOUCHERCODE is always sent empty and TASK as an empty element; DRYRUN is "1" or "0".
    const QString document = LineDocument(
        {Tag(QStringLiteral("VENDORID"), orderVendorId), QStringLiteral("<ORDER>"),
         Tag(QStringLiteral("ORDERID"), orderId), Tag(QStringLiteral("TAN"), tan), QStringLiteral("</ORDER>"),
         QStringLiteral("<CUSTOMER>"), Tag(QStringLiteral("CUSTOMERID"), customerId),
         QStringLiteral("</CUSTOMER>"), QStringLiteral("<CONTINGENT>"), QStringLiteral("<TASK/>"),
         Tag(QStringLiteral("DRYRUN"), dryRun ? QStringLiteral("1") : QStringLiteral("0")),
         Tag(QStringLiteral("PRODUCTLINE"), productLine), Tag(QStringLiteral("CONTINGENTID"), contingentId),
         Tag(QStringLiteral("AMOUNT"), amount), Tag(QStringLiteral("VOUCHERCODE"), QString()),
         QStringLiteral("</CONTINGENT>")});
    const QString result =
        sendSSLRequest(QStringLiteral("/order/callContingent.cgi"), QString(), nullptr, nullptr, document);
    // Only a failed transfer throws; the status inside the returned text is left to the caller.
    if (result == ErrorResult)
        throw TNQ4Exception(0);
    return result;
}

void TNQ4Manager::confirmOrder(const QString &tan, const QString &orderId)
{
    const TNQ4ClientInfo c = ClientInfo();
    // COMPLETE is always 1.
    SendStatusRequest(
        QStringLiteral("/order/confirmOrder.cgi"),
        LineDocument({Tag(QStringLiteral("VENDORID"), c.VendorId),
                      Tag(QStringLiteral("CLIENTTYPE"), c.ClientType()), QStringLiteral("<ORDER>"),
                      Tag(QStringLiteral("TAN"), tan), Tag(QStringLiteral("ORDERID"), orderId),
                      Tag(QStringLiteral("COMPLETE"), 1), QStringLiteral("</ORDER>")}));
}

void TNQ4Manager::SendOrderCloseRequest(const QString &path, const QString &tan, const QString &orderId,
                                        const QString &reasonId, const QString &reason)
{
    const TNQ4ClientInfo c = ClientInfo();
    // Shared by cancelOrder and failureOrder, which differ only in the path.
    SendStatusRequest(
        path, LineDocument({Tag(QStringLiteral("VENDORID"), c.VendorId),
                            Tag(QStringLiteral("CLIENTTYPE"), c.ClientType()), QStringLiteral("<ORDER>"),
                            Tag(QStringLiteral("TAN"), tan), Tag(QStringLiteral("ORDERID"), orderId),
                            Tag(QStringLiteral("REASONID"), reasonId), Tag(QStringLiteral("REASON"), reason),
                            QStringLiteral("</ORDER>")}));
}

void TNQ4Manager::cancelOrder(const QString &tan, const QString &orderId, const QString &reasonId,
                              const QString &reason)
{
    SendOrderCloseRequest(QStringLiteral("/order/cancelOrder.cgi"), tan, orderId, reasonId, reason);
}

void TNQ4Manager::failureOrder(const QString &tan, const QString &orderId, const QString &reasonId,
                               const QString &reason)
{
    SendOrderCloseRequest(QStringLiteral("/order/failureOrder.cgi"), tan, orderId, reasonId, reason);
}

void TNQ4Manager::calc(const QString &manifest, const QString &tan, int type, const QString &vendorId,
                       const QString &outputFile)
{
    // Declared first, so the manifest file is removed after the request, whether it succeeds or
    // throws.
    TRequestFiles files;
    THTTPPost form;
    QString document;
    try {
        form.AddField(QStringLiteral("TYPE"), QString::number(type));
        form.AddField(QStringLiteral("ZIPPED"), QStringLiteral("0"));
        // The manifest goes as a UTF-16 file part named ORDERMANIFEST, written owner-only.
        const QString manifestFile = TempFile(QStringLiteral("trans.xml"));
        files.Add(manifestFile);
        if (!WritePrivateFile(manifestFile, Utf16WithBom(manifest)))
            throw std::runtime_error("cannot write the order manifest");
        form.AddFile(QStringLiteral("ORDERMANIFEST"), manifestFile, QStringLiteral("ORDERMANIFEST"));
        form.AddField(QStringLiteral("TAN"), tan);
        document =
            LineDocument({Tag(QStringLiteral("VENDORID"), vendorId), Tag(QStringLiteral("ZIPPED"), 1)});
        form.AddField(QStringLiteral("XML"), document);
    } catch (const std::exception &) {
        throw TNQ4Exception(0);
    }
    // The switch is cleared only after the form is built, so a build failure leaves it as it was.
    // The answer lands in outputFile, and a transfer failure throws TNQ4Exception(1).
    ShowErrorDialog = false;
    if (sendSSLRequest(QStringLiteral("/order/calc.cgi"), outputFile, &form, nullptr, document) ==
        ErrorResult)
        throw TNQ4Exception(1);
}

// --- update and catalogue requests --------------------------------------------------------------

QString TNQ4Manager::getServiceHosts()
{
    const TNQ4ClientInfo c = ClientInfo();
    const QString document = LineDocument({Tag(QStringLiteral("CLIENTTYPE"), c.ClientType())});
    const QString url = JoinUrl(c.DataCenter, QStringLiteral("/updates/getServiceHosts.cgi")) +
                        QStringLiteral("?encoding=plain&vendorid=") + PercentEncode(c.VendorId);
    ShowErrorDialog = false;
    QByteArray answer;
    // A POST with TLS forced for non-loopback hosts; this request shows no error dialog.
    const QString result = sendPlainRequest(url, true, QString(), &answer, true, document);
    if (result == ErrorResult || StatusOf(answer) != 0)
        throw TNQ4Exception(0);
    return result;
}

QString TNQ4Manager::getLIS()
{
    // A status-checked text request; the returned text is the whole answer.
    return SendTextRequest(QStringLiteral("/updates/getLIS.cgi"),
                           LineDocument({Tag(QStringLiteral("CLIENTTYPE"), ClientInfo().ClientType())}));
}

void TNQ4Manager::registerClient(const QString &vendorId)
{
    // A kernel version "5.15.0-91-generic" splits into "5", "15" and "0-91-generic" and becomes
    // "5.15/0". Absent parts come out empty, so "10" gives "10./".
    const QString kernel = QSysInfo::kernelVersion();
    const QStringList parts = kernel.split(QLatin1Char('.'));
    const QString version = parts.value(0) + QLatin1Char('.') +
                            parts.value(1).section(QLatin1Char('-'), 0, 0) + QLatin1Char('/') +
                            parts.value(2).section(QLatin1Char('-'), 0, 0);
    QStringList lines{Tag(QStringLiteral("VENDORID"), vendorId)};
    lines += ClientBlock();
    lines += {QStringLiteral("<OS>"), Tag(QStringLiteral("VERSION"), version),
              Tag(QStringLiteral("INFO"), QSysInfo::prettyProductName()),
              Tag(QStringLiteral("KERNEL"), QSysInfo::kernelType()), QStringLiteral("</OS>")};
    // The answer only tells the service's view; nothing depends on it.
    try {
        // Only TNQ4Exception and its subclasses are swallowed; any other exception still reaches
        // the caller.
        SendStatusRequest(QStringLiteral("/updates/registerClient.cgi"), LineDocument(lines, false));
    } catch (const TNQ4Exception &) {
    }
}

namespace {
QString VendorLine(const QString &vendorId)
{
    return Tag(QStringLiteral("VENDORID"), vendorId);
}
QString ClientTypeLine()
{
    // Reads the client type through the global manager on each call, not through a particular
    // instance.
    return Tag(QStringLiteral("CLIENTTYPE"), NQ4Manager().ClientInfo().ClientType());
}
// Included in line-document requests whose answer is read as a zip archive.
const QString kZipped = QStringLiteral("<ZIPPED>1</ZIPPED>");
} // namespace

void TNQ4Manager::isValidVersion(const QString &vendorId, const QString &version, const QString &protocol,
                                 const QString &outputFile)
{
    // The answer is saved as the file without a status check, and the error dialog stays on.
    SendFileRequest(QStringLiteral("/updates/isValidVersion.cgi"),
                    LineDocument({VendorLine(vendorId), Tag(QStringLiteral("VERSION"), version),
                                  ClientTypeLine(), Tag(QStringLiteral("PROTOCOL"), protocol)}),
                    outputFile);
}

void TNQ4Manager::getClientVersionInfo(const QString &vendorId, const QString &protocol,
                                       const QString &outputFile)
{
    SendFileRequest(
        QStringLiteral("/updates/getClientVersionInfo.cgi"),
        LineDocument({VendorLine(vendorId), ClientTypeLine(), Tag(QStringLiteral("PROTOCOL"), protocol)}),
        outputFile);
}

void TNQ4Manager::getProductListVersion(const QString &vendorId, const QString &pickupId,
                                        const QString &productLine, const QString &outputFile)
{
    // Saved as downloaded, with no status check; PICKUPID and PRODUCTLINE pick which list version
    // is asked for.
    SendFileRequest(QStringLiteral("/updates/getProductListVersion.cgi"),
                    LineDocument({VendorLine(vendorId), Tag(QStringLiteral("PICKUPID"), pickupId),
                                  Tag(QStringLiteral("PRODUCTLINE"), productLine), ClientTypeLine()}),
                    outputFile);
}

void TNQ4Manager::getProducts(const QString &vendorId, const QString &pickupId, const QString &productLine,
                              const QString &outputFile)
{
    // The fingerprint of the downloaded list; the update service compares it before an order.
    const QString name = Md5Hex(ToCp1252(outputFile));
    try {
        SendFileRequest(QStringLiteral("/updates/getProducts.cgi"),
                        LineDocument({VendorLine(vendorId), Tag(QStringLiteral("PICKUPID"), pickupId),
                                      Tag(QStringLiteral("PRODUCTLINE"), productLine), ClientTypeLine()}),
                        outputFile);
        // On success the file's own MD5 is stored. Any failure, including one while hashing,
        // stores "-1" and rethrows.
        RecordFingerprint(name, FileMd5(outputFile));
    } catch (...) {
        RecordFingerprint(name, QStringLiteral("-1"));
        throw;
    }
}

void TNQ4Manager::RecordFingerprint(const QString &name, const QString &value)
{
    // Stored in the MD5 section under name, and the registry is flushed after each write.
    Registry().WriteString(QStringLiteral("MD5"), name, value);
    Registry().Flush();
}

void TNQ4Manager::getPickupListVersion(const QString &vendorId, const QString &outputFile)
{
    SendFileRequest(QStringLiteral("/updates/getPickupListVersion.cgi"),
                    LineDocument({VendorLine(vendorId), ClientTypeLine()}), outputFile);
}

void TNQ4Manager::getPickups(const QString &vendorId, const QString &outputFile)
{
    // No password is used. The entry is not status-checked, only rejected when empty, which is
    // what a failed download or unpacking leaves.
    const QByteArray entry =
        SendZippedRequest(QStringLiteral("/updates/getPickups.cgi"),
                          LineDocument({VendorLine(vendorId), ClientTypeLine(), kZipped}), ZipLock::None);
    if (entry.isEmpty())
        throw TNQ4Exception(0);
    SaveFileAtomically(outputFile, entry);
}

QString TNQ4Manager::getFEEs(const QString &vendorId, const QString &outputFile)
{
    const QByteArray entry = SendZippedRequest(QStringLiteral("/updates/getFEEs.cgi"),
                                               LineDocument({VendorLine(vendorId), kZipped}), ZipLock::VendorId, true);
    if (StatusOf(entry) != 0)
        throw TNQ4Exception(0);
    if (!outputFile.isEmpty())
        SaveFileAtomically(outputFile, entry);
    return AnswerText(entry);
}

void TNQ4Manager::getLanguages(const QString &vendorId, const QString &outputFile)
{
    SendFileRequest(QStringLiteral("/updates/getLanguages.cgi"),
                    LineDocument({VendorLine(vendorId), ClientTypeLine()}), outputFile);
}

void TNQ4Manager::getLangDef(const QString &ownerId, const QString &vendorId, const QString &language,
                             const QString &outputFile)
{
    // OWNERID comes first in the document; this download shows no error dialog.
    SendFileRequest(QStringLiteral("/updates/getLangDef.cgi"),
                    LineDocument({Tag(QStringLiteral("OWNERID"), ownerId), VendorLine(vendorId),
                                  ClientTypeLine(), Tag(QStringLiteral("LANG"), language)}),
                    outputFile, true);
}

void TNQ4Manager::getLocaleInf(const QString &vendorId, const QString &outputFile)
{
    SendFileRequest(QStringLiteral("/updates/getLocaleInf.cgi"),
                    LineDocument({VendorLine(vendorId), ClientTypeLine()}), outputFile, true);
}

void TNQ4Manager::getTermsAndConditions(const QString &vendorId, const QString &language,
                                        const QString &outputFile)
{
    SendFileRequest(
        QStringLiteral("/updates/getTermsAndConditions.cgi"),
        LineDocument({VendorLine(vendorId), ClientTypeLine(), Tag(QStringLiteral("LANG"), language)}),
        outputFile, true);
}

void TNQ4Manager::getTextTemplate(const QString &vendorId, const QString &language, int deliveryId,
                                  int typeId, const QString &outputFile)
{
    // DELIVERYID and TYPEID use the numeric Tag overload.
    SendFileRequest(
        QStringLiteral("/updates/getTextTemplate.cgi"),
        LineDocument({VendorLine(vendorId), ClientTypeLine(), Tag(QStringLiteral("LANG"), language),
                      Tag(QStringLiteral("DELIVERYID"), deliveryId), Tag(QStringLiteral("TYPEID"), typeId)}),
        outputFile);
}

void TNQ4Manager::getDealerLogo(const QString &vendorId, int logoType, const QString &outputFile)
{
    SendFileRequest(
        QStringLiteral("/updates/getDealerLogo.cgi"),
        LineDocument({VendorLine(vendorId), Tag(QStringLiteral("LOGOTYPE"), logoType), ClientTypeLine()}),
        outputFile, true);
}

void TNQ4Manager::getAdditionalFiles(const QString &vendorId, int id, const QString &outputFile)
{
    // The file id sits inside a FILE element; this download shows no error dialog and no
    // CLIENTTYPE line is sent.
    SendFileRequest(
        QStringLiteral("/updates/getAdditionalFiles.cgi"),
        LineDocument({VendorLine(vendorId),
                      QStringLiteral("<FILE>") + Tag(QStringLiteral("ID"), id) + QStringLiteral("</FILE>")}),
        outputFile, true);
}

void TNQ4Manager::getAvailCountries(const QString &vendorId, const QString &outputFile)
{
    const QByteArray entry = SendZippedRequest(QStringLiteral("/updates/getAvailCountries.cgi"),
                                               LineDocument({VendorLine(vendorId), kZipped}), ZipLock::VendorId);
    if (StatusOf(entry) != 0)
        throw TNQ4Exception(0);
    // Saved re-encoded as UTF-16 with a byte-order mark, whatever encoding the service used.
    SaveFileAtomically(outputFile, Utf16WithBom(AnswerText(entry)));
}

void TNQ4Manager::SendFileStatusRequest(const QString &path, const QString &document,
                                        const QString &outputFile, int unavailableStatus)
{
    // Downloaded beside the kept file and moved over it only when the status is 0.
    TRequestFiles files;
    // outputFile.part is the download target, and it is removed afterwards whatever happens.
    const QString part = outputFile + QStringLiteral(".part");
    files.Add(part);
    SendFileRequest(path, document, part);
    const int status = StatusOfFile(part);
    // An unavailableStatus of 0 turns this case off. getPaymentCountries passes 666, so that
    // status throws EServiceTemporaryUnavailableException instead of a TNQ4Exception.
    if (unavailableStatus != 0 && status == unavailableStatus)
        throw EServiceTemporaryUnavailableException();
    if (status != 0) {
        QFile answer(part);
        // The part file is read again so that ThrowForStatus can attach the server's message.
        ThrowForStatus(answer.open(QIODevice::ReadOnly) ? answer.readAll() : QByteArray());
        throw TNQ4Exception(0);
    }
    QFile in(part);
    if (!in.open(QIODevice::ReadOnly))
        throw TNQ4Exception(0);
    // The kept file is replaced only after the status was 0.
    SaveFileAtomically(outputFile, in.readAll());
}

void TNQ4Manager::getPaymentCountries(const QString &vendorId, const QString &outputFile)
{
    SendFileStatusRequest(QStringLiteral("/updates/getPaymentCountries.cgi"),
                          LineDocument({VendorLine(vendorId), ClientTypeLine()}), outputFile, 666);
}

void TNQ4Manager::getDeliveryCountries(const QString &vendorId, const QString &sourceLand,
                                       const QString &outputFile)
{
    SendFileStatusRequest(
        QStringLiteral("/updates/getDeliveryCountries.cgi"),
        LineDocument({VendorLine(vendorId), ClientTypeLine(), Tag(QStringLiteral("SRCLAND"), sourceLand)}),
        outputFile, 0);
}

QString TNQ4Manager::getDeliveryMethods(const QString &vendorId, const QString &sourceLand,
                                        const QString &destinationLand, double productTotal,
                                        const QString &orderWeight)
{
    // PRODUCTTOTAL uses three decimals: 12.5 becomes "12.500".
    return SendTextRequest(
        QStringLiteral("/updates/getDeliveryMethods.cgi"),
        LineDocument({VendorLine(vendorId), ClientTypeLine(), Tag(QStringLiteral("SRCLAND"), sourceLand),
                      Tag(QStringLiteral("DESTLAND"), destinationLand),
                      Tag(QStringLiteral("PRODUCTTOTAL"), QString::asprintf("%.3f", productTotal)),
                      Tag(QStringLiteral("ORDERWEIGHT"), orderWeight)}));
}

QString TNQ4Manager::getPaymentMethods(const QString &vendorId, const QString &sourceLand,
                                       const QString &destinationLand, const QString &deliveryMethod)
{
    return SendTextRequest(
        QStringLiteral("/updates/getPaymentMethods.cgi"),
        LineDocument({VendorLine(vendorId), ClientTypeLine(), Tag(QStringLiteral("SRCLAND"), sourceLand),
                      Tag(QStringLiteral("DESTLAND"), destinationLand),
                      Tag(QStringLiteral("DELIVERYMETHOD"), deliveryMethod)}));
}

QString TNQ4Manager::getProductlines(const QString &vendorId, const QString &customerId,
                                     const QString &pickupId, const QString &voucherCode)
{
    return SendTextRequest(
        QStringLiteral("/updates/getProductlines.cgi"),
        LineDocument({VendorLine(vendorId), ClientTypeLine(), Tag(QStringLiteral("CUSTOMERID"), customerId),
                      Tag(QStringLiteral("PICKUPID"), pickupId),
                      Tag(QStringLiteral("VOUCHERCODE"), voucherCode)}));
}

QString TNQ4Manager::ZippedText(const QString &path, const QString &document)
{
    // Every ZippedText and ZippedFile request is locked with the configured vendor id and needs
    // status 0.
    const QByteArray entry = SendZippedRequest(path, document, ZipLock::VendorId);
    if (StatusOf(entry) != 0)
        throw TNQ4Exception(0);
    return AnswerText(entry);
}

void TNQ4Manager::ZippedFile(const QString &path, const QString &document, const QString &outputFile)
{
    const QByteArray entry = SendZippedRequest(path, document, ZipLock::VendorId);
    if (StatusOf(entry) != 0)
        throw TNQ4Exception(0);
    SaveFileAtomically(outputFile, entry);
}

QString TNQ4Manager::getAvailableCountriesOfStorefronts(const QString &vendorId)
{
    return ZippedText(QStringLiteral("/updates/getAvailableCountriesOfStorefronts.cgi"),
                      LineDocument({VendorLine(vendorId), kZipped}));
}

QString TNQ4Manager::getStorefronts(const QString &vendorId, const QString &landId, const QString &zip,
                                    const QString &city, const QString &sendTo)
{
    // kZipped leads the lines here. The customer's location goes in CUSTOMER and the send-to value
    // in ORDER.
    return ZippedText(QStringLiteral("/updates/getStorefronts.cgi"),
                      LineDocument({kZipped, VendorLine(vendorId), QStringLiteral("<CUSTOMER>"),
                                    Tag(QStringLiteral("LANDID"), landId), Tag(QStringLiteral("ZIP"), zip),
                                    Tag(QStringLiteral("CITY"), city), QStringLiteral("</CUSTOMER>"),
                                    QStringLiteral("<ORDER>") + Tag(QStringLiteral("SENDTO"), sendTo) +
                                        QStringLiteral("</ORDER>")}));
}

QString TNQ4Manager::getStorefrontInfos(const QString &vendorId, const QString &pickupId,
                                        const QString &outputFile)
{
    // Without outputFile the answer goes to sfi.xml in the net data folder; the path actually used
    // is returned.
    const QString target = outputFile.isEmpty()
                               ? Paths().DataFile(QStringLiteral("net"), QStringLiteral("sfi.xml"))
                               : outputFile;
    ZippedFile(QStringLiteral("/updates/getStorefrontInfos.cgi"),
               LineDocument({kZipped, VendorLine(vendorId), QStringLiteral("<PICKUP>"),
                             Tag(QStringLiteral("ID"), pickupId), QStringLiteral("</PICKUP>")}),
               target);
    return target;
}

void TNQ4Manager::getStorefrontSettings(const QString &vendorId, const QString &outputFile)
{
    ZippedFile(QStringLiteral("/updates/getStorefrontSettings.cgi"),
               LineDocument({kZipped, VendorLine(vendorId)}), outputFile);
}

void TNQ4Manager::getLayoutList(const QString &vendorId, const QString &outputFile)
{
    ZippedFile(QStringLiteral("/updates/getLayoutList.cgi"), LineDocument({kZipped, VendorLine(vendorId)}),
               outputFile);
}

void TNQ4Manager::getLayout(const QString &vendorId, const QString &requestList, const QString &outputFile)
{
    // A plain download saved as is, with no status check.
    SendFileRequest(QStringLiteral("/updates/getLayout.cgi"),
                    LineDocument({VendorLine(vendorId), Tag(QStringLiteral("REQUESTLIST"), requestList)}),
                    outputFile);
}

QString TNQ4Manager::decryptFTVoucher(const QString &vendorId, const QString &customerId, const QString &pin,
                                      const QString &orderVendorId, const QString &voucherCode)
{
    QString document;
    try {
        TNodeRequest request;
        request.Data->AddChild(QStringLiteral("VENDORID"), vendorId);
        // ZIPPED is set as a node here because this request is built as a tree, not from kZipped.
        request.Data->AddChild(QStringLiteral("ZIPPED"), QStringLiteral("1"));
        TPXmlNode *customer = request.Data->AddChild(QStringLiteral("CUSTOMER"));
        customer->AddChild(QStringLiteral("ID"), customerId);
        customer->AddChild(QStringLiteral("PIN"), pin);
        request.Data->AddChild(QStringLiteral("ORDER"))->AddChild(QStringLiteral("VENDORID"), orderVendorId);
        request.Data->AddChild(QStringLiteral("VOUCHER"))->AddChild(QStringLiteral("ID"), voucherCode);
        document = NodeDocument(request.Document);
    } catch (const std::exception &) {
        throw TNQ4Exception(0);
    }
    const QByteArray entry =
        SendZippedRequest(QStringLiteral("/order/decryptFTVoucher.cgi"), document, ZipLock::VendorId);
    if (StatusOf(entry) != 0)
        throw TNQ4Exception(0);
    // The unpacked answer is written owner-only to vi.xml and its path is returned. The file is
    // not registered with TRequestFiles, so it stays after this returns.
    const QString target = TempFile(QStringLiteral("vi.xml"));
    if (!WritePrivateFile(target, entry))
        throw TNQ4Exception(0);
    return target;
}
