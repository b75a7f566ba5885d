// A tiny HTTP server for the update check's tests: one thread on 127.0.0.1 at
// an ephemeral port, one connection at a time, each answered by the test's
// handler and then closed. Every wait in it is bounded, and it stops with its
// destructor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace update_test {

// A proxy from the environment must never carry the tests' requests.
inline void BypassProxies()
{
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
}

class Connection {
public:
    Connection(int fd, const std::atomic<bool>& stopping) : m_fd(fd), m_stopping(stopping) {}

    // All of `bytes`, or false once the client has gone.
    bool Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // A server that never answers: waits until the client gives up, the server
    // stops or half a minute has passed.
    void HoldUntilClientLeaves()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char scratch[256];
        while (!m_stopping && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::recv(m_fd, scratch, sizeof scratch, 0) <= 0)
                return;
        }
    }

private:
    int m_fd;
    const std::atomic<bool>& m_stopping;
};

struct Request {
    std::string target;  // "/ch/index.php/...?format=raw"
    std::string head;    // request line and headers
};

class TestServer {
public:
    using Handler = std::function<void(const Request&, Connection&)>;

    explicit TestServer(Handler handler) : m_handler(std::move(handler))
    {
        BypassProxies();
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

    ~TestServer()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::wstring Host() const { return L"127.0.0.1:" + std::to_wstring(m_port); }
    std::wstring Url(const std::string& path) const
    {
        return L"http://" + Host() + std::wstring(path.begin(), path.end());
    }
    std::vector<Request> Requests() const
    {
        std::lock_guard lock(m_lock);
        return m_requests;
    }

private:
    void Serve()
    {
        while (!m_stopping) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            Request request;
            if (ReadHead(fd, request.head)) {
                const std::size_t space = request.head.find(' ');
                const std::size_t end = request.head.find(' ', space + 1);
                if (space != std::string::npos && end != std::string::npos)
                    request.target = request.head.substr(space + 1, end - space - 1);
                {
                    std::lock_guard lock(m_lock);
                    m_requests.push_back(request);
                }
                Connection connection(fd, m_stopping);
                m_handler(request, connection);
            }
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    // The request up to its empty line: at most 16 KiB and 5 seconds.
    bool ReadHead(int fd, std::string& head)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (m_stopping || head.size() > 16384 || std::chrono::steady_clock::now() > end)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    Handler m_handler;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

// A loopback port nobody listens on: bound once to find it, then closed.
inline std::uint16_t UnusedLoopbackPort()
{
    BypassProxies();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// The answer's body as the server writes it: UTF-16LE, with the byte-order mark FF FE when asked.
inline std::string Utf16Body(std::u16string_view text, bool byteOrderMark = false)
{
    std::string bytes;
    if (byteOrderMark)
        bytes += "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A whole HTTP answer with `body`.
inline std::string HttpAnswer(std::string_view body, std::string_view status = "200 OK",
                              std::string_view extraHeaders = "")
{
    std::string answer = "HTTP/1.1 ";
    answer += status;
    answer += "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n";
    answer += extraHeaders;
    answer += "\r\n";
    answer += body;
    return answer;
}

// A handler that gives every request the same answer.
inline TestServer::Handler Answer(std::string answer)
{
    return [answer = std::move(answer)](const Request&, Connection& c) { c.Send(answer); };
}

}  // namespace update_test
