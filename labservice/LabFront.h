#pragma once
// The connection front of the service. httplib accepts the connections; from there one event-driven
// thread does the TLS handshake and reads each request's head, checks it against the limits, and only
// then hands the connection to a worker, where httplib reads the body, routes and answers. A client that
// trickles its handshake or head costs a socket, not a worker; every request has a whole-request deadline.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace labd {

struct FrontLimits
{
    size_t maxHeaders = 100;
    size_t maxHeadBytes = 64 * 1024;
    int requestTimeout = 60;  // seconds for head and body ...
    int64_t minRate = 65536;  // ... plus one second for every this many bytes received
    int handshakeTimeout = 5; // seconds
    int keepAliveTimeout = 5; // seconds between requests
    int readTimeout = 30;     // seconds one read or write may wait
    size_t maxConnections = 512;
    size_t maxWorkers = 256;
    size_t maxRequestsPerConnection = 100;
    int64_t maxContentLength = int64_t(1) << 40; // the largest body any path takes
};

// A request the front answers itself, before the service sees it.
struct FrontRefusal
{
    std::string method, target, remote;
    int httpStatus = 400;
    std::string reason;
};

class LabFront : public httplib::Server
{
public:
    // `tls` (taken over, may be null for plain HTTP) serves every connection.
    LabFront(FrontLimits limits, SSL_CTX *tls);
    ~LabFront() override;
    LabFront(const LabFront &) = delete;
    LabFront &operator=(const LabFront &) = delete;

    // Called on a worker for every refused request; returns the body of the answer.
    std::function<std::string(const FrontRefusal &)> onRefused;

    // Stops accepting, also when called before the accept loop has begun (httplib's stop() then does
    // nothing, and the loop would run on).
    void StopListening();
    // Ends the front's threads and connections once listening has stopped.
    void Shutdown();

    struct Connection;

private:
    bool process_and_close_socket(socket_t sock) override;

    void Loop();
    void Advance(const std::shared_ptr<Connection> &c);
    bool CheckHead(const std::shared_ptr<Connection> &c);
    void Refuse(const std::shared_ptr<Connection> &c, int status, const std::string &reason);
    void Dispatch(const std::shared_ptr<Connection> &c);
    void Watch(const std::shared_ptr<Connection> &c);
    void Unwatch(const std::shared_ptr<Connection> &c);
    void Wake();
    void Serve(const std::shared_ptr<Connection> &c);
    void Answer(Connection &c);
    void Close(Connection &c, bool linger);
    void Submit(std::function<void()> job);
    void Work();

    FrontLimits m_limits;
    SSL_CTX *m_tls = nullptr;
    int m_epoll = -1;
    int m_wake = -1;
    std::thread m_loop;
    std::atomic<bool> m_stopping{false};
    bool m_shutDown = false;

    std::mutex m_mutex; // guards the members below
    std::vector<std::shared_ptr<Connection>> m_incoming; // new or returning, for the loop to watch
    std::set<Connection *> m_open;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_workers;
    size_t m_idleWorkers = 0;
    std::condition_variable m_jobReady;

    std::map<int, std::shared_ptr<Connection>> m_watched; // loop thread only
};

} // namespace labd
