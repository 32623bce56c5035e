#include "sim_socket.h"

#include <array>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <csignal>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace camsim::net {

namespace {

#ifdef _WIN32
struct WinsockInit {
    WinsockInit() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockInit() { WSACleanup(); }
};

void ensureInit() {
    static const WinsockInit init;
}

int lastError() { return WSAGetLastError(); }

// Wine's system message table has no text for most Winsock codes.
std::string fallbackText(int code) {
    const char* name = nullptr;
    switch (code) {
        case WSAEACCES: name = "permission denied (WSAEACCES)"; break;
        case WSAEADDRINUSE: name = "address already in use (WSAEADDRINUSE)"; break;
        case WSAEADDRNOTAVAIL: name = "address not available (WSAEADDRNOTAVAIL)"; break;
        case WSAECONNREFUSED: name = "connection refused (WSAECONNREFUSED)"; break;
        case WSAECONNRESET: name = "connection reset (WSAECONNRESET)"; break;
        case WSAETIMEDOUT: name = "timed out (WSAETIMEDOUT)"; break;
        default: break;
    }
    return name != nullptr ? name : "error " + std::to_string(code);
}

std::string errorText(int code) {
    char* buf = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&buf), 0,
                   nullptr);
    std::string text = buf != nullptr ? buf : fallbackText(code);
    LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool isAccessError(int code) { return code == WSAEACCES; }

SOCKET sock(const Socket& s) { return static_cast<SOCKET>(s.handle()); }
#else
void ensureInit() {}

int lastError() { return errno; }

std::string errorText(int code) { return std::strerror(code); }

bool isAccessError(int code) { return code == EACCES || code == EPERM; }

int sock(const Socket& s) { return s.handle(); }
#endif

sockaddr_in makeAddress(const std::string& ipv4, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) {
        throw NetError("not an IPv4 address: '" + ipv4 + "'", false);
    }
    return addr;
}

Socket newTcpSocket() {
    ensureInit();
    Socket s(static_cast<NativeHandle>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!s.valid()) {
        const int code = lastError();
        throw NetError("socket(): " + errorText(code), isAccessError(code));
    }
    return s;
}

}  // namespace

Socket& Socket::operator=(Socket&& o) noexcept {
    if (this != &o) {
        close();
        h_ = o.h_;
        o.h_ = kInvalidHandle;
    }
    return *this;
}

void Socket::close() noexcept {
    if (h_ == kInvalidHandle) return;
#ifdef _WIN32
    closesocket(static_cast<SOCKET>(h_));
#else
    ::close(h_);
#endif
    h_ = kInvalidHandle;
}

