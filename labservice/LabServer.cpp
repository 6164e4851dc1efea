/*
 * Runs the order service's HTTP(S) front end: the constructor prepares the data folder, database,
 * fault rules, TLS and the routes, then Bind and Run serve requests until Stop. Each POST goes
 * Begin, ReadForm (streaming the multipart body through FormCollector), then Dispatch or
 * HandleUpload, and ends in Finish, which records the exchange and writes the response. Each GET
 * goes Begin, then a handler, then Finish. Fault rules, taken per path in Begin, can delay,
 * replace the answer, cut the connection mid-body or end the process at a named point. Record
 * writes a masked, size-capped row per exchange, and PruneRecord keeps the table within its age
 * and byte limits.
 */
#include "LabServer.h"

#include "LabFront.h"
#include "LabLog.h"
#include "LabText.h"

#include <httplib.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;

namespace labd {

// Returns the first part with the given name, or nullptr when none matches. The pointer points
// into `parts`, so it stays valid only while that vector is not changed.
const ReceivedPart *Exchange::Part(const std::string &name) const
{
    for (const auto &p : parts)
        if (p.header.name == name)
            return &p;
    return nullptr;
}

namespace {

// The record keeps the start of what arrived; size and MD5 describe the whole.
constexpr size_t kRecordValueBytes = 4096;
// Cap on the stored copy of the received XML document; larger documents are recorded by their
// UTF-8 prefix only.
constexpr size_t kRecordDocumentBytes = 256 * 1024;
// Cap on a recorded text answer; binary answers are recorded as a size and content type instead.
constexpr size_t kRecordAnswerBytes = 256 * 1024;
// Used twice: Refuse cuts an outgoing reason to this length plus "...", and Record cuts it again
// before storing.
constexpr size_t kReasonBytes = 1024;

// Forms whose fields hold more are handled one at a time.
constexpr int64_t kLargeFormBytes = 256 * 1024;

// An upload carries four parts; all but the picture are a few hundred bytes.
constexpr size_t kUploadParts = 4;
// Per-part cap for in-memory upload fields. ReadForm uses the smaller of this and maxXmlBytes, so
// an upload's text fields can never exceed the XML limit.
constexpr int64_t kUploadFieldBytes = 64 * 1024;

// Collects the parts of one form: pictures stream to a temporary file, the rest stays in memory, each
// part within `maxPart` and all of them together within `maxMemory`.
class FormCollector : public PartSink
{
public:
    // `maxParts` bounds the number of parts, `maxPart` bounds each in-memory part, and `maxMemory`
    // bounds the sum of all in-memory parts. File parts written to disk are bounded only by the
    // body limit ReadForm enforces.
    FormCollector(Exchange &ex, fs::path tmpDir, int64_t maxPart, int64_t maxMemory, size_t maxParts)
        : m_maxParts(maxParts), m_ex(ex), m_tmpDir(std::move(tmpDir)), m_maxPart(maxPart),
          m_maxMemory(maxMemory)
    {}
    // Closes a temporary file left open when parsing stopped inside a file part. The file itself
    // stays listed in `parts` and is removed later by Finish.
    ~FormCollector() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Opens a new ReceivedPart. Every part gets a fresh MD5 stream. Only file parts whose name
    // starts with "uploadfile_" go to disk; any other file part is held in memory like a text
    // field.
    bool BeginPart(const PartHeader &header, std::string &error) override
    {
        // Checked before appending, so with a limit of 4 the fifth part is refused and `parts`
        // never holds more than the limit.
        if (m_ex.parts.size() >= m_maxParts) {
            error = "more than " + std::to_string(m_maxParts) + " parts";
            return false;
        }
        // The parser feeds data and end events to the last element, so the part must be appended
        // before any of its data arrives.
        m_ex.parts.push_back(ReceivedPart{header, 0, {}, {}, {}});
        m_md5 = std::make_unique<Md5Stream>();
        if (header.isFile && header.name.rfind("uploadfile_", 0) == 0) {
            std::string pattern = (m_tmpDir / "upload-XXXXXX").string();
            // mkstemp rewrites the XXXXXX in `pattern` in place, so after success the string holds
            // the real file name stored on the part.
            m_fd = ::mkstemp(pattern.data());
            if (m_fd < 0) {
                error = "cannot create a temporary file";
                return false;
            }
            m_ex.parts.back().file = pattern;
        }
        return true;
    }

    // Hashes and counts every byte. File bytes are buffered for disk and skip the memory limits;
    // in-memory bytes are checked against both limits before they are kept.
    bool PartData(const char *data, size_t size, std::string &error) override
    {
        ReceivedPart &part = m_ex.parts.back();
        // The digest and size cover the whole part, including a part that is later refused, so the
        // record describes what actually arrived.
        m_md5->Add(data, size);
        part.size += int64_t(size);
        if (m_fd >= 0) {
            // The body arrives in small pieces; writing them in larger blocks saves system calls.
            m_pending.append(data, size);
            if (m_pending.size() >= kWriteBlock && !FlushPending()) {
                error = "cannot write the received file";
                return false;
            }
            return true;
        }
        // Counted before the checks, so the chunk that crosses a limit is what trips it and is not
        // appended.
        m_inMemory += int64_t(size);
        // For example, with a 65536-byte limit, chunks of 40000 and 30000 bytes give 70000 and
        // refuse the part. `m_tooLarge` lets ReadForm answer 413 instead of "malformed".
        if (part.size > m_maxPart) {
            m_tooLarge = true;
            error = "part \"" + part.header.name + "\" is larger than " + std::to_string(m_maxPart) + " bytes";
            return false;
        }
        if (m_inMemory > m_maxMemory) {
            m_tooLarge = true;
            error = "the form's fields are larger than " + std::to_string(m_maxMemory) + " bytes together";
            return false;
        }
        part.value.append(data, size);
        return true;
    }

    // Finishes the MD5 for the part. For a disk part it flushes, syncs and closes the file, so a
    // completed file part is fully on disk before the handler reads it.
    bool EndPart(std::string &error) override
    {
        ReceivedPart &part = m_ex.parts.back();
        part.md5 = m_md5->HexDigest();
        if (m_fd >= 0) {
            // The close is attempted even when flush or sync failed, so the descriptor is never
            // leaked. The combined result decides the error.
            bool ok = FlushPending() && ::fsync(m_fd) == 0;
            ok = ::close(m_fd) == 0 && ok;
            // Resetting to -1 makes the next part go to memory unless BeginPart opens a new file
            // for it.
            m_fd = -1;
            if (!ok) {
                error = "cannot write the received file";
                return false;
            }
        }
        return true;
    }

