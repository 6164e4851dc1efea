/*
 * Provides the support code for the kivo-labd service tests. It finds the program and fixtures,
 * makes test certificates once, and starts the service as a child process on a random loopback
 * port learned from a port file. Requests are built as multipart forms and XML documents and sent
 * over HTTPS with libcurl, trusting the test CA. It also opens raw TCP or TLS connections, runs
 * the program's command-line modes and parses their JSON, and builds picture uploads with their
 * MD5 descriptors. A typical test starts a Labd, calls OpenNewOrder, then posts uploads and reads
 * replies through HttpResult's Code and Value.
 */
#include "labd_support.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace labtest {

TempDir::TempDir()
{
    // mkdtemp rewrites the XXXXXX suffix in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "kivo-labd-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(m_path, ec);
}

std::string LabdProgram()
{
    // KIVO_LABD_UNDER_TEST runs these tests against another build of the service (an older one, say).
    const char *other = std::getenv("KIVO_LABD_UNDER_TEST");
    // An empty variable counts as unset.
    return other && *other ? other : KIVO_LABD;
}

fs::path SourceDir()
{
    return KIVO_SOURCE_DIR;
}

fs::path DealerFixture()
{
    return SourceDir() / "tests/labservice/data/dealer";
}

const fs::path &CertDir()
{
    // These function statics make the directory and run the certificate script once per process,
    // on the first call. If the script fails, the throw leaves `made` uninitialised, so the next
    // call runs the script again.
    static TempDir dir;
    static bool made = [] {
        std::string cmd = (SourceDir() / "scripts/make-test-certs").string() + " " + dir.Path().string();
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("scripts/make-test-certs failed");
        return true;
    }();
    (void)made;
    return dir.Path();
}

