#include "demo.h"

#include "camsim.h"
#include "sim_socket.h"
#include "terminal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace camctl {

namespace {

// Set in the environment of the demo run again inside its own network namespace.
constexpr const char* kNetnsMarker = "CAMCTL_DEMO_NETNS";
constexpr const char* kDemoAddressName = "camctl --demo";

// A fresh network namespace has only lo, and it is down.
bool bringLoopbackUp(std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    if (!ok) error = std::strerror(errno);
    ::close(fd);
    return ok;
}

enum class Bind { Ok, Refused, Failed };

Bind probeBind(const std::string& address, std::string& error) {
    try {
        camsim::net::Socket s = camsim::net::listenTcp(address, camsim::kTelnetPort);
        return Bind::Ok;
    } catch (const camsim::net::NetError& e) {
        error = e.what();
        return e.accessDenied() ? Bind::Refused : Bind::Failed;
    }
}

std::string selfPath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

// Runs the demo again in a private user and network namespace, where this user is root
// and may bind port 23. Returns only if that could not be started.
void rerunInNamespace(const DemoOptions& options) {
    const std::string self = selfPath();
    if (self.empty()) return;
    std::vector<std::string> args = {"unshare", "--user", "--map-root-user", "--net", "--", self};
    args.insert(args.end(), options.argv.begin() + 1, options.argv.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv(kNetnsMarker, "1", 1);
    std::cout.flush();
    std::cerr.flush();
    ::execvp("unshare", argv.data());
    std::cerr << "camctl: cannot run unshare (util-linux): " << std::strerror(errno) << "\n";
    ::unsetenv(kNetnsMarker);
}

void explainRefusal(const std::string& address, const std::string& error) {
    const std::string self = selfPath().empty() ? "camctl" : selfPath();
    std::cerr << "camctl: the simulated camera cannot listen on " << address << ":23 (" << error
              << ").\n"
                 "Port 23 is privileged and this user may not bind it. Fixes:\n"
                 "  run camctl --demo as root, or\n"
                 "  sudo setcap cap_net_bind_service=+ep "
              << self
              << "\n"
                 "  sudo sysctl net.ipv4.ip_unprivileged_port_start=23\n";
}

void step(const std::string& text) { std::cout << "\n" << text << "\n" << std::flush; }

}  // namespace

int runDemo(const DemoOptions& options) {
    const bool inNamespace = std::getenv(kNetnsMarker) != nullptr;
    if (inNamespace) {
        ::unsetenv(kNetnsMarker);
        std::string error;
        if (!bringLoopbackUp(error)) {
            std::cerr << "camctl: cannot bring the loopback interface up in the private network "
                         "namespace: "
                      << error << "\n";
            return 1;
        }
    }
    const std::string address = camsim::loopbackAddressFor(kDemoAddressName);
    std::string error;
    switch (probeBind(address, error)) {
        case Bind::Ok: break;
        case Bind::Failed:
            std::cerr << "camctl: the simulated camera cannot listen on " << address << ":23 (" << error
                      << ").\n";
            return 1;
        case Bind::Refused:
            explainRefusal(address, error);
            if (inNamespace) return 1;
            std::cerr << "camctl: running the demo again inside a private network namespace "
                         "(unshare --user --map-root-user --net), where binding port 23 is allowed.\n";
            rerunInNamespace(options);
            return 1;
    }

    const std::string password = randomPassword(20);
    camsim::Scenario scenario;
    scenario.password = password;
    std::unique_ptr<camsim::Server> camera;
    try {
        camera = std::make_unique<camsim::Server>(address, scenario);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }

    Client client(std::cout, std::cerr);
    client.setSecret(password);
    if (!options.transcript.empty()) {
        const std::string why = client.openTranscript(options.transcript);
        if (!why.empty()) {
            std::cerr << "camctl: " << why << "\n";
            return 2;
        }
    }
    if (!options.record.empty()) {
        const std::string why = client.openRecord(options.record);
        if (!why.empty()) {
            std::cerr << "camctl: " << why << "\n";
            return 2;
        }
    }

    std::cout << "camctl demo: one whole camera session against the built-in simulated camera.\n"
                 "The camera (camsim) listens on "
              << address << (inNamespace ? ":23 in a private network namespace" : ":23")
              << "; its login is root with a freshly generated random password (not shown).\n"
                 "Each step shows the library call, its result code and the text it returned.\n";
    bool asExpected = true;
    const auto expect = [&asExpected](int got, int want) {
        if (got != want) {
            std::cout << "(expected result " << want << ")\n";
            asExpected = false;
        }
    };

    step("1. _camera_connect(\"" + address + "\", 23, &wsa, message, \"root\", password, " +
         std::to_string(options.timeout) +
         ")\n   connects, logs in, starts app_main and returns everything the camera printed up to "
         "app_main's first prompt:");
    const int rc = client.connect(address, "root", password, options.timeout);
    expect(rc, 0);
    if (rc != 0) return 1;

    step("2. _camera_cmd(\"version\", message, timeout): plain text, result 0:");
    expect(client.command("version", options.timeout), 0);
    step("3. _camera_cmd(\"status\", ...): several lines of text:");
    expect(client.command("status", options.timeout), 0);
    step("4. _camera_cmd(\"err 12\", ...): the camera prints an Error line; the result is its number:");
    expect(client.command("err 12", options.timeout), 12);
    step("5. _camera_cmd(\"warn 3\", ...): a Warning line; the result is its number as well:");
    expect(client.command("warn 3", options.timeout), 3);
    step("6. _camera_cmd(\"Status\", ...): a line the library refuses itself (a command starts with "
         "a-z): a negative code, the library's message on stderr:");
    const int refused = client.command("Status", options.timeout);
    if (refused >= 0) asExpected = false;
    step("7. _camera_disconnect(&wsa, message, timeout): quits app_main (bye), logs out (exit), closes "
         "the connection; the text is app_main's parting text:");
    expect(client.disconnect(options.timeout), 0);

    std::cout << "\n"
              << (asExpected ? "Demo complete: every call returned what it should.\n"
                             : "Demo finished, but some results were not the expected ones.\n")
              << "Next: run camsim --password-file FILE --listen 127.0.0.1 in one terminal and\n"
                 "camctl --host 127.0.0.1 --login root --password-file FILE in another.\n";
    return asExpected ? 0 : 1;
}

}  // namespace camctl