    // True only when a memory limit, not a syntax error, stopped the parser. ReadForm uses it to
    // choose between code 106 with HTTP 413 and code 101.
    bool TooLarge() const { return m_tooLarge; }

private:
    // Writes the buffer completely, looping over partial writes. Any write returning zero or less
    // counts as failure, and the buffer is then left as it was.
    bool FlushPending()
    {
        size_t done = 0;
        while (done < m_pending.size()) {
            ssize_t n = ::write(m_fd, m_pending.data() + done, m_pending.size() - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        m_pending.clear();
        return true;
    }

    // Data for a disk part is written once at least 1 MiB is buffered. The rest is written by
    // EndPart.
    static constexpr size_t kWriteBlock = 1 << 20;
    std::string m_pending;
    size_t m_maxParts;
    // Set by PartData when a memory limit is crossed and never cleared; one collector serves one
    // request.
    bool m_tooLarge = false;
    Exchange &m_ex;
    fs::path m_tmpDir;
    int64_t m_maxPart, m_maxMemory;
    // Sum of the in-memory bytes across all parts of the form, compared with `m_maxMemory`.
    int64_t m_inMemory = 0;
    std::unique_ptr<Md5Stream> m_md5;
    // Open descriptor of the current part's temporary file, or -1 while the current part is held
    // in memory.
    int m_fd = -1;
};

bool IsLoopback(const std::string &addr)
{
    return addr == "127.0.0.1" || addr == "::1" || addr.rfind("127.", 0) == 0 ||
           addr.rfind("::ffff:127.", 0) == 0;
}

// Cuts the connection a request arrived on, so that the client sees it break mid-body.
void DropConnection(const httplib::Request &req)
{
    // Over TLS the socket comes from the SSL object. For plain HTTP the request carries no
    // descriptor, so open descriptors of the process are searched for the connected socket whose
    // two ports match the request.
    int fd = -1;
    if (req.ssl) {
        fd = SSL_get_fd(req.ssl);
    } else if (DIR *dir = ::opendir("/proc/self/fd")) {
        // Entries "." and ".." give 0 under atoi and are skipped with the standard streams by the
        // `candidate <= 2` test.
        while (dirent *e = ::readdir(dir)) {
            int candidate = std::atoi(e->d_name);
            sockaddr_storage peer{}, local{};
            socklen_t pl = sizeof peer, ll = sizeof local;
            // getpeername fails on files, pipes and listening sockets, so only connected sockets
            // reach the port comparison.
            if (candidate <= 2 || ::getpeername(candidate, reinterpret_cast<sockaddr *>(&peer), &pl) != 0 ||
                ::getsockname(candidate, reinterpret_cast<sockaddr *>(&local), &ll) != 0)
                continue;
            // Reads the port from either address family. Families other than AF_INET are read as
            // IPv6.
            auto port = [](const sockaddr_storage &a) {
                return a.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port)
                                              : ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port);
            };
            // Both ports must match, because a local port alone is shared by every connection to
            // the listener.
            if (port(peer) == req.remote_port && port(local) == req.local_port) {
                fd = candidate;
                break;
            }
        }
        ::closedir(dir);
    }
    // shutdown rather than close, so the descriptor number stays owned by the HTTP library while
    // both directions of the connection end.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// Decodes standard base64 and stops at the first character outside the alphabet, so "=" padding,
// whitespace and URL-safe characters end the output. For example, "dTpw" gives 29, 19, 41, 48,
// that is 24 bits, which decode to "u:p".
std::string Base64Decode(const std::string &in)
{
    static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // `bits` counts how many decoded bits are pending beyond the next output byte. It starts at
    // -8, so a byte is emitted once eight bits have gathered.
    int val = 0, bits = -8;
    for (char c : in) {
        auto pos = chars.find(c);
        if (pos == std::string::npos)
            break;
        val = (val << 6) + int(pos);
        bits += 6;
        if (bits >= 0) {
            out += char((val >> bits) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

// Reads and drops the body of a request refused before reading, so that the client can finish sending
// and read the answer; a body above `limit` is cut off instead (the answer then closes the connection).
bool DrainBody(const httplib::ContentReader &reader, int64_t limit)
{
    // Returns false once more than `limit` bytes were seen, which stops the reader. Callers treat
    // that as a reason to close the connection.
    int64_t total = 0;
    return reader([&total, limit](const char *, size_t size) {
        total += int64_t(size);
        return total <= limit;
    });
}

// Compares equal-length strings without stopping at the first difference, by OR-ing the XOR of
// every byte pair. Only the length decides early.
bool ConstantTimeEquals(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// Order matters here: the folders must exist before the database opens in them, leftover temporary
// uploads are removed before any request can create new ones, and the record is pruned before
// serving so its byte count starts from the database.
LabServer::LabServer(LabSettings settings) : m_settings(std::move(settings))
{
    // Stored paths are absolute whatever folder the service was started in.
    m_settings.dataDir = fs::absolute(m_settings.dataDir).lexically_normal();
    // The tmp folder must be inside the data folder so that FormCollector's temporary files live
    // on the store's file system.
    fs::create_directories(m_settings.dataDir / "tmp");
    fs::create_directories(m_settings.dataDir / "pictures");
    // The store holds customers' addresses and pictures: for this user only, also when an older version
    // left it open to others.
    fs::permissions(m_settings.dataDir, fs::perms::owner_all, fs::perm_options::replace);
    // Temporary files of uploads that never completed belong to no order.
    for (const auto &entry : fs::directory_iterator(m_settings.dataDir / "tmp"))
        fs::remove_all(entry.path());
    // LabDb opens its database inside the data folder, which already exists with owner-only rights
    // by this point.
    m_db = std::make_unique<LabDb>(m_settings.dataDir);
    CreateVoucherTables();
    // The WAL and SHM files may not exist yet, so errors are collected in `ec` and ignored rather
    // than thrown.
    for (const char *name : {"orders.db", "orders.db-wal", "orders.db-shm"}) {
        std::error_code ec;
        fs::permissions(m_settings.dataDir / name, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
    }
    PruneRecord();
    // A faults file that is named but unreadable or invalid stops start-up with an exception,
    // rather than serving without its rules.
    if (!m_settings.faultsFile.empty()) {
        auto text = ReadWholeFile(m_settings.faultsFile);
        std::string error;
        if (!text)
            throw std::runtime_error("cannot read the fault rules " + m_settings.faultsFile.string());
        if (!m_faults.Add(*text, error))
            throw std::runtime_error(m_settings.faultsFile.string() + ": " + error);
    }
    SSL_CTX *tls = nullptr;
    // With plain HTTP `tls` stays null, and LabFront receives null.
    if (!m_settings.plainHttp) {
        tls = SSL_CTX_new(TLS_server_method());
        if (!tls || SSL_CTX_use_certificate_chain_file(tls, m_settings.tlsCert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls, m_settings.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(tls) != 1) {
            SSL_CTX_free(tls);
            throw std::runtime_error("cannot load the TLS certificate " + m_settings.tlsCert.string() +
                                     " or key " + m_settings.tlsKey.string());
        }
        // Connections below TLS 1.2 are refused during the handshake.
        SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
        // Renegotiation started by a client only costs the server work.
        SSL_CTX_set_options(tls, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    }
    FrontLimits limits;
    limits.maxHeaders = size_t(m_settings.maxHeaders);
    limits.maxHeadBytes = size_t(m_settings.maxHeadBytes);
    limits.requestTimeout = m_settings.requestTimeout;
    limits.minRate = m_settings.minRate;
    limits.handshakeTimeout = m_settings.tlsHandshakeTimeout;
    limits.keepAliveTimeout = m_settings.keepAliveTimeout;
    limits.maxConnections = size_t(m_settings.maxConnections);
    limits.maxWorkers = size_t(m_settings.maxWorkers);
    // The front end's length cap must admit the larger of the two body limits. ReadForm then
    // applies the limit that fits the request.
    limits.maxContentLength = std::max(m_settings.maxUploadBytes, m_settings.maxRequestBytes);
    m_http = std::make_unique<LabFront>(limits, tls);
    // Called for requests the front end refuses before any handler runs. They are recorded like
    // other exchanges, with code 106 for HTTP 413 and code 101 otherwise, and the refusal document
    // becomes the body of the answer.
    m_http->onRefused = [this](const FrontRefusal &refusal) {
        Exchange ex;
        ex.method = refusal.method;
        ex.path = refusal.target.substr(0, refusal.target.find('?'));
        if (refusal.target.find('?') != std::string::npos)
            ex.query = refusal.target.substr(refusal.target.find('?') + 1);
        ex.remote = refusal.remote;
        Refuse(ex, refusal.httpStatus == 413 ? 106 : 101, refusal.reason, refusal.httpStatus);
        // A failed record must not stop the refusal from being sent, so the error is only logged.
        try {
            Record(ex);
        } catch (const std::exception &e) {
            LogLine(LogLevel::Warning, std::string("cannot record a request: ") + e.what());
        }
        return ex.answer;
    };
    // Socket read and write timeouts of 30 seconds apply on top of the front end's own limits.
    m_http->set_read_timeout(30);
    m_http->set_write_timeout(30);
    m_http->set_keep_alive_timeout(m_settings.keepAliveTimeout);
    m_http->set_keep_alive_max_count(limits.maxRequestsPerConnection);
    // The payload cap is the upload limit. Non-upload requests are cut at their own smaller limit
    // inside ReadForm.
    m_http->set_payload_max_length(size_t(m_settings.maxUploadBytes));

    // httplib parses multipart bodies itself, leniently and in memory; this service reads the raw body
    // with its own strict, streaming reader, so the form's content type is set aside before routing.
    m_http->set_pre_routing_handler([](const httplib::Request &req, httplib::Response &) {
        // The request is const in this callback, but the routing that follows reads the headers,
        // so they are rewritten in place.
        auto &r = const_cast<httplib::Request &>(req);
        auto ct = r.get_header_value("Content-Type");
        r.headers.erase("Content-Type");
        // Any X-Labd-Content-Type sent by the client is dropped, so the header that ReadForm reads
        // always holds the original Content-Type (empty when none was sent).
        r.headers.erase("X-Labd-Content-Type");
        r.headers.emplace("Content-Type", "application/octet-stream");
        r.headers.emplace("X-Labd-Content-Type", ct);
        // Unhandled lets routing go on to the Post and Get handlers below.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every POST path takes the content-reader form, so bodies reach ReadForm unread. The admin
    // path is split off inside HandlePost.
    m_http->Post(R"(.*)", [this](const httplib::Request &req, httplib::Response &res,
                                 const httplib::ContentReader &reader) { HandlePost(req, res, reader); });
    m_http->Get(R"(.*)",
                [this](const httplib::Request &req, httplib::Response &res) { HandleGet(req, res); });
    // Only the admin path accepts DELETE. GET and POST reach HandleAdmin through HandleGet and
    // HandlePost.
    m_http->Delete(R"(/admin/faults)", [this](const httplib::Request &req, httplib::Response &res) {
        HandleAdmin(req, res, {});
    });
    // The logger runs after the response has been written. It serves as the hook for fault rules
    // that end the process once a request is answered. Entries are keyed by the request's address,
    // inserted by Finish.
    m_http->set_logger([this](const httplib::Request &req, const httplib::Response &) {
        bool exitNow = false;
        {
            std::lock_guard lock(m_exitMutex);
            exitNow = m_exitAfterAnswer.erase(&req) > 0;
        }
        // _exit skips destructors and atexit handlers, so buffered stdio output is flushed first.
        if (exitNow) {
            std::fflush(nullptr);
            ::_exit(kFaultExitCode);
        }
    });
    // An exception that escapes a handler becomes HTTP 500 with a status document carrying the
    // exception's message. Non-standard exceptions are reported as "internal error".
    m_http->set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
            std::string what = "internal error";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception &e) {
                what = e.what();
            } catch (...) {
            }
            LogLine(LogLevel::Error, what);
            res.status = 500;
            res.set_content(StatusDocument(500, what), "text/xml; charset=UTF-8");
        });
}

LabServer::~LabServer() = default;

// A listen port of 0 lets the system choose one. The chosen port is stored in `m_port` for SelfUrl
// and, when configured, written to the port file.
int LabServer::Bind()
{
    if (m_settings.listenPort == 0) {
        m_port = m_http->bind_to_any_port(m_settings.listenHost);
        if (m_port <= 0)
            throw std::runtime_error("cannot listen on " + m_settings.listenHost);
    } else {
        if (!m_http->bind_to_port(m_settings.listenHost, m_settings.listenPort))
            throw std::runtime_error("cannot listen on " + m_settings.listenHost + ":" +
                                     std::to_string(m_settings.listenPort));
        m_port = m_settings.listenPort;
    }
    // Written atomically, with a trailing newline, so a process waiting for the file never reads a
    // partial number.
    if (!m_settings.portFile.empty() && !WriteFileAtomic(m_settings.portFile, std::to_string(m_port) + "\n"))
        throw std::runtime_error("cannot write the port file " + m_settings.portFile.string());
    return m_port;
}

void LabServer::Run()
{
    // Blocks serving requests until Stop makes the listener return. Bind must have been called
    // first.
    m_http->listen_after_bind();
    m_http->Shutdown();
}

// Only ends the listening loop. Run then shuts the server down after listen_after_bind returns.
void LabServer::Stop()
{
    m_http->StopListening();
}

std::string LabServer::SelfUrl() const
{
    std::string host = m_settings.publicHost;
    if (host.empty())
        host = (m_settings.listenHost == "0.0.0.0" || m_settings.listenHost == "::") ? "127.0.0.1"
                                                                                     : m_settings.listenHost;
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    return std::string(m_settings.plainHttp ? "http" : "https") + "://" + host + ":" +
           std::to_string(m_port) + "/";
}

// Builds the XML status reply: CODE always, MESSAGE only when non-empty and escaped. `inner` is
// inserted unescaped after STATUS, so callers must pass well-formed XML.
std::string LabServer::StatusDocument(int64_t code, const std::string &message, const std::string &inner)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATA>\r\n<STATUS><CODE>" +
                      std::to_string(code) + "</CODE>";
    if (!message.empty())
        doc += "<MESSAGE>" + XmlEscape(message) + "</MESSAGE>";
    doc += "</STATUS>\r\n" + inner + "</DATA>\r\n";
    return doc;
}

// Turns the exchange into a refusal. The service's own code, the shortened reason, the HTTP status
// and an XML status document replace any answer built so far.
void LabServer::Refuse(Exchange &ex, int64_t code, const std::string &reason, int httpStatus)
{
    ex.status = code;
    // A reason may quote what arrived (an element name, a content type): only its start.
    ex.reason = reason.size() > kReasonBytes ? Utf8Prefix(reason, kReasonBytes) + "..." : reason;
    ex.httpStatus = httpStatus;
    // Built from the shortened reason, so the answer never carries more of a quoted value than the
    // record does.
    ex.answer = StatusDocument(code, ex.reason);
    ex.contentType = "text/xml; charset=UTF-8";
    ex.binaryAnswer = false;
}

// Reads and parses the multipart body into `ex.parts`, returning true only for a complete,
// well-formed form within the limits. On false, `ex` already holds the refusal, and
// `closeConnection` is set whenever unread or partial body data may remain on the connection.
bool LabServer::ReadForm(const httplib::Request &req, const httplib::ContentReader &reader, Exchange &ex,
                         bool isUpload, int64_t dropAfter)
{
    // Uploads carry a picture, so they get the larger body limit. All other forms get the request
    // limit.
    const int64_t limit = isUpload ? m_settings.maxUploadBytes : m_settings.maxRequestBytes;
    std::string ct = req.get_header_value("X-Labd-Content-Type");
    // Only the exact content type the client sends, with its fixed boundary, is accepted. Anything
    // else is drained so the client can read the refusal.
    if (ct != kClientContentType) {
        // Drained against the request limit even for uploads, so a refused upload with a large
        // picture ends with the connection closed.
        ex.closeConnection = !DrainBody(reader, m_settings.maxRequestBytes);
        if (ct.rfind("multipart/form-data", 0) == 0)
            Refuse(ex, 101, "the form's boundary is not the client's: " + ct);
        else
            Refuse(ex, 101, "not a multipart form: \"" + ct + "\"");
        return false;
    }
    // A declared length above the limit, or one that does not parse, is refused before any body
    // byte is read.
    if (req.has_header("Content-Length")) {
        int64_t announced = 0;
        if (!ParseInt64(req.get_header_value("Content-Length"), announced) || announced > limit) {
            ex.closeConnection = true;
            Refuse(ex, 106, "request body larger than " + std::to_string(limit) + " bytes", 413);
            return false;
        }
    }
    // For an upload, at most 4 parts and in-memory fields of at most min(64 KiB, maxXmlBytes)
    // bytes. Other forms allow 32 parts, each up to maxXmlBytes.
    FormCollector sink(ex, m_settings.dataDir / "tmp",
                       isUpload ? std::min(kUploadFieldBytes, m_settings.maxXmlBytes) : m_settings.maxXmlBytes,
                       m_settings.maxXmlBytes, isUpload ? kUploadParts : 32);
    MultipartParser parser(kClientBoundary, sink);
    int64_t received = 0;
    bool dropped = false, tooLarge = false;
    // The reader callback returns false to stop reading. The flags record why, so that the checks
    // below can tell a fault drop, an oversize body and a parser refusal apart.
    bool ok = reader([&](const char *data, size_t size) {
        // The drop fires on the chunk that would reach `dropAfter`, before that chunk is counted.
        // With dropAfter 1000 and chunks of 600 bytes, the second chunk triggers it and the reason
        // reports 600 bytes.
        if (dropAfter >= 0 && received + int64_t(size) >= dropAfter) {
            dropped = true;
            DropConnection(req);
            return false;
        }
        received += int64_t(size);
        // Counted over the raw body, so file parts on disk are bounded by this limit too.
        if (received > limit) {
            tooLarge = true;
            return false;
        }
        // A false return from Feed stops the reader. The parser's Error then says why.
        return parser.Feed(data, size);
    });
    // Checked in this order because each earlier cause also makes `ok` false. The generic "cut
    // off" case remains only when the client's body ended early.
    if (dropped) {
        ex.closeConnection = true;
        // HTTP status 0 is recorded as such. Finish answers 500, although the connection is
        // already shut down.
        Refuse(ex, 0, "connection cut by a fault rule after " + std::to_string(received) + " bytes", 0);
        return false;
    }
    if (tooLarge) {
        ex.closeConnection = true;
        Refuse(ex, 106, "request body larger than " + std::to_string(limit) + " bytes", 413);
        return false;
    }
    if (!parser.Error().empty()) {
        ex.closeConnection = true;
        // A sink refusal for size surfaces as a parser error. TooLarge tells it apart so it is
        // answered with HTTP 413 instead of as a malformed form.
        if (sink.TooLarge())
            Refuse(ex, 106, parser.Error(), 413);
        else
            Refuse(ex, 101, "malformed form: " + parser.Error());
        return false;
    }
    if (!ok) {
        ex.closeConnection = true;
        Refuse(ex, 101, "request body cut off after " + std::to_string(received) + " bytes", 400);
        return false;
    }
    // The whole body was read here, so the connection can stay open even when the closing boundary
    // is missing.
    if (!parser.Finish()) {
        Refuse(ex, 101, "malformed form: " + parser.Error());
        return false;
    }
    return true;
}

// Routes a POST. The admin path reads a small body directly. Every other path runs fault rules,
// the credential check for uploads, ReadForm and then the request handler, and always ends in
// Finish.
void LabServer::HandlePost(const httplib::Request &req, httplib::Response &res,
                           const httplib::ContentReader &reader)
{
    if (req.path == "/admin/faults") {
        std::string body;
        // Admin bodies are capped at 64 KiB. Beyond that the answer is 413 and the connection
        // closes, because the rest of the body stays unread.
        bool ok = reader([&body](const char *data, size_t size) {
            body.append(data, size);
            return body.size() <= 65536;
        });
        if (!ok) {
            res.status = 413;
            res.set_header("Connection", "close");
            return;
        }
        HandleAdmin(req, res, body);
        return;
    }
    FiredFaults fired;
    Exchange ex = Begin(req, "POST", fired);
    int64_t dropAfter = -1;
    // A Drop rule cannot answer by itself. It becomes the byte count at which ReadForm cuts the
    // connection, and is cleared so it does not also answer.
    if (fired.answer && fired.answer->action == FaultRule::Action::Drop) {
        dropAfter = fired.answer->number;
        fired.answer.reset();
    }
    // Any path ending in "/upload.cgi", which is 11 characters long, is an upload.
    const bool isUpload =
        req.path.size() >= 11 && req.path.compare(req.path.size() - 11, 11, "/upload.cgi") == 0;
    if (isUpload) {
        // Credentials are checked before a byte of the picture is read.
        std::string auth = req.get_header_value("Authorization");
        // The Basic credential must decode to exactly "user:password" from the settings. A missing
        // or differently cased scheme is refused.
        std::string expected = m_settings.lisUser + ":" + m_settings.lisPassword;
        if (auth.rfind("Basic ", 0) != 0 ||
            !ConstantTimeEquals(Base64Decode(Trim(auth.substr(6))), expected)) {
            Refuse(ex, 107, "storage server needs valid basic authentication", 401);
            res.set_header("WWW-Authenticate", "Basic realm=\"kivo-labd storage\"");
            // The body is drained after the refusal, so the client can read the 401. A body above
            // the request limit closes the connection.
            ex.closeConnection = !DrainBody(reader, m_settings.maxRequestBytes);
            Finish(req, res, ex);
            return;
        }
    }
    // Decoding and parsing a large document costs several times its size: one at a time.
    std::unique_lock<std::mutex> largeForm;
    // The lock is taken only after the body has been read, so slow uploads do not block one
    // another. Once taken, it is held through the handler and Finish until the function returns.
    if (ReadForm(req, reader, ex, isUpload, dropAfter)) {
        // Only in-memory values count toward the large-form test; picture files on disk do not.
        int64_t inMemory = 0;
        for (const auto &p : ex.parts)
            inMemory += int64_t(p.value.size());
        if (inMemory > kLargeFormBytes)
            largeForm = std::unique_lock(m_largeForms);
        // An exit point named "received" ends the process here, after the body was read and before
        // it is handled.
        ExitAt(ex, "received");
        if (fired.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fired.delayMs));
        // A fired answer rule still notes the received document before answering, so the record
        // shows what was sent.
        if (fired.answer) {
            NoteDocument(ex);
            AnswerByRule(ex, *fired.answer);
        } else {
            // Handler exceptions become code 500 with HTTP 500 through Refuse, so the exchange is
            // still recorded and answered by Finish.
            try {
                if (isUpload)
                    HandleUpload(req, ex);
                else
                    Dispatch(ex);
            } catch (const std::exception &e) {
                Refuse(ex, 500, std::string("internal error: ") + e.what(), 500);
            }
        }
    }
    Finish(req, res, ex);
}

// Fills the request line fields of a new exchange and takes the fault rules that fire for this
// path. `fired` returns the delay and answer rule to the caller, and the exit points travel with
// the exchange.
Exchange LabServer::Begin(const httplib::Request &req, const char *method, FiredFaults &fired)
{
    Exchange ex;
    ex.method = method;
    ex.path = req.path;
    auto q = req.target.find('?');
    ex.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    ex.remote = req.remote_addr;
    // Take is called once per request, so a rule that fires only a limited number of times is used
    // up here even if the request is refused later.
    fired = m_faults.Take(req.path);
    ex.exitPoints = fired.exitPoints;
    return ex;
}

// An Answer rule sends its text as plain text with status 0. Any other action is a refusal using
// the rule's number as the code, and for an Http rule also as the HTTP status; otherwise HTTP 200.
void LabServer::AnswerByRule(Exchange &ex, const FaultRule &rule)
{
    // An Answer rule keeps `ex.httpStatus` as it stood before the call.
    if (rule.action == FaultRule::Action::Answer) {
        ex.status = 0;
        ex.reason = "fault rule: " + rule.line;
        ex.answer = rule.text;
        ex.contentType = "text/plain";
    } else {
        // Also reached for Drop rules passed in directly. HandlePost clears Drop rules before this
        // point, and HandleGet skips them.
        Refuse(ex, rule.number, "fault rule: " + rule.line,
               rule.action == FaultRule::Action::Http ? int(rule.number) : 200);
    }
}

// Requires the parts to match `expected` exactly in number, order, name and kind. For example,
// expecting only a text field "XML" while receiving 2 parts is refused as "... carries XML; got 2
// parts".
bool LabServer::ExpectParts(Exchange &ex, const std::vector<std::pair<std::string, bool>> &expected)
{
    std::string list;
    // The readable list of expected parts is built once and used in both error messages.
    for (const auto &[name, isFile] : expected)
        list += (list.empty() ? "" : ", ") + name + (isFile ? " (file)" : "");
    if (ex.parts.size() != expected.size()) {
        Refuse(ex, 101,
               ShortRequestName(ex.path) + " carries " + list + "; got " + std::to_string(ex.parts.size()) +
                   " parts");
        return false;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &p = ex.parts[i];
        if (p.header.name != expected[i].first || p.header.isFile != expected[i].second) {
            Refuse(ex, 101,
                   "part " + std::to_string(i + 1) + " must be the " +
                       (expected[i].second ? "file part \"" : "text field \"") + expected[i].first + "\" (" +
                       ShortRequestName(ex.path) + " carries " + list + ")");
            return false;
        }
    }
    return true;
}

// Routes a parsed form by path: "/order/NAME.cgi" and "/updates/NAME.cgi" go to the service
// handler with their area, and any path ending in ".php" goes to the legacy handler. Everything
// else is code 118 with HTTP 404.
void LabServer::Dispatch(Exchange &ex)
{
    const std::string &path = ex.path;
    for (const char *area : {"order", "updates"}) {
        std::string prefix = std::string("/") + area + "/";
        // The size test requires at least one character before ".cgi", and the slash test rejects
        // deeper paths such as "/order/a/b.cgi".
        if (path.rfind(prefix, 0) == 0 && path.size() > prefix.size() + 4 &&
            path.compare(path.size() - 4, 4, ".cgi") == 0 &&
            path.find('/', prefix.size()) == std::string::npos) {
            HandleServiceRequest(ex, area, ShortRequestName(path));
            return;
        }
    }
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".php") == 0) {
        HandleLegacy(ex);
        return;
    }
    Refuse(ex, 118, "unknown request " + path, 404);
}

// Routes a GET. Admin first, then fault rules, then the fixed names and prefixes, all ending in
// Finish. A fault answer replaces every other route.
void LabServer::HandleGet(const httplib::Request &req, httplib::Response &res)
{
    // Handled before Begin, so admin calls take no fault rules and leave no record row.
    if (req.path == "/admin/faults") {
        HandleAdmin(req, res, {});
        return;
    }
    FiredFaults fired;
    Exchange ex = Begin(req, "GET", fired);
    ExitAt(ex, "received");
    if (fired.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fired.delayMs));
    const std::string shortName = ShortRequestName(req.path);
    // GETs carry no body to cut, so Drop rules are ignored here and the request is served
    // normally.
    if (fired.answer && fired.answer->action != FaultRule::Action::Drop) {
        // The TAN from the query is kept so that the recorded row of a faked answer can be matched
        // to its order.
        ex.tan = QueryParam(ex.query, "tan");
        AnswerByRule(ex, *fired.answer);
    } else if (shortName == "heartBeat") {
        HandleHeartbeat(ex);
    } else if (shortName == "identify") {
        ex.answer = StatusDocument(
            0, {}, "<LisStorageInfo><LisID>" + XmlEscape(m_settings.lisId) + "</LisID></LisStorageInfo>\r\n");
    } else if (req.path.rfind("/downloads/", 0) == 0) {
        // The 11-character "/downloads/" prefix is removed, and the rest is passed on as the
        // download name.
        HandleDownload(ex, req.path.substr(11));
    } else if (req.path == "/" || req.path.empty()) {
        ex.answer = "kivo-labd order service\n";
        ex.contentType = "text/plain";
    } else if (req.path.size() > 4 && req.path.compare(req.path.size() - 4, 4, ".php") == 0) {
        HandleLegacy(ex);
    } else {
        Refuse(ex, 118, "unknown request " + req.path, 404);
    }
    Finish(req, res, ex);
}

// Manages fault rules at runtime. DELETE clears them, POST adds rules from the body, and every
// accepted call answers with the current rule list. A rejected POST keeps the existing rules and
// reports the parse error.
void LabServer::HandleAdmin(const httplib::Request &req, httplib::Response &res, const std::string &body)
{
    // Both conditions are required: the setting must be on and the peer must be a loopback
    // address.
    if (!m_settings.adminEnabled || !IsLoopback(req.remote_addr)) {
        res.status = 403;
        res.set_content("the admin endpoint answers only on loopback and only when enabled\n", "text/plain");
        return;
    }
    if (req.method == "DELETE") {
        m_faults.Clear();
        res.set_content("cleared\n", "text/plain");
        return;
    }
    if (req.method == "POST") {
        std::string error;
        if (!m_faults.Add(body, error)) {
            res.status = 400;
            res.set_content(error + "\n", "text/plain");
            return;
        }
    }
    res.set_content(m_faults.Describe(), "text/plain");
}

// Ends the process immediately when the exchange carries an exit point of this name. The row is
// recorded first, with HTTP status 0, and stdio is flushed before _exit.
void LabServer::ExitAt(Exchange &ex, const std::string &point)
{
    for (const auto &p : ex.exitPoints) {
        if (p != point)
            continue;
        // The reason is replaced, so the record shows the fault exit rather than the outcome the
        // handler had reached.
        ex.reason = "process ended by a fault rule at \"" + point + "\"";
        ex.httpStatus = 0;
        try {
            Record(ex);
        } catch (...) {
            // Ending anyway: the point of the rule is the crash.
        }
        std::fflush(nullptr);
        ::_exit(kFaultExitCode);
    }
}

// Closes every handled exchange: record the row, delete temporary files, honour the "stored" and
// "answered" exit points, then fill the response.
void LabServer::Finish(const httplib::Request &req, httplib::Response &res, Exchange &ex)
{
    try {
        // Recording happens before the response is filled, so a "stored" exit leaves a row even
        // though no answer is sent.
        Record(ex);
    } catch (const std::exception &e) {
        LogLine(LogLevel::Warning, std::string("cannot record a request: ") + e.what());
    }
    // Temporary picture files are removed here whatever the outcome. Handlers that keep a picture
    // must have copied or moved it before Finish.
    for (auto &part : ex.parts)
        if (!part.file.empty()) {
            std::error_code ec;
            fs::remove(part.file, ec);
        }
    ExitAt(ex, "stored");
    // "answered" cannot exit here, because the response has not been sent yet. The logger callback
    // performs the exit after writing.
    for (const auto &p : ex.exitPoints)
        if (p == "answered") {
            std::lock_guard lock(m_exitMutex);
            m_exitAfterAnswer.insert(&req);
        }
    // A status of 0, as set by fault exits and drops, is answered as 500.
    res.status = ex.httpStatus > 0 ? ex.httpStatus : 500;
    res.set_content(ex.answer, ex.contentType);
    // Set when part of the body may be left unread, so the client's next request cannot be read
    // from the middle of the old body.
    if (ex.closeConnection)
        res.set_header("Connection", "close");
}

namespace {

// What a row of the record costs, counted alike here and in the database.
constexpr int64_t kRecordRowOverhead = 100;
// SQL mirror of the rowBytes sum in Record. Byte lengths via BLOB casts and the constant 100 must
// stay equal to that sum and to kRecordRowOverhead, or PruneRecord's recount and the running total
// will disagree.
const char *kRecordRowBytes =
    "(length(CAST(path AS BLOB)) + length(CAST(query AS BLOB)) + length(CAST(reason AS BLOB)) + "
    "length(CAST(fields AS BLOB)) + length(CAST(xml AS BLOB)) + length(CAST(answer AS BLOB)) + 100)";

// The two parts that carry the order document are decoded as documents rather than as CP1252 text.
bool IsDocumentPart(const ReceivedPart &p)
{
    return p.header.name == "XML" || p.header.name == "ORDERMANIFEST";
}

// The start of a text part, decoded as the whole part would be, not cutting a character.
std::string PartPrefix(const ReceivedPart &p)
{
    // Cuts the raw bytes to at most 4096 before decoding, backing off so no character is split,
    // then decodes as the full part would be decoded. A failed decode gives an empty string.
    std::string_view bytes = p.value;
    // UTF-16 is assumed only for a document file part that starts with the little-endian byte
    // order mark FF FE.
    const bool utf16 = IsDocumentPart(p) && p.header.isFile && bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF &&
                       uint8_t(bytes[1]) == 0xFE;
    if (bytes.size() > kRecordValueBytes) {
        size_t n = kRecordValueBytes;
        if (utf16) {
            // Keeps whole 16-bit units. In little-endian order, byte n-1 is the high byte of the
            // last unit, and D8 to DB there marks a high surrogate, which is dropped with its
            // missing partner.
            n -= n % 2;
            if (n >= 4 && (uint8_t(bytes[n - 1]) & 0xFC) == 0xD8) // a high surrogate waits for its partner
                n -= 2;
        } else {
            // Safe to read bytes[n] because the value is longer than n. The loop backs off over
            // UTF-8 continuation bytes so the cut lands at the start of a character.
            while (n > 0 && (uint8_t(bytes[n]) & 0xC0) == 0x80)
                --n;
        }
        bytes = bytes.substr(0, n);
    }
    std::string encoding;
    if (IsDocumentPart(p))
        return DecodeDocument(bytes, p.header.isFile, encoding).value_or(std::string());
    return Cp1252ToUtf8(bytes).value_or(std::string());
}

} // namespace

// Names of the form fields and query parameters whose values are masked in the record unless
// recordSecrets is set.
bool LabServer::IsSecretField(const std::string &name)
{
    return name == "ccNumber" || name == "ccCSC" || name == "payktnr";
}

// Replaces every non-space character with '*' except the last four, or all of them for "ccCSC" or
// values under 8 characters. For example, "4111 1111 1111 1234" becomes "**** **** **** 1234".
std::string LabServer::MaskField(const std::string &name, const std::string &value) const
{
    if (m_settings.recordSecrets || !IsSecretField(name))
        return value;
    // As in the documents: numbers keep their last four digits, the security code nothing.
    const size_t keep = name == "ccCSC" || value.size() < 8 ? 0 : 4;
    std::string out = value;
    // Spaces are kept, so the grouping of a number stays readable.
    for (size_t i = 0; i + keep < out.size(); ++i)
        if (out[i] != ' ')
            out[i] = '*';
    return out;
}

// Returns the query unchanged unless it holds a secret name. Only then is it rebuilt from decoded
// pairs and re-encoded, with the secret values masked.
std::string LabServer::MaskQuery(const std::string &query) const
{
    bool secret = false;
    for (const auto &[name, value] : QueryPairs(query))
        secret = secret || IsSecretField(name);
    if (!secret || m_settings.recordSecrets)
        return query;
    // Rebuilding changes the encoding of non-secret pairs too, which is why untouched queries are
    // returned as they came.
    std::string out;
    for (const auto &[name, value] : QueryPairs(query))
        out += (out.empty() ? "" : "&") + PercentEncode(name) + "=" + PercentEncode(MaskField(name, value));
    return out;
}

// Inserts one row per exchange. Parts become JSON objects with size and MD5, and text and document
// values are masked and shortened. The row's byte cost is added to the running total, and
// PruneRecord then enforces the limits.
void LabServer::Record(const Exchange &ex)
{
    std::vector<std::string> fields;
    for (const auto &p : ex.parts) {
        JsonObject f;
        f.Str("name", p.header.name).Str("kind", p.header.isFile ? "file" : "text");
        if (p.header.isFile)
            f.Str("fileName", p.header.fileName);
        // The MD5 of a secret field is also withheld, since a short value such as a security code
        // could be found again from its digest.
        const bool hidden = IsSecretField(p.header.name) && !m_settings.recordSecrets;
        f.Int("size", p.size).Str("md5", hidden ? std::string() : p.md5);
        // Parts stored on disk have no value in memory, so only their name, file name, size and
        // MD5 are recorded.
        if (p.file.empty()) {
            std::string value = MaskField(p.header.name, PartPrefix(p));
            // The XML part gets the element masking as well, because its secrets sit inside the
            // document rather than in a field name.
            if (p.header.name == "XML")
                value = MaskSecrets(value);
            f.Str("value", value);
        }
        fields.push_back(f.Text());
    }
    const std::string answer =
        ex.binaryAnswer ? "(" + std::to_string(ex.answer.size()) + " bytes, " + ex.contentType + ")"
                        : Utf8Prefix(ex.answer, kRecordAnswerBytes);
    // Every text is cut before its cost is counted, so rowBytes matches what the SQL expression
    // measures on the stored row.
    const std::string path = Utf8Prefix(ex.path, kRecordValueBytes), query = MaskQuery(ex.query),
                      reason = Utf8Prefix(ex.reason, kReasonBytes), fieldsJson = JsonArray(fields),
                      xml = MaskSecrets(Utf8Prefix(ex.xml, kRecordDocumentBytes));
    const int64_t rowBytes = int64_t(path.size() + query.size() + reason.size() + fieldsJson.size() +
                                     xml.size() + answer.size()) +
                             kRecordRowOverhead;
    std::lock_guard lock(m_db->Mutex());
    // The row is written without waiting for a disk sync. Losing the newest rows in a crash is
    // accepted in exchange for speed.
    m_db->ExecWithoutSync(
        "INSERT INTO requests(time, method, path, query, request, tan, http_status, status, reason, fields, "
        "xml, xml_part, xml_encoding, answer) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        {NowIso(), ex.method, path, query, ShortRequestName(ex.path), ex.tan, int64_t(ex.httpStatus), ex.status,
         reason, fieldsJson, xml, ex.xmlPart, ex.xmlEncoding, answer});
    m_recordBytes += rowBytes;
    // Called after every insert, so the size limit holds after each row. The age pass runs only
    // when its interval has elapsed.
    PruneRecord();
}

// Deletes rows older than recordMaxAge and recounts the bytes, at most once per min(maxAge/2, 60
// s) or whenever the count is negative. Above recordMaxBytes it then deletes the oldest rows in
// batches until the total is at most nine tenths of the limit.
void LabServer::PruneRecord()
{
    std::lock_guard lock(m_db->Mutex());
    const auto now = std::chrono::system_clock::now();
    const auto maxAge = std::chrono::seconds(m_settings.recordMaxAge);
    // A negative `m_recordBytes` forces the age pass and a full recount from the database.
    if (m_recordBytes < 0 || now - m_lastAgePrune >= std::min(maxAge / 2, std::chrono::seconds(60))) {
        m_lastAgePrune = now;
        // The cut-off compares stored times as strings, which works only because both sides come
        // from the same ISO formatting.
        m_db->ExecWithoutSync("DELETE FROM requests WHERE time < ?", {IsoTime(now - maxAge)});
        m_recordBytes = std::stoll(
            m_db->Query(std::string("SELECT COALESCE(SUM(") + kRecordRowBytes + "), 0) AS n FROM requests")
                .at(0)
                .at("n"));
    }
    // Above the size limit the oldest entries go, down to nine tenths of it.
    if (m_recordBytes <= m_settings.recordMaxBytes)
        return;
    // For example, a limit of 1000000 gives a target of 900000. A total of 1000500 then deletes
    // the oldest rows until at least 100500 bytes are freed.
    const int64_t target = m_settings.recordMaxBytes / 10 * 9;
    while (m_recordBytes > target) {
        // Reads 256 of the oldest rows at a time, so each pass stays bounded however large the
        // table is.
        auto rows = m_db->Query(std::string("SELECT id, ") + kRecordRowBytes +
                                " AS n FROM requests ORDER BY id LIMIT 256");
        // Rows are gone but the count is still above the target, so the count is reset to match
        // the empty table.
        if (rows.empty()) {
            m_recordBytes = 0;
            break;
        }
        int64_t freed = 0;
        std::string last;
        for (const auto &r : rows) {
            freed += std::stoll(r.at("n"));
            last = r.at("id");
            // Stops at the first row that brings the total down to the target. That row is
            // included, since it was already added to `freed`.
            if (m_recordBytes - freed <= target)
                break;
        }
        // Ids increase with insertion, so deleting up to the last counted id removes exactly the
        // rows summed.
        m_db->ExecWithoutSync("DELETE FROM requests WHERE id <= ?", {std::stoll(last)});
        m_recordBytes -= freed;
    }
}

// Masks card and debit numbers and IBANs except their last four characters, and security codes and
// PINs entirely, inside their enclosing blocks. The text keeps its length, so cut positions stay
// valid.
std::string LabServer::MaskSecrets(const std::string &xml) const
{
    if (m_settings.recordSecrets || xml.empty())
        return xml;
    std::string out = xml;
    // Each block is searched only within itself, so the work stays linear in the text; a block or value
    // without its closing tag (a cut-off text) is masked to the end.
    auto maskIn = [&out](const std::string &block, const std::string &element, size_t keep) {
        // Plain string matching: tags with attributes or whitespace, such as <NUMBER type="x">,
        // are not matched.
        const std::string open = "<" + block + ">", close = "</" + block + ">";
        const std::string openElement = "<" + element + ">", closeElement = "</" + element + ">";
        size_t from = 0;
        while (true) {
            size_t b = out.find(open, from);
            if (b == std::string::npos)
                return;
            // The block's end bounds the search for the element, so a NUMBER outside any CARD
            // block is left alone.
            size_t e = out.find(close, b);
            if (e == std::string::npos)
                e = out.size();
            std::string_view inside(out.data() + b, e - b);
            size_t s = inside.find(openElement);
            if (s != std::string_view::npos) {
                s += b + openElement.size();
                // The closing tag is searched only up to the block end. Without one the value runs
                // to the block end and is masked completely.
                size_t t = std::string_view(out.data() + s, e - s).find(closeElement);
                size_t keepHere = keep;
                if (t == std::string_view::npos) {
                    t = e - s;
                    keepHere = 0;
                }
                // For "<NUMBER>4111111111111111</NUMBER>" with keep 4, t is 16 and the first 12
                // characters are masked.
                size_t masked = t > keepHere ? t - keepHere : t;
                for (size_t i = 0; i < masked; ++i)
                    if (out[s + i] != ' ')
                        out[s + i] = '*';
            }
            // Only the first matching element in each block is masked. The next search starts
            // after this block's end.
            from = e + 1;
        }
    };
    maskIn("CARD", "NUMBER", 4);
    maskIn("CARD", "CSC", 0);
    maskIn("DEBIT", "NUMBER", 4);
    maskIn("DEBIT", "IBAN", 4);
    maskIn("CUSTOMER", "PIN", 0);
    return out;
}

// Joins the next value of the "tan" counter with five random digits. Counter 1000001 and random
// value 42 give "100000100042". The counter part keeps TANs unique, and the random part makes them
// hard to guess from their neighbours.
std::string LabServer::NewTan()
{
    int64_t n = m_db->NextCounter("tan", 1000001);
    unsigned char rnd[4];
    // Throws rather than issue a TAN without a random part.
    if (RAND_bytes(rnd, sizeof rnd) != 1)
        throw std::runtime_error("no random numbers for a TAN");
    // Four random bytes reduced to 0 to 99999, then printed zero-padded to five digits.
    uint32_t r = (uint32_t(rnd[0]) << 24 | uint32_t(rnd[1]) << 16 | uint32_t(rnd[2]) << 8 | rnd[3]) % 100000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld%05u", static_cast<long long>(n), r);
    return buf;
}

// Image ids are "IMG" followed by the next value of the "image" counter.
std::string LabServer::NewImageId()
{
    return "IMG" + std::to_string(m_db->NextCounter("image", 1));
}

// Finds a dealer file by name, ignoring case, directly in dealerDir. Names containing '/' and
// missing folders give an empty path, as does no match.
fs::path LabServer::DealerFile(const std::string &name) const
{
    // Rejecting '/' keeps the lookup within dealerDir itself. A name such as ".." still cannot
    // match, because only regular files are returned.
    if (m_settings.dealerDir.empty() || name.empty() || name.find('/') != std::string::npos)
        return {};
    std::error_code ec;
    const std::string want = ToLower(name);
    // The error-code overload turns a missing or unreadable folder into an empty iteration instead
    // of an exception.
    for (const auto &entry : fs::directory_iterator(m_settings.dealerDir, ec))
        if (entry.is_regular_file() && ToLower(entry.path().filename().string()) == want)
            return entry.path();
    return {};
}

} // namespace labd
