/*
 * Serves HTTP over httplib with a front of its own. httplib's accept thread passes each socket to
 * process_and_close_socket, which makes it non-blocking, sets up TLS if a context was given, and
 * queues it in m_incoming. One epoll loop thread does the handshake and buffers bytes until
 * CheckHead finds a complete head and checks it; a refused or accepted request becomes a job for a
 * worker, and workers are started on demand. On a worker, FrontStream feeds httplib the buffered
 * bytes and then the socket; a kept-alive connection goes back to the loop through m_incoming.
 * m_mutex guards the queues and the open set, while m_watched belongs to the loop thread, or to
 * Shutdown once that thread has been joined.
 */
#include "LabFront.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace labd {

using Clock = std::chrono::steady_clock;

// Owned through shared_ptr by m_watched, m_incoming or a pending job, so it lives as long as
// either the loop or a worker holds it. m_open keeps a raw pointer to it until Close.
struct LabFront::Connection
{
    // A connection moves Handshake, then Idle, Head and Busy; after a kept-alive answer it returns
    // to Idle.
    enum class Phase
    {
        Handshake, // TLS handshake under way
        Idle,      // waiting for the first byte of a request
        Head,      // reading a request's head
        Busy       // with a worker
    };
    int fd = -1;
    SSL *ssl = nullptr;
    Phase phase = Phase::Idle;
    bool wantWrite = false; // TLS needs the socket writable to go on
    // When it passes, the loop answers 408 in Head and closes the connection in any other phase.
    Clock::time_point deadline;
    Clock::time_point requestStart;
    std::string buffer;    // received, not yet given to httplib
    // Lets CheckHead resume its search for the blank line instead of rescanning the whole buffer.
    size_t scanned = 0;    // bytes of the buffer searched for the end of the head
    size_t lines = 0;      // line ends among them
    // Feeds the deadline allowance of one second per minRate bytes; reset to the buffered size
    // when a request starts.
    int64_t received = 0;  // bytes of the current request
    size_t requests = 0;   // answered on this connection
    // Together with bodyBytes, tells BodyDone where the next request begins.
    size_t headBytes = 0;  // of the request handed to a worker
    int64_t bodyBytes = 0; // announced by Content-Length
    bool closeAfter = false;
    bool refused = false;
    FrontRefusal refusal;
};

namespace {

// Non-positive codes, so any positive return is a byte count; kClosed equals recv's 0 at end of
// stream.
enum IoResult : long
{
    kWouldBlock = -2,
    kFailed = -1,
    kClosed = 0
};

// What one SSL_read or SSL_write that returned n means: bytes moved, wait (`wantWrite` tells for
// which readiness), the peer closed the stream (reads only) or failure.
long TlsOutcome(LabFront::Connection &c, int n, bool reading)
{
    if (n > 0)
        return n;
    const int err = SSL_get_error(c.ssl, n);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        c.wantWrite = err == SSL_ERROR_WANT_WRITE;
        return kWouldBlock;
    }
    // Clears OpenSSL's per-thread error queue so that the next SSL call on this thread sees no
    // stale error. Only a clean close on a read counts as closed; everything else is failure.
    ERR_clear_error();
    return reading && err == SSL_ERROR_ZERO_RETURN ? kClosed : kFailed;
}

// One non-blocking read; `wantWrite` tells which readiness TLS waits for after kWouldBlock.
long ReadSome(LabFront::Connection &c, char *buf, size_t size)
{
    // SSL_read and SSL_write take an int, so the size is capped at 1 GiB (1 << 30).
    if (c.ssl)
        return TlsOutcome(c, SSL_read(c.ssl, buf, int(std::min<size_t>(size, 1 << 30))), true);
    ssize_t n = ::recv(c.fd, buf, size, 0);
    if (n >= 0)
        return long(n);
    // EINTR is handled like EAGAIN: the caller polls and tries again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        c.wantWrite = false;
        return kWouldBlock;
    }
    return kFailed;
}

