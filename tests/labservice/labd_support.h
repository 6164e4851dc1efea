#pragma once
// Running kivo-labd in tests: a throw-away CA, the server process on 127.0.0.1 with port 0 and a port
// file, hand-built multipart bodies exactly as the order client shapes them, and HTTPS calls with curl.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace labtest {

namespace fs = std::filesystem;

inline const std::string kBoundaryLine = "-----------------------------7d11344ea04e2";
inline const std::string kContentType =
    "multipart/form-data; boundary=---------------------------7d11344ea04e2";
inline const std::string kVendor = "4711";

// A temporary folder removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const fs::path &Path() const { return m_path; }

private:
    fs::path m_path;
};

// The test CA and server certificates, made once per test program.
const fs::path &CertDir();
fs::path SourceDir();
std::string LabdProgram();
fs::path DealerFixture();

class Labd
{
public:
    // Starts "kivo-labd serve" over TLS with the test certificate on a free port; extra arguments follow.
    explicit Labd(fs::path data, std::vector<std::string> extraArgs = {}, bool expectStart = true);
    ~Labd();
    Labd(const Labd &) = delete;
    Labd &operator=(const Labd &) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string &path = "/") const; // https://127.0.0.1:PORT + path
    void Kill();                                          // SIGKILL, as a crash
    int Stop();                                           // SIGTERM, returns the exit status
    int WaitExit(int timeoutMs = 10000); // waits for the process to end by itself; -1 on timeout
    bool Running();
    bool Started() const { return m_port > 0; }
    const fs::path &Data() const { return m_data; }
    std::string Log() const;

private:
    fs::path m_data;
    fs::path m_logFile;
    int m_pid = -1;
    int m_port = 0;
    int m_exitStatus = -1;
};

// Builds the body the way the client does: delimiter, part header, value, CR LF; closing delimiter.
class Form
{
public:
    Form &Text(const std::string &name, const std::string &value);
    Form &File(const std::string &name, const std::string &fileName, const std::string &bytes);
    std::string Finish() const { return m_body + kBoundaryLine + "--\r\n"; }

private:
    std::string m_body;
};

// A line-built request document: declaration, <DATA>, the lines, the client block, </DATA>, CR LF each.
std::string LineDoc(const std::vector<std::string> &lines, bool clientBlock = true);
std::string ClientBlock();
// UTF-8 text as UTF-16LE with byte-order mark, as documents travel on paths with "add".
std::string Utf16(const std::string &utf8);
// The form of one service request: the document as text field "XML", or as file part on "add" paths.
std::string RequestBody(const std::string &path, const std::string &doc);

struct HttpResult
{
    long status = 0;
    std::string body;
    std::string error; // transport failure
    bool Ok() const { return error.empty(); }
    int Code() const;                          // /DATA/STATUS/CODE, -1 when absent
    std::string Value(const char *path) const; // element text of an XML answer
};

struct HttpOptions
{
    std::string contentType = kContentType;
    std::string user, password; // basic authentication
    size_t abortAfter = 0;      // stop sending the body after this many bytes (0: send all)
    std::string method = "POST";
    long timeoutSeconds = 60;
};

HttpResult Http(const std::string &url, const std::string &body = {}, const HttpOptions &options = {});
// One service request with its document: Http(labd.Url(path), RequestBody(path, doc)).
HttpResult Call(const Labd &labd, const std::string &path, const std::string &doc);

// A hand-driven connection for what curl will not send: raw heads, trickled bytes, idle sockets.
class RawConnection
{
public:
    // Connects to 127.0.0.1:port; with `tls` the handshake is done unless `handshake` is false.
    RawConnection(int port, bool tls = true, bool handshake = true);
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool Connected() const { return m_fd >= 0; }
    bool Send(const std::string &bytes); // false once the server has closed
    // Reads until the server closes the connection or `timeoutMs` passes; `closed` tells which.
    std::string ReadUntilClosed(int timeoutMs, bool *closed = nullptr);

private:
    int m_fd = -1;
    void *m_ctx = nullptr;
    void *m_ssl = nullptr;
};

// Adds fault rules over the admin endpoint.
HttpResult AddFaults(const Labd &labd, const std::string &rules);

// Runs "kivo-labd ARGS" and returns its standard output; exit status in *status.
std::string RunLabd(const std::vector<std::string> &args, int *status = nullptr);
QJsonArray OrdersJson(const fs::path &data);
QJsonArray RequestsJson(const fs::path &data, const std::string &request = {});

std::string Md5(const std::string &bytes);
std::string FileBytes(size_t size, unsigned seed);

// The descriptor of one upload, as the client builds it.
struct Upload
{
    std::string tan;
    int lfdnr = 0;
    std::string bytes;
    std::string md5;  // defaults to the bytes' MD5
    std::string size; // defaults to the byte count
    std::string origName = "IMG_0001.JPG";
    std::string productId = "12";
    std::string copies = "2";
    bool cropped = false;
};
Upload Picture(const std::string &tan, int lfdnr, std::string bytes);
std::string UploadDescriptor(const Upload &u);
std::string UploadBody(const Upload &u);
HttpResult PostUpload(const Labd &labd, const Upload &u, size_t abortAfter = 0);

// Documents of the order requests, as the client builds them.
std::string GetTanDoc(const std::string &target = "home");
std::string OpenOrderDoc(const std::string &tan, const std::string &orderId, int files);
// "<VENDORID>", "<CLIENTTYPE>", "<ORDER>" with TAN and ORDERID plus `orderExtra`, then `body`, client block.
std::string OrderDoc(const std::string &tan, const std::string &orderId, const std::string &body,
                     const std::string &orderExtra = {});

struct OpenedOrder
{
    std::string tan, orderId;
};
// getTAN and openOrder; fails the test when either is refused.
OpenedOrder OpenNewOrder(const Labd &labd, int files);

} // namespace labtest