namespace {

std::string ReadFile(const fs::path &path)
{
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

Labd::Labd(fs::path data, std::vector<std::string> extraArgs, bool expectStart) : m_data(std::move(data))
{
    fs::create_directories(m_data);
    // The port and log files sit beside the data folder as "<name>.port" and "<name>.log". The old
    // port file is removed so a stale port is not read.
    const fs::path portFile = m_data.parent_path() / (m_data.filename().string() + ".port");
    m_logFile = m_data.parent_path() / (m_data.filename().string() + ".log");
    fs::remove(portFile);
    // Listening on port 0 lets the system choose a free port, which the service writes to the port
    // file.
    std::vector<std::string> args = {LabdProgram(), "serve",
                                     "--data",      m_data.string(),
                                     "--dealer",    DealerFixture().string(),
                                     "--listen",    "127.0.0.1:0",
                                     "--port-file", portFile.string(),
                                     "--tls-cert",  (CertDir() / "server.pem").string(),
                                     "--tls-key",   (CertDir() / "server.key").string(),
                                     "--vendor-id", kVendor};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_pid = ::fork();
    if (m_pid == 0) {
        // The child sends stdout and stderr to the appended log file before running the program.
        // _exit(127) ends a child whose execv failed without running the parent's cleanup.
        int fd = ::open(m_logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Polls every 5 ms for up to 15 s. A port file read before it is fully written parses as 0 and
    // is read again. The loop stops early if the child has already exited.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(portFile)) {
            m_port = std::atoi(ReadFile(portFile).c_str());
            if (m_port > 0)
                return;
        }
        if (!Running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // With expectStart false, the object is kept with m_port 0 for tests that expect the start to
    // fail.
    if (expectStart)
        throw std::runtime_error("kivo-labd did not start: " + Log());
}

Labd::~Labd()
{
    // Ends a service that a test left running.
    if (m_pid > 0 && Running())
        Stop();
}

std::string Labd::Url(const std::string &path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string Labd::Log() const
{
    return ReadFile(m_logFile);
}

bool Labd::Running()
{
    // Once the exit status is known, the child has been reaped, so waitpid is not called again.
    if (m_pid <= 0 || m_exitStatus >= 0)
        return false;
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        // A normal exit keeps its code. A signal gives 128 + its number, e.g. SIGKILL (9) gives
        // 137.
        m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // waitpid returns 0 while the child still runs. An error result (-1) is treated as not
    // running.
    return r == 0;
}

void Labd::Kill()
{
    if (Running()) {
        ::kill(m_pid, SIGKILL);
        WaitExit();
    }
}

int Labd::Stop()
{
    if (Running())
        ::kill(m_pid, SIGTERM);
    // Returns the exit status, or -1 if the child is still alive when WaitExit times out.
    return WaitExit();
}

int Labd::WaitExit(int timeoutMs)
{
    // Checks every 5 ms until timeoutMs has passed.
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (!Running())
            return m_exitStatus;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

Form &Form::Text(const std::string &name, const std::string &value)
{
    // Each part starts with the boundary line, then its headers, a blank line, the value and CRLF.
    // Parts are appended in call order.
    m_body +=
        kBoundaryLine + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    return *this;
}

Form &Form::File(const std::string &name, const std::string &fileName, const std::string &bytes)
{
    m_body += kBoundaryLine + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
              fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n";
    return *this;
}

std::string ClientBlock()
{
    // Lines end in CRLF, matching LineDoc.
    return "<CLIENT>\r\n<VENDORID>" + kVendor +
           "</VENDORID>\r\n<VERSION>2.4.0.1</VERSION>\r\n<ENGINE>2.4.0.1</ENGINE>\r\n<CLIENTTYPE>-1</"
           "CLIENTTYPE>\r\n"
           "<LANG>de</LANG>\r\n<CURRENCY>EUR</CURRENCY>\r\n</CLIENT>\r\n";
}

std::string LineDoc(const std::vector<std::string> &lines, bool clientBlock)
{
    // Each line gets its own CRLF. The client block, when wanted, goes last inside DATA.
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATA>\r\n";
    for (const auto &l : lines)
        doc += l + "\r\n";
    if (clientBlock)
        doc += ClientBlock();
    return doc + "</DATA>\r\n";
}

std::string Utf16(const std::string &utf8)
{
    // Starts with the little-endian byte order mark and writes each code point low byte first. For
    // example, "é" (C3 A9) gives code point 0xE9 and the bytes E9 00.
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        uint32_t cp;
        // One-, two- and three-byte UTF-8 sequences are decoded into a code point.
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            i += 2;
        } else {
            cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            i += 3;
        }
        out += char(cp & 0xFF);
        out += char(cp >> 8);
    }
    return out;
}

std::string RequestBody(const std::string &path, const std::string &doc)
{
    Form form;
    // Paths containing "add" after their first character send the document as a UTF-16 file part
    // named XML. All other paths send it as a plain text field.
    if (path.find("add", 1) != std::string::npos)
        form.File("XML", "XML", Utf16(doc));
    else
        form.Text("XML", doc);
    return form.Finish();
}

int HttpResult::Code() const
{
    pugi::xml_document d;
    // -1 means the body is not XML or has no /DATA/STATUS/CODE element.
    if (!d.load_buffer(body.data(), body.size()))
        return -1;
    auto code = d.first_element_by_path("/DATA/STATUS/CODE");
    return code ? std::atoi(code.child_value()) : -1;
}

std::string HttpResult::Value(const char *path) const
{
    pugi::xml_document d;
    if (!d.load_buffer(body.data(), body.size()))
        return {};
    // Gives an empty string when the body does not parse or the element is missing.
    return d.first_element_by_path(path).child_value();
}

namespace {

struct Upstream
{
    // abortAfter 0 sends the whole body. Otherwise the upload stops once that many bytes have gone
    // out.
    const std::string *body;
    size_t sent = 0;
    size_t abortAfter = 0;
};

size_t ReadBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *up = static_cast<Upstream *>(user);
    // Once the limit is reached, returning CURL_READFUNC_ABORT makes libcurl fail the transfer
    // mid-body.
    if (up->abortAfter > 0 && up->sent >= up->abortAfter)
        return CURL_READFUNC_ABORT;
    size_t room = size * count;
    size_t left = up->body->size() - up->sent;
    size_t n = std::min(room, left);
    if (up->abortAfter > 0)
        n = std::min(n, up->abortAfter - up->sent);
    std::memcpy(buffer, up->body->data() + up->sent, n);
    up->sent += n;
    return n;
}

size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    // Appends every received chunk to the result body and reports it all as consumed.
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

} // namespace

HttpResult Http(const std::string &url, const std::string &body, const HttpOptions &options)
{
    // The static initialiser runs curl_global_init once, on the first request.
    static bool init = (curl_global_init(CURL_GLOBAL_DEFAULT), true);
    (void)init;
    HttpResult result;
    CURL *curl = curl_easy_init();
    std::string caFile = (CertDir() / "ca.pem").string();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The server certificate is checked against the test CA made by CertDir.
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_slist *headers = nullptr;
    Upstream up{&body, 0, options.abortAfter};
    if (options.method == "POST") {
        headers = curl_slist_append(headers, ("Content-Type: " + options.contentType).c_str());
        // An empty Expect header stops libcurl from waiting for "100 Continue" before sending the
        // body.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &up);
        // The size is given explicitly so the body is sent with that length, which an abort makes
        // the body fall short of.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    } else if (options.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    }
    // A null list adds no headers for GET or custom methods.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!options.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, options.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, options.password.c_str());
    }
    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK)
        result.error = curl_easy_strerror(rc);
    // Status stays 0 when no response arrived. Error holds libcurl's text for any failed transfer.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

HttpResult Call(const Labd &labd, const std::string &path, const std::string &doc)
{
    return Http(labd.Url(path), RequestBody(path, doc));
}

RawConnection::RawConnection(int port, bool tls, bool handshake)
{
    // Writing to a connection the server has closed must fail, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves m_fd at -1, so Send fails and ReadUntilClosed reports the connection
    // as closed.
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // A plain TCP connection is kept when TLS is not requested or its handshake should be skipped.
    if (!tls || !handshake)
        return;
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(ctx);
    // Both are stored before the handshake so the destructor frees them even when it fails.
    m_ctx = ctx;
    m_ssl = ssl;
    SSL_set_fd(ssl, m_fd);
    if (SSL_connect(ssl) != 1) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (m_ssl)
        SSL_free(static_cast<SSL *>(m_ssl));
    if (m_ctx)
        SSL_CTX_free(static_cast<SSL_CTX *>(m_ctx));
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawConnection::Send(const std::string &bytes)
{
    if (m_fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // Loops until every byte is written, since a send or SSL_write may write only part of the
        // buffer.
        long n = m_ssl ? SSL_write(static_cast<SSL *>(m_ssl), bytes.data() + done, int(bytes.size() - done))
                       : long(::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

std::string RawConnection::ReadUntilClosed(int timeoutMs, bool *closed)
{
    std::string out;
    // A connection that never opened counts as closed from the start.
    if (closed)
        *closed = m_fd < 0;
    if (m_fd < 0)
        return out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[16384];
    for (;;) {
        // OpenSSL may already hold decrypted bytes that poll cannot see on the socket, so poll
        // runs only when nothing is pending.
        if (!m_ssl || SSL_pending(static_cast<SSL *>(m_ssl)) == 0) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count());
            pollfd p{m_fd, POLLIN, 0};
            // When the deadline passes, the bytes read so far are returned and closed stays false.
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return out;
        }
        long n = m_ssl ? SSL_read(static_cast<SSL *>(m_ssl), buf, sizeof buf)
                       : long(::recv(m_fd, buf, sizeof buf, 0));
        // A read of zero or less means the peer closed or the read failed, and both are reported
        // as closed.
        if (n <= 0) {
            if (closed)
                *closed = true;
            return out;
        }
        out.append(buf, size_t(n));
    }
}

HttpResult AddFaults(const Labd &labd, const std::string &rules)
{
    HttpOptions options;
    // The rules go as a plain-text POST to /admin/faults.
    options.contentType = "text/plain";
    return Http(labd.Url("/admin/faults"), rules, options);
}

std::string RunLabd(const std::vector<std::string> &args, int *status)
{
    std::string cmd = LabdProgram();
    // Each argument is wrapped in single quotes for the shell that popen uses.
    for (const auto &a : args)
        cmd += " '" + a + "'";
    // stderr is merged into the captured output so error text shows up in test failures.
    FILE *pipe = ::popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    int rc = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

QJsonArray OrdersJson(const fs::path &data)
{
    std::string out = RunLabd({"orders", "--data", data.string()});
    QJsonParseError error;
    auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    // Throws with the raw output so the test report shows what the program printed.
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("orders output is not JSON: " + out);
    return doc.array();
}

QJsonArray RequestsJson(const fs::path &data, const std::string &request)
{
    std::vector<std::string> args = {"requests", "--data", data.string()};
    // Without a request id, every request is listed.
    if (!request.empty()) {
        args.push_back("--request");
        args.push_back(request);
    }
    std::string out = RunLabd(args);
    QJsonParseError error;
    auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("requests output is not JSON: " + out);
    return doc.array();
}

std::string Md5(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Each digest byte becomes two lowercase hex digits, 32 characters for MD5.
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string FileBytes(size_t size, unsigned seed)
{
    // The same seed always gives the same bytes, so tests can repeat a payload.
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (auto &c : out)
        c = char(gen() & 0xFF);
    return out;
}

Upload Picture(const std::string &tan, int lfdnr, std::string bytes)
{
    Upload u;
    u.tan = tan;
    u.lfdnr = lfdnr;
    u.bytes = std::move(bytes);
    return u;
}

std::string UploadDescriptor(const Upload &u)
{
    // A preset md5 or size overrides the one computed from the bytes, which lets a test send a
    // descriptor that does not match its file.
    const std::string md5 = u.md5.empty() ? Md5(u.bytes) : u.md5;
    const std::string size = u.size.empty() ? std::to_string(u.bytes.size()) : u.size;
    // A cropped upload carries the box 10, 20 to 410, 320 with cropping type 1. Otherwise all
    // coordinates and the type are 0.
    std::string coords = u.cropped ? "<LEFT>10</LEFT><TOP>20</TOP><RIGHT>410</RIGHT><BOTTOM>320</BOTTOM>"
                                   : "<LEFT>0</LEFT><TOP>0</TOP><RIGHT>0</RIGHT><BOTTOM>0</BOTTOM>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATA><VENDORID>" + kVendor +
           "</VENDORID><ORDER><TAN>" + u.tan + "</TAN></ORDER><FILE><LFDNR>" + std::to_string(u.lfdnr) +
           "</LFDNR><MD5>" + md5 + "</MD5><NAME>" + std::to_string(u.lfdnr) + ".jpg</NAME><ORIGNAME>" +
           u.origName + "</ORIGNAME><SIZE UNITS=\"Bytes\">" + size +
           "</SIZE><WIDTH/><HEIGHT/><MIMETYPE>image/jpeg</MIMETYPE><FOLDER/><TRANSMISSIONQUALITY>1"
           "</TRANSMISSIONQUALITY><CUSTOMERIMAGES>0</CUSTOMERIMAGES></FILE><PRODUCT><ID>" +
           u.productId + "</ID><COUNT>" + u.copies +
           "</COUNT><PART/><NAME>Abzug 10x15</NAME><FULFILLER>1</FULFILLER><SINGLEPRICE CURRENCY=\"EUR\">0.19"
           "</SINGLEPRICE></PRODUCT><CROPPING><TYPE>" +
           (u.cropped ? "1" : "0") + "</TYPE><COORDS>" + coords +
           "</COORDS></CROPPING><CLIENT><VENDORID>4711</VENDORID><VERSION>2.4.0.1</VERSION><ENGINE>2.4.0.1</"
           "ENGINE>"
           "<CLIENTTYPE>-1</CLIENTTYPE><LANG>de</LANG><CURRENCY>EUR</CURRENCY></CLIENT></DATA>\n";
}

std::string UploadBody(const Upload &u)
{
    // The parts go in this order: copy count, XML descriptor, vendor id, then the picture bytes
    // under their original name.
    return Form()
        .Text("imgcount", u.copies)
        .File("XML", "XML", UploadDescriptor(u))
        .Text("VENDORID", kVendor)
        .File("uploadfile_0", u.origName, u.bytes)
        .Finish();
}

HttpResult PostUpload(const Labd &labd, const Upload &u, size_t abortAfter)
{
    HttpOptions options;
    options.user = "upload";
    options.password = "upload";
    options.abortAfter = abortAfter;
    // Sends with basic authentication and the TAN in the query string. A non-zero abortAfter cuts
    // the body off after that many bytes.
    return Http(labd.Url("/lis/upload.cgi?tan=" + u.tan), UploadBody(u), options);
}

std::string GetTanDoc(const std::string &target)
{
    return LineDoc({"<VENDORID>" + kVendor + "</VENDORID>", "<TARGET>" + target + "</TARGET>"});
}

std::string OpenOrderDoc(const std::string &tan, const std::string &orderId, int files)
{
    // The client block is written inline with client type 1, so LineDoc is told not to add its
    // own.
    return LineDoc({"<VENDORID>" + kVendor + "</VENDORID>", "<CLIENTTYPE>1</CLIENTTYPE>", "<ORDER>",
                    "<TAN>" + tan + "</TAN>", "<ORDERID>" + orderId + "</ORDERID>",
                    "<FILESTOSEND>" + std::to_string(files) + "</FILESTOSEND>", "</ORDER>", "<CLIENT>",
                    "<VENDORID>" + kVendor + "</VENDORID>", "<VERSION>2.4.0.1</VERSION>",
                    "<ENGINE>2.4.0.1</ENGINE>", "<CLIENTTYPE>1</CLIENTTYPE>", "<LANG>de</LANG>",
                    "<CURRENCY>EUR</CURRENCY>", "</CLIENT>", "<CUSTOMER>", "<EMAIL>kunde@example.org</EMAIL>",
                    "</CUSTOMER>"},
                   false);
}

std::string OrderDoc(const std::string &tan, const std::string &orderId, const std::string &body,
                     const std::string &orderExtra)
{
    // orderExtra goes inside ORDER after the order id, and body goes between ORDER and the client
    // block.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATA><VENDORID>" + kVendor +
           "</VENDORID><CLIENTTYPE>1</CLIENTTYPE><ORDER><TAN>" + tan + "</TAN><ORDERID>" + orderId +
           "</ORDERID>" + orderExtra + "</ORDER>" + body +
           "<CLIENT><VENDORID>4711</VENDORID><VERSION>2.4.0.1</VERSION><ENGINE>2.4.0.1</ENGINE><CLIENTTYPE>-1"
           "</CLIENTTYPE><LANG>de</LANG><CURRENCY>EUR</CURRENCY></CLIENT></DATA>\n";
}

OpenedOrder OpenNewOrder(const Labd &labd, int files)
{
    OpenedOrder order;
    // Opening an order takes two calls: getTAN issues the TAN and order id, and openOrder
    // announces the number of files.
    HttpResult tan = Call(labd, "/order/getTAN.cgi", GetTanDoc());
    // Any status code other than 0 throws with the reply body and any transfer error.
    if (tan.Code() != 0)
        throw std::runtime_error("getTAN refused: " + tan.body + tan.error);
    order.tan = tan.Value("/DATA/ORDER/TAN");
    order.orderId = tan.Value("/DATA/ORDER/ORDERID");
    HttpResult open = Call(labd, "/order/openOrder.cgi", OpenOrderDoc(order.tan, order.orderId, files));
    if (open.Code() != 0)
        throw std::runtime_error("openOrder refused: " + open.body + open.error);
    return order;
}

} // namespace labtest