long WriteSome(LabFront::Connection &c, const char *data, size_t size)
{
    if (c.ssl)
        return TlsOutcome(c, SSL_write(c.ssl, data, int(std::min<size_t>(size, 1 << 30))), false);
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    ssize_t n = ::send(c.fd, data, size, MSG_NOSIGNAL);
    if (n >= 0)
        return long(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        c.wantWrite = true;
        return kWouldBlock;
    }
    return kFailed;
}

// Waits until the connection can go on or `until` passes.
bool WaitReady(const LabFront::Connection &c, Clock::time_point until)
{
    for (;;) {
        // Each poll lasts at most one second and the time left is recomputed: with 2500 ms left it
        // polls for 1000, 1000 and then 500 ms. After a time-out the next pass finds nothing left
        // and returns false.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        // For TLS a read may need a writable socket, so the direction comes from wantWrite.
        pollfd p{c.fd, short(c.wantWrite ? POLLOUT : POLLIN), 0};
        int r = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// Loops over partial writes, waiting for readiness in between. A return of 0 ends it with false,
// as a failure does.
bool WriteAll(LabFront::Connection &c, const char *data, size_t size, Clock::time_point until)
{
    size_t done = 0;
    while (done < size) {
        long n = WriteSome(c, data + done, size - done);
        if (n > 0)
            done += size_t(n);
        else if (n != kWouldBlock || !WaitReady(c, until))
            return false;
    }
    return true;
}

std::string TrimSpace(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

// Only `name` is lowered, so `want` must be lowercase: NameIs("Content-Length", "content-length")
// is true.
bool NameIs(std::string_view name, std::string_view want)
{
    return name.size() == want.size() && std::equal(name.begin(), name.end(), want.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Reason phrases for the statuses the front refuses with; any other code gets "Error".
const char *StatusText(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

// httplib's view of a connection the front has prepared: the buffered head first, then the socket, each
// wait bounded by the per-read time-out and the request's deadline.
class FrontStream : public httplib::Stream
{
public:
    // Holds references only; Serve makes one per request on its stack, so m_consumed counts that
    // request alone.
    FrontStream(LabFront::Connection &c, const FrontLimits &limits) : m_c(c), m_limits(limits) {}

    bool is_readable() const override
    {
        // Bytes buffered by the loop, or decrypted bytes held inside OpenSSL, are invisible to
        // poll, so they count as readable first.
        if (!m_c.buffer.empty() || (m_c.ssl && SSL_pending(m_c.ssl) > 0))
            return true;
        pollfd p{m_c.fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 || WaitReady(m_c, ReadUntil());
    }
    bool is_writable() const override
    {
        pollfd p{m_c.fd, POLLOUT, 0};
        // Waits up to readTimeout seconds, 30 by default.
        return ::poll(&p, 1, m_limits.readTimeout * 1000) > 0;
    }
    ssize_t read(char *ptr, size_t size) override
    {
        // The loop already counted these bytes in `received`, so only m_consumed grows here.
        if (!m_c.buffer.empty()) {
            size_t n = std::min(size, m_c.buffer.size());
            std::memcpy(ptr, m_c.buffer.data(), n);
            m_c.buffer.erase(0, n);
            m_consumed += int64_t(n);
            return ssize_t(n);
        }
        for (;;) {
            long n = ReadSome(m_c, ptr, size);
            if (n > 0) {
                m_consumed += n;
                // Growing `received` extends the deadline: with the defaults, after 6,553,600
                // bytes it lies 60 + 100 seconds after requestStart.
                m_c.received += n;
                return n;
            }
            // A failed or timed-out read marks the stream, so that Serve closes without lingering.
            if (n != kWouldBlock || !WaitReady(m_c, ReadUntil())) {
                m_failed = true;
                return -1;
            }
        }
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        // Each write gets a fresh readTimeout budget, independent of the request deadline.
        auto until = Clock::now() + std::chrono::seconds(m_limits.readTimeout);
        if (!WriteAll(m_c, ptr, size, until)) {
            m_failed = true;
            return -1;
        }
        return ssize_t(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override { Address(true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { Address(false, ip, port); }
    socket_t socket() const override { return m_c.fd; }

    bool Failed() const { return m_failed; }
    // Whether httplib read the whole request, so that the next one starts where the buffer does.
    bool BodyDone() const { return m_consumed >= int64_t(m_c.headBytes) + m_c.bodyBytes; }

private:
    // The earlier of the per-read time-out and the request's deadline, which grows with what arrived.
    Clock::time_point ReadUntil() const
    {
        // minRate is clamped to at least 1 so the division cannot be by zero.
        auto deadline = m_c.requestStart + std::chrono::seconds(m_limits.requestTimeout) +
                        std::chrono::seconds(m_c.received / std::max<int64_t>(m_limits.minRate, 1));
        return std::min(deadline, Clock::now() + std::chrono::seconds(m_limits.readTimeout));
    }
    void Address(bool peer, std::string &ip, int &port) const
    {
        // The IP is left empty and the port 0 when the lookup fails or the family is neither IPv4
        // nor IPv6.
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int r = peer ? ::getpeername(m_c.fd, reinterpret_cast<sockaddr *>(&addr), &len)
                     : ::getsockname(m_c.fd, reinterpret_cast<sockaddr *>(&addr), &len);
        char buf[INET6_ADDRSTRLEN] = {};
        port = 0;
        if (r == 0 && addr.ss_family == AF_INET) {
            auto &a = reinterpret_cast<sockaddr_in &>(addr);
            ::inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
            port = ntohs(a.sin_port);
        } else if (r == 0 && addr.ss_family == AF_INET6) {
            auto &a = reinterpret_cast<sockaddr_in6 &>(addr);
            ::inet_ntop(AF_INET6, &a.sin6_addr, buf, sizeof buf);
            port = ntohs(a.sin6_port);
        }
        ip = buf;
    }

    LabFront::Connection &m_c;
    const FrontLimits &m_limits;
    int64_t m_consumed = 0;
    bool m_failed = false;
};

// Runs each task at once on the calling thread; with nothing queued, shutdown has nothing to wait
// for.
class InlineQueue : public httplib::TaskQueue
{
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

} // namespace

LabFront::LabFront(FrontLimits limits, SSL_CTX *tls) : m_limits(limits), m_tls(tls)
{
    // httplib's accept loop hands each socket over at once (process_and_close_socket below).
    new_task_queue = [] { return new InlineQueue; };
    // epoll watches the connections; the eventfd lets other threads break the loop out of
    // epoll_wait.
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wake < 0)
        throw std::runtime_error("cannot set up the connection front");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    // The loop thread starts last, once both descriptors exist.
    m_loop = std::thread([this] { Loop(); });
}

LabFront::~LabFront()
{
    // Stops every thread first, so none still uses a socket or the SSL context freed below, which
    // the constructor took over.
    Shutdown();
    ::close(m_epoll);
    ::close(m_wake);
    if (m_tls)
        SSL_CTX_free(m_tls);
}

void LabFront::StopListening()
{
    // exchange gives the socket to only one caller, so it is closed once.
    socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
}

void LabFront::Shutdown()
{
    // Makes a second call, such as the destructor's after an explicit one, return at once.
    if (m_shutDown)
        return;
    m_shutDown = true;
    {
        // Under the lock, so that no worker checks for work in between and then sleeps for good.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    Wake();
    // Once the loop has joined, m_watched may be used from this thread.
    if (m_loop.joinable())
        m_loop.join();
    {
        std::lock_guard lock(m_mutex);
        // Workers blocked on a socket return at once.
        for (Connection *c : m_open)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    m_jobReady.notify_all();
    // Workers leave only when the queue is empty, so queued jobs still run; Serve then closes
    // their connections because m_stopping is set.
    for (auto &t : m_workers)
        t.join();
    for (auto &[fd, c] : m_watched)
        Close(*c, false);
    m_watched.clear();
    // Catches connections queued after the loop's last swap.
    std::vector<std::shared_ptr<Connection>> incoming;
    {
        std::lock_guard lock(m_mutex);
        incoming.swap(m_incoming);
    }
    for (auto &c : incoming)
        Close(*c, false);
}

bool LabFront::process_and_close_socket(socket_t sock)
{
    auto c = std::make_shared<Connection>();
    c->fd = sock;
    {
        std::lock_guard lock(m_mutex);
        // Busy and watched connections alike count against maxConnections; past the cap, or while
        // stopping, the socket is closed at once.
        if (m_stopping || m_open.size() >= m_limits.maxConnections) {
            ::close(sock);
            return false;
        }
        m_open.insert(c.get());
    }
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (m_tls) {
        c->ssl = SSL_new(m_tls);
        SSL_set_fd(c->ssl, sock);
        SSL_set_accept_state(c->ssl);
        c->phase = Connection::Phase::Handshake;
        c->deadline = Clock::now() + std::chrono::seconds(m_limits.handshakeTimeout);
    } else {
        c->phase = Connection::Phase::Idle;
        c->deadline = Clock::now() + std::chrono::seconds(m_limits.keepAliveTimeout);
    }
    {
        std::lock_guard lock(m_mutex);
        // Only the loop thread may call Watch, so new connections reach it through this queue.
        m_incoming.push_back(c);
    }
    Wake();
    return true;
}

void LabFront::Wake()
{
    uint64_t one = 1;
    // Any non-zero counter makes the eventfd readable, so several wakes before the loop reads it
    // wake it once.
    [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
}

void LabFront::Loop()
{
    std::vector<epoll_event> events(128);
    while (!m_stopping) {
        auto now = Clock::now();
        // Sleeps at most one second, or until the earliest deadline.
        auto next = now + std::chrono::seconds(1);
        for (auto &[fd, c] : m_watched)
            next = std::min(next, c->deadline);
        // The extra millisecond makes up for truncating to milliseconds: a deadline 2.4 ms away
        // gives a wait of 3 ms, not 2.
        int timeout = int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1));
        int n = ::epoll_wait(m_epoll, events.data(), int(events.size()), timeout);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == m_wake) {
                uint64_t count;
                // Reading resets the eventfd counter to zero.
                [[maybe_unused]] auto r = ::read(m_wake, &count, sizeof count);
                continue;
            }
            auto it = m_watched.find(events[i].data.fd);
            if (it != m_watched.end())
                Advance(std::shared_ptr<Connection>(it->second));
        }
        std::vector<std::shared_ptr<Connection>> incoming;
        {
            std::lock_guard lock(m_mutex);
            incoming.swap(m_incoming);
        }
        // A returning connection may already hold the next pipelined request in its buffer, which
        // no epoll event would report, so Advance runs at once.
        for (auto &c : incoming) {
            Watch(c);
            Advance(c);
        }
        now = Clock::now();
        // Collected first, since Refuse and Unwatch erase from m_watched.
        std::vector<std::shared_ptr<Connection>> expired;
        for (auto &[fd, c] : m_watched)
            if (c->deadline <= now)
                expired.push_back(c);
        for (auto &c : expired) {
            // A half-arrived head gets a 408 answer; a handshake or an idle connection is only
            // closed.
            if (c->phase == Connection::Phase::Head) {
                Refuse(c, 408,
                       "request not complete within " + std::to_string(m_limits.requestTimeout) + " seconds");
            } else {
                Unwatch(c);
                Close(*c, false);
            }
        }
    }
}

void LabFront::Watch(const std::shared_ptr<Connection> &c)
{
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = c->fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, c->fd, &ev);
    m_watched[c->fd] = c;
}

// Removed before a worker takes over, so the loop gets no events for a socket a worker reads.
void LabFront::Unwatch(const std::shared_ptr<Connection> &c)
{
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd, nullptr);
    m_watched.erase(c->fd);
}

void LabFront::Advance(const std::shared_ptr<Connection> &c)
{
    if (c->phase == Connection::Phase::Handshake) {
        int r = SSL_do_handshake(c->ssl);
        if (r != 1) {
            int err = SSL_get_error(c->ssl, r);
            if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                Unwatch(c);
                Close(*c, false);
                return;
            }
            // Remembered for the re-arm at the end, which waits for whichever direction TLS asked
            // for.
            c->wantWrite = err == SSL_ERROR_WANT_WRITE;
        } else {
            c->wantWrite = false;
            c->phase = Connection::Phase::Idle;
            // After the handshake the first request gets keepAliveTimeout to begin.
            c->deadline = Clock::now() + std::chrono::seconds(m_limits.keepAliveTimeout);
        }
    }
    while (c->phase == Connection::Phase::Idle || c->phase == Connection::Phase::Head) {
        // True means the connection was handed to a worker and unwatched, so it must not be
        // re-armed here.
        if (CheckHead(c))
            return;
        char buf[16384];
        long n = ReadSome(*c, buf, sizeof buf);
        if (n == kWouldBlock)
            break;
        // Both a closed stream (0) and a failure close the connection without lingering.
        if (n <= 0) {
            Unwatch(c);
            Close(*c, false);
            return;
        }
        c->buffer.append(buf, size_t(n));
        c->received += n;
    }
    epoll_event ev{};
    ev.events = c->wantWrite ? EPOLLOUT : EPOLLIN;
    ev.data.fd = c->fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c->fd, &ev);
}

bool LabFront::CheckHead(const std::shared_ptr<Connection> &c)
{
    // An empty buffer leaves an Idle connection idle, under its keep-alive deadline.
    if (c->buffer.empty())
        return false;
    // The first byte starts the request clock; `received` restarts at the buffered size, which may
    // hold bytes left after the previous request.
    if (c->phase == Connection::Phase::Idle) {
        c->phase = Connection::Phase::Head;
        c->requestStart = Clock::now();
        c->received = int64_t(c->buffer.size());
        c->scanned = c->lines = 0;
    }
    c->deadline = c->requestStart + std::chrono::seconds(m_limits.requestTimeout) +
                  std::chrono::seconds(c->received / std::max<int64_t>(m_limits.minRate, 1));
    const std::string &b = c->buffer;
    size_t end = std::string::npos;
    // Counts CRLFs and stops at the one that closes the blank line. For "GET / HTTP/1.1\r\nHost:
    // a\r\n\r\n" it finds CRLFs at 14, 23 and 25, so lines is 3 and end is 27.
    for (size_t i = c->scanned; i + 1 < b.size(); ++i) {
        if (b[i] != '\r' || b[i + 1] != '\n')
            continue;
        ++c->lines;
        if (i >= 2 && b[i - 2] == '\r' && b[i - 1] == '\n') {
            end = i + 2;
            break;
        }
    }
    // Without an end it resumes at the last byte, since a trailing "\r" may pair with a "\n" still
    // to come.
    c->scanned = end == std::string::npos ? (b.empty() ? 0 : b.size() - 1) : end;
    // Without an end the whole buffer counts, so a head that never ends is refused once it passes
    // maxHeadBytes, which bounds the buffer.
    const size_t headBytes = end == std::string::npos ? b.size() : end;
    // The request line and the empty line are lines of the head as well.
    if (c->lines > m_limits.maxHeaders + 2) {
        Refuse(c, 431, "more than " + std::to_string(m_limits.maxHeaders) + " header lines");
        return true;
    }
    if (headBytes > m_limits.maxHeadBytes) {
        Refuse(c, 431, "request head larger than " + std::to_string(m_limits.maxHeadBytes) + " bytes");
        return true;
    }
    // Incomplete head: wait for more bytes.
    if (end == std::string::npos)
        return false;

    // Lengths are checked here, before anything reads a body by them: request smuggling and overflow.
    std::string length;
    bool chunked = false, closeAfter = false;
    // An HTTP/1.0 connection ends with its answer unless the client asks for "Keep-Alive" (spelt as
    // httplib expects it): the answer then says "Connection: close" instead of promising a connection
    // that is closed.
    const size_t firstLineEnd = b.find("\r\n");
    // True when the request line ends in "HTTP/1.0".
    const bool http10 = firstLineEnd >= 8 && b.compare(firstLineEnd - 8, 8, "HTTP/1.0") == 0;
    bool keepAlive10 = false;
    size_t pos = firstLineEnd + 2;
    // end - 2 is where the blank line's CRLF starts, so the loop reads header lines only.
    while (pos < end - 2) {
        size_t eol = b.find("\r\n", pos);
        std::string_view line(b.data() + pos, eol - pos);
        pos = eol + 2;
        size_t colon = line.find(':');
        // A line without a colon is skipped.
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, colon);
        std::string value = TrimSpace(line.substr(colon + 1));
        if (NameIs(name, "content-length")) {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
                Refuse(c, 400, "malformed Content-Length \"" + value.substr(0, 40) + "\"");
                return true;
            }
            // Leading zeros are stripped down to one digit: "007" becomes "7" and "000" becomes
            // "0", so that repeated headers compare by value.
            value.erase(0, std::min(value.find_first_not_of('0'), value.size() - 1));
            // Repeats with the same value, such as "10" and "010", are accepted.
            if (!length.empty() && length != value) {
                Refuse(c, 400, "two different Content-Length headers");
                return true;
            }
            length = value;
        } else if (NameIs(name, "transfer-encoding")) {
            // Any Transfer-Encoding value counts.
            chunked = true;
        } else if (NameIs(name, "connection") && NameIs(value, "close")) {
            closeAfter = true;
        } else if (NameIs(name, "connection") && value == "Keep-Alive") {
            keepAlive10 = true;
        }
    }
    if (chunked && !length.empty()) {
        Refuse(c, 400, "both Content-Length and Transfer-Encoding");
        return true;
    }
    int64_t bodyBytes = 0;
    if (!length.empty()) {
        // More than 18 digits is refused before std::stoll, which then cannot overflow; a 19-digit
        // value gets 413 whatever its size.
        if (length.size() > 18 || (bodyBytes = std::stoll(length)) > m_limits.maxContentLength) {
            Refuse(c, 413, "request body larger than " + std::to_string(m_limits.maxContentLength) + " bytes");
            return true;
        }
    }
    c->headBytes = end;
    c->bodyBytes = bodyBytes;
    // A chunked body's end is known only to httplib, so the connection ends with its answer.
    c->closeAfter = chunked || closeAfter || (http10 && !keepAlive10);
    Dispatch(c);
    return true;
}

void LabFront::Refuse(const std::shared_ptr<Connection> &c, int status, const std::string &reason)
{
    c->refused = true;
    c->refusal.httpStatus = status;
    c->refusal.reason = reason;
    // Method and target from the request line for onRefused: "GET /x HTTP/1.1" gives "GET" and
    // "/x". Without a space both stay empty; the line is cut at 8192 bytes and the method at 16.
    size_t eol = c->buffer.find("\r\n");
    std::string line = c->buffer.substr(0, std::min<size_t>(eol, 8192));
    size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    if (sp1 != std::string::npos) {
        c->refusal.method = line.substr(0, std::min<size_t>(sp1, 16));
        c->refusal.target = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    }
    // The answer goes out on a worker because it may wait two seconds to write and two more to
    // linger, which would stall the loop.
    Dispatch(c);
}

void LabFront::Dispatch(const std::shared_ptr<Connection> &c)
{
    // Unwatched first so that the loop gets no events while a worker owns the socket; the job's
    // copy of `c` keeps it alive.
    Unwatch(c);
    c->phase = Connection::Phase::Busy;
    Submit([this, c] { Serve(c); });
}

void LabFront::Submit(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    // Idle workers that were notified but have not taken their job yet count as busy.
    if (m_jobs.size() > m_idleWorkers && m_workers.size() < m_limits.maxWorkers)
        m_workers.emplace_back([this] { Work(); });
    m_jobReady.notify_one();
}

void LabFront::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idleWorkers;
        m_jobReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        --m_idleWorkers;
        // Reached empty only when stopping, because the wait otherwise needs a job.
        if (m_jobs.empty())
            return;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void LabFront::Serve(const std::shared_ptr<Connection> &c)
{
    // A refused request is answered and then closed with lingering, so the client can read the
    // answer.
    if (c->refused) {
        Answer(*c);
        Close(*c, true);
        return;
    }
    FrontStream stream(*c, m_limits);
    // With the default of 100, the 100th request on a connection is its last. closeNow is handed
    // to httplib, and the connection is closed after the answer.
    const bool closeNow =
        c->closeAfter || ++c->requests >= m_limits.maxRequestsPerConnection || m_stopping.load();
    bool closedByRequest = false;
    process_request(stream, closeNow, closedByRequest, [c](httplib::Request &req) { req.ssl = c->ssl; });
    // A connection is kept only when httplib read the whole request, so that the next bytes start
    // a new one. Lingering is used only when the body was left unread without a failure.
    if (closeNow || closedByRequest || stream.Failed() || !stream.BodyDone()) {
        Close(*c, !stream.BodyDone() && !stream.Failed());
        return;
    }
    c->phase = Connection::Phase::Idle;
    c->deadline = Clock::now() + std::chrono::seconds(m_limits.keepAliveTimeout);
    bool stopping;
    {
        std::lock_guard lock(m_mutex);
        stopping = m_stopping;
        // Decided under the lock, so the connection is either queued for the loop or closed here.
        if (!stopping)
            m_incoming.push_back(c);
    }
    if (stopping)
        Close(*c, false);
    else
        Wake();
}

void LabFront::Answer(Connection &c)
{
    std::string body;
    // Without a callback, or when it throws, the body is empty.
    if (onRefused) {
        try {
            FrontRefusal r = c.refusal;
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            char buf[INET6_ADDRSTRLEN] = {};
            // If getpeername fails, `remote` stays empty.
            if (::getpeername(c.fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
                ::inet_ntop(addr.ss_family,
                            addr.ss_family == AF_INET
                                ? static_cast<void *>(&reinterpret_cast<sockaddr_in &>(addr).sin_addr)
                                : static_cast<void *>(&reinterpret_cast<sockaddr_in6 &>(addr).sin6_addr),
                            buf, sizeof buf);
            r.remote = buf;
            body = onRefused(r);
        } catch (const std::exception &) {
            body.clear();
        }
    }
    const int status = c.refusal.httpStatus;
    // Always closes the connection and states Content-Length, so the client knows where the body
    // ends.
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                         "\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // A client that does not read gets a short chance only.
    WriteAll(c, answer.data(), answer.size(), Clock::now() + std::chrono::seconds(2));
}

void LabFront::Close(Connection &c, bool linger)
{
    // fd is set to -1 below, so a second Close returns here.
    if (c.fd < 0)
        return;
    if (linger) {
        // Reading what the client still sends for a moment lets it see the answer instead of a reset.
        if (c.ssl)
            SSL_shutdown(c.ssl);
        ::shutdown(c.fd, SHUT_WR);
        const auto until = Clock::now() + std::chrono::seconds(2);
        char buf[16384];
        size_t drained = 0;
        // Discards at most 16 MiB (16 << 20) for at most two seconds, with raw recv, since the
        // data is thrown away.
        while (drained < (size_t(16) << 20)) {
            pollfd p{c.fd, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                break;
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            drained += size_t(n);
        }
    }
    if (c.ssl) {
        SSL_free(c.ssl);
        c.ssl = nullptr;
    }
    ::close(c.fd);
    c.fd = -1;
    std::lock_guard lock(m_mutex);
    // Frees a place under maxConnections.
    m_open.erase(&c);
}

} // namespace labd