bool isIpv4(const std::string& text) {
    in_addr addr{};
    return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

Socket listenTcp(const std::string& ipv4, std::uint16_t port) {
    const sockaddr_in addr = makeAddress(ipv4, port);
    Socket s = newTcpSocket();
#ifndef _WIN32
    // Lets a restarted camsim bind while connections of the last one are in TIME_WAIT.
    // Winsock allows that without the option, and there SO_REUSEADDR means something else:
    // a second socket may bind a port in use, and Wine reports the clash with another
    // process's listener as WSAEACCES, which would read as a privileged-port refusal.
    int one = 1;
    setsockopt(sock(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
               sizeof one);
#endif
    if (bind(sock(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int code = lastError();
        throw NetError("bind: " + errorText(code),
                       isAccessError(code));
    }
    if (listen(sock(s), 16) != 0) {
        const int code = lastError();
        throw NetError("listen: " + errorText(code),
                       isAccessError(code));
    }
    return s;
}

Socket acceptConnection(const Socket& listener) {
    for (;;) {
        const auto h = accept(sock(listener), nullptr, nullptr);
        Socket s(static_cast<NativeHandle>(h));
        if (s.valid()) return s;
#ifndef _WIN32
        if (errno == EINTR || errno == ECONNABORTED) continue;
#endif
        return Socket{};
    }
}

void wakeAccept(const Socket& listener, const std::string& ipv4, std::uint16_t port) {
#ifdef _WIN32
    // Winsock does not wake accept() on shutdown(); a connection of our own does.
    (void)listener;
    try {
        Socket waker = connectTcp(ipv4, port);
    } catch (const NetError&) {
    }
#else
    (void)ipv4;
    (void)port;
    ::shutdown(sock(listener), SHUT_RDWR);
#endif
}

Socket connectTcp(const std::string& ipv4, std::uint16_t port) {
    const sockaddr_in addr = makeAddress(ipv4, port);
    Socket s = newTcpSocket();
    if (connect(sock(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int code = lastError();
        throw NetError("connect " + ipv4 + ":" + std::to_string(port) + ": " + errorText(code),
                       isAccessError(code));
    }
    setNoDelay(s);
    return s;
}

bool sendAll(const Socket& s, std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
        const int chunk = bytes.size() > 1u << 20 ? 1 << 20 : static_cast<int>(bytes.size());
        const int n = send(sock(s), bytes.data(), chunk, 0);
#else
#ifdef MSG_NOSIGNAL
        const int flags = MSG_NOSIGNAL;
#else
        const int flags = 0;
#endif
        const ssize_t n = send(sock(s), bytes.data(), bytes.size(), flags);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

RecvStatus recvSome(const Socket& s, std::string& out, int timeoutMs) {
    std::array<char, 65536> buf{};
    for (;;) {
#ifdef _WIN32
        if (timeoutMs >= 0) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(sock(s), &set);
            timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
            const int r = select(0, &set, nullptr, nullptr, &tv);
            if (r == 0) return RecvStatus::Timeout;
            if (r < 0) return RecvStatus::Error;
        }
        const int n = recv(sock(s), buf.data(), static_cast<int>(buf.size()), 0);
#else
        if (timeoutMs >= 0) {
            pollfd p{sock(s), POLLIN, 0};
            const int r = poll(&p, 1, timeoutMs);
            if (r == 0) return RecvStatus::Timeout;
            if (r < 0) {
                if (errno == EINTR) continue;
                return RecvStatus::Error;
            }
        }
        const ssize_t n = recv(sock(s), buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n == 0) return RecvStatus::Closed;
        if (n < 0) return RecvStatus::Error;
        out.append(buf.data(), static_cast<std::size_t>(n));
        return RecvStatus::Data;
    }
}

void setNoDelay(const Socket& s) {
    int one = 1;
    setsockopt(sock(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
}

void shutdownSend(const Socket& s) {
#ifdef _WIN32
    ::shutdown(sock(s), SD_SEND);
#else
    ::shutdown(sock(s), SHUT_WR);
#endif
}

void shutdownBoth(const Socket& s) {
#ifdef _WIN32
    ::shutdown(sock(s), SD_BOTH);
#else
    ::shutdown(sock(s), SHUT_RDWR);
#endif
}

#ifdef _WIN32
namespace {
std::mutex gSignalMutex;
std::condition_variable gSignalCv;
bool gSignalled = false;

BOOL WINAPI onConsoleEvent(DWORD) {
    {
        const std::lock_guard<std::mutex> lock(gSignalMutex);
        gSignalled = true;
    }
    gSignalCv.notify_all();
    return TRUE;
}
}  // namespace

int exitCodeOf(int systemResult) { return systemResult; }

void blockTerminationSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

void waitForTerminationSignal() {
    std::unique_lock<std::mutex> lock(gSignalMutex);
    gSignalCv.wait(lock, [] { return gSignalled; });
}
#else
namespace {
sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

int exitCodeOf(int systemResult) {
    return WIFEXITED(systemResult) ? WEXITSTATUS(systemResult) : -1;
}

void blockTerminationSignals() {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void waitForTerminationSignal() {
    const sigset_t set = terminationSet();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
}
#endif

Socket listenForClients(const std::string& ipv4, std::uint16_t port) {
    if (!isIpv4(ipv4)) throw std::runtime_error("camsim: '" + ipv4 + "' is not an IPv4 address");
    try {
        return listenTcp(ipv4, port);
    } catch (const NetError& e) {
        throw std::runtime_error(
            "camsim: cannot listen on " + ipv4 + ":" + std::to_string(port) + " (" + e.what() +
            ")." + (e.accessDenied() ? "" : " Is the address local and free?") +
            " Port 23 is privileged: run as root or give the program CAP_NET_BIND_SERVICE "
            "(sudo setcap cap_net_bind_service=+ep <program>), or allow unprivileged "
            "binding (sudo sysctl net.ipv4.ip_unprivileged_port_start=23).");
    }
}

}  // namespace camsim::net
