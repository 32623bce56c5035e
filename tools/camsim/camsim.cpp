#include "camsim.h"

#include "connection_pool.h"
#include "sim_socket.h"
#include "sim_telnet.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace camsim {

namespace {

constexpr std::size_t kMaxLine = 65536;
constexpr std::size_t kMaxRecorded = 64u << 20;
constexpr std::size_t kMaxFlood = 64u << 20;
constexpr std::size_t kMaxWarnings = 100000;
constexpr std::size_t kMaxFrames = 1000;
// How long a connection camsim has closed waits for the client's close.
constexpr int kDrainTimeoutMs = 2000;

const char* const kBanner = "\r\nCamSim camera simulator\r\n";
const char* const kLoginPrompt = "login: ";
const char* const kPasswordPrompt = "Password: ";
const char* const kMotd = "\r\nWelcome to the camsim camera\r\n\r\n";
const char* const kShellPrompt = "~ # ";
const char* const kVersion = "app_main 3.1.4 (camsim)\r\n";

const char* const kAppHelp =
    "  help            this list\r\n"
    "  status          camera status, several lines\r\n"
    "  version         app version\r\n"
    "  err N           error result line with number N\r\n"
    "  warn N          warning result line with number N\r\n"
    "  warnings K      K lines the client counts as warnings\r\n"
    "  eng             engineering prompt\r\n"
    "  fact            factory prompt\r\n"
    "  normal          normal prompt\r\n"
    "  sigterm         app killed by signal 15, back to the shell\r\n"
    "  bye, rc bye     leave the app, back to the shell\r\n"
    "  flood N         N bytes of filler text\r\n"
    "  acq [N]         acquire N frames (default 1) after a delay\r\n"
    "  echo TEXT       print TEXT\r\n";

bool applies(Phase knob, Phase p) {
    if (knob == Phase::None || p == Phase::None) return false;
    return knob == Phase::Any || knob == p;
}

// Lower-case letters, digits, spaces and CR LF only, so it cannot contain or
// complete any marker the client looks for.
std::string floodText(std::size_t n) {
    static const std::string line = "filler text 0123456789 abcdefghijklmnopqrstuvwxyz camsim\r\n";
    std::string out = line;
    while (out.size() < n) out += out;  // doubling: cheap even for megabytes
    out.resize(n);
    return out;
}

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

bool isIntegerText(std::string_view s) {
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::size_t> parseCount(std::string_view s, std::size_t max) {
    if (s.empty() || s.size() > 12 || !std::all_of(s.begin(), s.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) {
        return std::nullopt;
    }
    const std::size_t v = std::stoull(std::string(s));
    if (v > max) return std::nullopt;
    return v;
}

struct Record {
    std::string received;
    std::string sent;
    std::vector<std::string> sends;
    std::vector<std::string> lines;
    std::vector<std::string> telnet;
    std::vector<std::string> observations;
    std::vector<std::string> errors;
    std::vector<std::string> terminalTypes;
    bool closed = false;
    bool clientClosedFirst = false;
};

}  // namespace

struct Connection {
    std::size_t index = 0;
    Record rec;               // guarded by Server::Impl::m
    bool finished = false;    // guarded by Server::Impl::m
    std::mutex sockMutex;     // closing vs. shutdown from the destructor
    net::Socket sock;
    std::thread thread;
};

struct Server::Impl {
    std::string ip;
    Logger logger;
    mutable std::mutex m;
    mutable std::condition_variable cv;
    Scenario scenario;                                // guarded by m
    bool stopping = false;                            // guarded by m
    std::vector<std::unique_ptr<Connection>> conns;   // guarded by m
    net::Socket listener;
    std::thread acceptThread;

    void acceptLoop();

    // Waits d unless the server is stopping; false if it is.
    bool sleepFor(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> lock(m);
        return !cv.wait_for(lock, d, [this] { return stopping; });
    }

    bool isStopping() const {
        const std::lock_guard<std::mutex> lock(m);
        return stopping;
    }

    template <class F>
    void update(Connection& c, F&& f) {
        {
            const std::lock_guard<std::mutex> lock(m);
            f(c.rec);
        }
        cv.notify_all();
    }

    // Caller holds m.
    const Connection* find(std::size_t index) const {
        if (conns.empty()) return nullptr;
        if (index == kLast) return conns.back().get();
        return index < conns.size() ? conns[index].get() : nullptr;
    }

    template <class T, class F>
    T read(std::size_t index, F&& f) const {
        const std::lock_guard<std::mutex> lock(m);
        const Connection* c = find(index);
        return c != nullptr ? f(c->rec) : T{};
    }
};

namespace {

// One connection, from accept to close, on its own thread.
class Session {
public:
    Session(Server::Impl& srv, Connection& conn, Scenario sc)
        : srv_(srv), conn_(conn), sc_(std::move(sc)),
          peer_(sc_.terminalTypeRequests, sc_.terminalTypeEarly) {}

    void run();

private:
    enum class State { Login, Password, Shell, App, Done };
    enum class Mode { Normal, Eng, Fact };

    struct Part {
        std::chrono::milliseconds pauseBefore{0};
        std::string bytes;
    };

    // One answer: text and telnet bytes in sends separated by pauses.
    class Reply {
    public:
        Reply(Phase phase, const Scenario& sc) : phase_(phase), sc_(sc) {}

        void text(std::string_view t) {
            if (!applies(sc_.iacInTextAt, phase_) && !applies(sc_.nulAfterCrAt, phase_)) {
                parts_.back().bytes += telnet::escapeData(t);
                return;
            }
            std::string s;
            s.reserve(t.size());
            for (const char c : t) {
                if (c == '\r' && applies(sc_.iacInTextAt, phase_)) s += '\xFF';
                s += c;
                if (c == '\r' && applies(sc_.nulAfterCrAt, phase_)) s += '\0';
            }
            parts_.back().bytes += telnet::escapeData(s);
        }
        void raw(std::string_view bytes) { parts_.back().bytes += bytes; }
        void pause(std::chrono::milliseconds d) { parts_.push_back(Part{d, {}}); }
        void prompt(std::string_view p) {
            if (applies(sc_.separatePromptAt, phase_) && !parts_.back().bytes.empty()) {
                pause(sc_.separatePromptPause);
            }
            text(p);
        }

        Phase phase() const { return phase_; }
        std::vector<Part>& parts() { return parts_; }

    private:
        Phase phase_;
        const Scenario& sc_;
        std::vector<Part> parts_{Part{}};
    };

    Reply reply(Phase p) const { return Reply(p, sc_); }
    Phase inputPhase() const;
    bool echoing() const;
    const char* appPrompt() const;

    void log(const std::string& text) const;
    void observe(const std::string& text);
    void deliver(Reply r, bool isEcho = false);
    void sendSegments(const std::string& bytes, Phase phase);
    void sendRaw(std::string_view bytes);
    bool pause(std::chrono::milliseconds d);
    void closeByServer(const std::string& why);

    void onTelnet(const telnet::Peer::Events& ev);
    void onData(std::string_view data);
    void endLine();
    void flushEcho();
    void handleLine(const std::string& line);
    void handleLogin(const std::string& line);
    void handlePassword(const std::string& line);
    void handleShell(const std::string& line);
    void handleApp(const std::string& line);

    Server::Impl& srv_;
    Connection& conn_;
    const Scenario sc_;
    telnet::Peer peer_;
    State state_ = State::Login;
    Mode mode_ = Mode::Normal;
    std::string line_;
    std::string echo_;
    std::string loginName_;
    bool skipAfterCr_ = false;
    bool lineOverflow_ = false;
    bool silent_ = false;
    bool subnegOpen_ = false;
    bool serverClosed_ = false;
    bool sendFailed_ = false;
    bool recordFull_ = false;
    int refusals_ = 0;
    std::size_t frames_ = 0;
};

Phase Session::inputPhase() const {
    switch (state_) {
        case State::Login: return Phase::Login;
        case State::Password: return Phase::Password;
        case State::Shell: return Phase::Shell;
        case State::App: return Phase::Command;
        case State::Done: return Phase::Exit;
    }
    return Phase::None;
}

bool Session::echoing() const {
    return peer_.localEnabled(telnet::kEcho) && state_ != State::Done && !serverClosed_ && !silent_;
}

const char* Session::appPrompt() const {
    switch (mode_) {
        case Mode::Eng: return "ENG> ";
        case Mode::Fact: return "FACT> ";
        case Mode::Normal: break;
    }
    return "OK> ";
}

void Session::log(const std::string& text) const {
    if (!srv_.logger) return;
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on the + chain.
    std::string line = "[";
    line += std::to_string(conn_.index);
    line += "] ";
    line += text;
    srv_.logger(line);
}

void Session::observe(const std::string& text) {
    log("* " + text);
    srv_.update(conn_, [&](Record& r) { r.observations.push_back(text); });
}

bool Session::pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) return !srv_.isStopping();
    return srv_.sleepFor(d);
}

void Session::sendRaw(std::string_view bytes) {
    if (bytes.empty() || sendFailed_) return;
    // Recorded first, so a test that has read these bytes also finds them here.
    srv_.update(conn_, [&](Record& r) {
        if (r.sent.size() < kMaxRecorded) {
            r.sent.append(bytes);
            r.sends.emplace_back(bytes);
        }
    });
    if (!net::sendAll(conn_.sock, bytes)) sendFailed_ = true;
}

void Session::sendSegments(const std::string& bytes, Phase phase) {
    std::vector<std::size_t> cuts;
    const std::string& marker = sc_.splitMarker;
    if (marker.size() >= 2 && applies(sc_.splitAt, phase)) {
        const std::size_t offset = std::clamp<std::size_t>(sc_.splitOffset, 1, marker.size() - 1);
        for (auto pos = bytes.find(marker); pos != std::string::npos;
             pos = bytes.find(marker, pos + marker.size())) {
            cuts.push_back(pos + offset);
        }
    }
    cuts.push_back(bytes.size());
    const bool drip = applies(sc_.dripAt, phase);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (i > 0 && !pause(sc_.splitPause)) return;
        const std::string_view segment = std::string_view(bytes).substr(begin, cuts[i] - begin);
        begin = cuts[i];
        if (!drip) {
            sendRaw(segment);
            continue;
        }
        for (std::size_t k = 0; k < segment.size(); ++k) {
            if (k > 0 && !pause(sc_.dripPause)) return;
            sendRaw(segment.substr(k, 1));
        }
    }
}

void Session::closeByServer(const std::string& why) {
    if (serverClosed_) return;
    serverClosed_ = true;
    net::shutdownSend(conn_.sock);
    log("* closing: " + why);
    srv_.update(conn_, [&](Record& r) {
        r.observations.push_back("closed by camsim");
        if (!r.closed) {
            r.closed = true;
            r.clientClosedFirst = false;
        }
    });
}

void Session::deliver(Reply r, bool isEcho) {
    if (silent_ || serverClosed_ || sendFailed_) return;
    const Phase phase = r.phase();
    const std::string name(phaseName(phase));
    if (!isEcho) {
        if (applies(sc_.delayAt, phase) && !pause(sc_.delay)) return;
        if (applies(sc_.closeAt, phase)) {
            closeByServer("close at " + name);
            return;
        }
        if (applies(sc_.silentAt, phase)) {
            silent_ = true;
            observe("silent");
            return;
        }
        std::string prefix;
        if (applies(sc_.floodAt, phase)) prefix += floodText(sc_.floodBytes);
        if (applies(sc_.nulStormAt, phase)) prefix.append(sc_.nulStormBytes, '\0');
        if (applies(sc_.iacNopStormAt, phase)) {
            for (std::size_t i = 0; i < sc_.iacNopStormCount; ++i) {
                prefix += static_cast<char>(telnet::IAC);
                prefix += static_cast<char>(telnet::NOP);
            }
        }
        if (applies(sc_.unknownOptionsAt, phase)) {
            for (std::size_t i = 0; i < sc_.unknownOptionsCount; ++i) {
                // Options 60..239: none of them is one camsim or the client uses.
                const auto option = static_cast<unsigned char>(60 + (i / 2) % 180);
                prefix += peer_.request(i % 2 == 0 ? telnet::DO : telnet::WILL, option);
            }
        }
        if (applies(sc_.unclosedSubnegAt, phase)) {
            prefix += static_cast<char>(telnet::IAC);
            prefix += static_cast<char>(telnet::SB);
            prefix += static_cast<char>(sc_.unclosedSubnegOption);
            prefix += "camsim";
            subnegOpen_ = true;
        }
        if (!prefix.empty()) r.parts().insert(r.parts().begin(), Part{{}, std::move(prefix)});
    }
    if (srv_.logger) {
        std::string all;
        for (const Part& p : r.parts()) all += p.bytes;
        if (all.size() > 2000) all = all.substr(0, 2000) + "... (" + std::to_string(all.size()) + " bytes)";
        log((isEcho ? "echo " : "send ") + name + ": " + telnet::describe(all));
    }
    for (const Part& p : r.parts()) {
        if (p.pauseBefore.count() > 0 && !pause(p.pauseBefore)) return;
        sendSegments(p.bytes, phase);
    }
}

void Session::onTelnet(const telnet::Peer::Events& ev) {
    if (srv_.logger) {
        for (const auto& c : ev.commands) log("recv telnet: " + telnet::describe(c));
        for (const auto& o : ev.observations) log("* " + o);
        for (const auto& e : ev.errors) log("* protocol error: " + e);
    }
    srv_.update(conn_, [&](Record& r) {
        const auto add = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        add(r.telnet, ev.commands);
        add(r.observations, ev.observations);
        add(r.errors, ev.errors);
        add(r.terminalTypes, ev.terminalTypes);
    });
    std::string reply = ev.reply;
    if (subnegOpen_) {
        // Keep the fault's sub-negotiation open: an IAC SE would close it.
        const std::string send{static_cast<char>(telnet::IAC), static_cast<char>(telnet::SB),
                               static_cast<char>(telnet::kTerminalType),
                               static_cast<char>(telnet::kTtypeSend), static_cast<char>(telnet::IAC),
                               static_cast<char>(telnet::SE)};
        for (auto pos = reply.find(send); pos != std::string::npos; pos = reply.find(send)) {
            reply.erase(pos, send.size());
            observe("terminal type request withheld: subnegotiation left open");
        }
    }
    if (!reply.empty() && !silent_ && !serverClosed_) {
        log("send telnet: " + telnet::describe(reply));
        sendRaw(reply);
    }
}

void Session::onData(std::string_view data) {
    for (const char c : data) {
        if (skipAfterCr_) {
            skipAfterCr_ = false;
            if (c == '\n' || c == '\0') continue;
        }
        if (c == '\r') {
            skipAfterCr_ = true;
            endLine();
            continue;
        }
        if (c == '\n') {
            endLine();
            continue;
        }
        if (c == '\0') continue;
        if (line_.size() < kMaxLine) {
            line_ += c;
        } else if (!lineOverflow_) {
            lineOverflow_ = true;
            srv_.update(conn_, [](Record& r) {
                r.errors.push_back("line longer than " + std::to_string(kMaxLine) + " bytes, cut");
            });
        }
        if (echoing() && state_ != State::Password) echo_ += c;
    }
    flushEcho();
}

void Session::flushEcho() {
    if (echo_.empty()) return;
    Reply r = reply(inputPhase());
    r.raw(telnet::escapeData(echo_));
    echo_.clear();
    deliver(std::move(r), true);
}

void Session::endLine() {
    std::string line;
    line.swap(line_);
    lineOverflow_ = false;
    log("recv line: " + (state_ == State::Password ? std::string("******") : telnet::describe(line)));
    srv_.update(conn_, [&](Record& r) { r.lines.push_back(line); });
    if (echoing()) echo_ += "\r\n";
    flushEcho();
    if (!serverClosed_ && state_ != State::Done) handleLine(line);
}

void Session::handleLine(const std::string& line) {
    switch (state_) {
        case State::Login: handleLogin(line); break;
        case State::Password: handlePassword(line); break;
        case State::Shell: handleShell(line); break;
        case State::App: handleApp(line); break;
        case State::Done: break;
    }
}

void Session::handleLogin(const std::string& line) {
    const std::string name = trim(line);
    if (name.empty()) {
        Reply r = reply(Phase::Login);
        r.prompt(kLoginPrompt);
        deliver(std::move(r));
        return;
    }
    loginName_ = name;
    state_ = State::Password;
    Reply r = reply(Phase::Password);
    r.prompt(kPasswordPrompt);
    deliver(std::move(r));
}

void Session::handlePassword(const std::string& line) {
    bool ok = !sc_.password.empty() && loginName_ == sc_.login && line == sc_.password;
    if (ok && refusals_ < sc_.refuseCorrectPassword) {
        ++refusals_;
        ok = false;
    }
    if (ok) {
        observe("login ok");
        state_ = State::Shell;
        Reply r = reply(Phase::Shell);
        r.text(kMotd);
        r.prompt(kShellPrompt);
        deliver(std::move(r));
        return;
    }
    observe("login incorrect");
    state_ = State::Login;
    Reply r = reply(Phase::Login);
    r.text("\r\nLogin incorrect\r\n");
    r.prompt(kLoginPrompt);
    deliver(std::move(r));
}

void Session::handleShell(const std::string& line) {
    const std::vector<std::string> w = words(line);
    if (w.empty()) {
        Reply r = reply(Phase::Shell);
        r.prompt(kShellPrompt);
        deliver(std::move(r));
        return;
    }
    if (w[0] == "exit") {
        state_ = State::Done;
        Reply r = reply(Phase::Exit);
        r.text("logout\r\n");
        deliver(std::move(r));
        if (!sc_.keepOpenAfterExit && !silent_) closeByServer("exit");
        return;
    }
    if (w[0] == "app_main" && !sc_.appMissing) {
        state_ = State::App;
        mode_ = Mode::Normal;
        observe("app_main started");
        Reply r = reply(Phase::AppStart);
        r.text(kVersion);
        r.text("sensor init ... done\r\n");
        r.text("shutter init ... done\r\n");
        r.text("ready\r\n");
        r.prompt(appPrompt());
        deliver(std::move(r));
        return;
    }
    Reply r = reply(Phase::Shell);
    r.text("sh: " + w[0] + ": not found\r\n");
    r.prompt(kShellPrompt);
    deliver(std::move(r));
}

void Session::handleApp(const std::string& line) {
    const std::vector<std::string> w = words(line);
    const std::string cmd = w.empty() ? std::string() : w[0];
    const std::string arg = w.size() > 1 ? w[1] : std::string();

    if (cmd == "bye" || (cmd == "rc" && arg == "bye" && w.size() == 2)) {
        state_ = State::Shell;
        Reply r = reply(Phase::Bye);
        r.text("app_main: bye\r\n");
        r.prompt(kShellPrompt);
        deliver(std::move(r));
        return;
    }
    Reply r = reply(Phase::Command);
    const auto badArgument = [&] { r.text("Error 2: bad argument\r\n"); };
    if (cmd.empty()) {
    } else if (cmd == "help") {
        r.text(kAppHelp);
    } else if (cmd == "status") {
        const char* mode = mode_ == Mode::Eng ? "engineering" : mode_ == Mode::Fact ? "factory" : "normal";
        r.text("camera status\r\n");
        r.text(std::string("  mode: ") + mode + "\r\n");
        r.text("  sensor: ready\r\n");
        r.text("  temperature: 41 c\r\n");
        r.text("  frames acquired: " + std::to_string(frames_) + "\r\n");
    } else if (cmd == "version") {
        r.text(kVersion);
    } else if (cmd == "err" || cmd == "warn") {
        if (w.size() != 2 || !isIntegerText(arg)) {
            badArgument();
        } else if (cmd == "err") {
            r.text("Error " + arg + ": simulated error\r\n");
        } else {
            r.text("Warning " + arg + ": simulated warning\r\n");
        }
    } else if (cmd == "warnings") {
        const auto k = parseCount(arg, kMaxWarnings);
        if (!k) {
            badArgument();
        } else {
            for (std::size_t i = 1; i <= *k; ++i) {
                r.text("sim warning: item " + std::to_string(i) + " of " + std::to_string(*k) + "\r\n");
            }
        }
    } else if (cmd == "eng" || cmd == "fact" || cmd == "normal") {
        mode_ = cmd == "eng" ? Mode::Eng : cmd == "fact" ? Mode::Fact : Mode::Normal;
        r.text(cmd == "eng" ? "engineering mode\r\n" : cmd == "fact" ? "factory mode\r\n" : "normal mode\r\n");
    } else if (cmd == "sigterm") {
        state_ = State::Shell;
        r.text("app_main: got SIGTERM, exiting\r\n");
        r.pause(sc_.sigtermPause);
        r.text(kShellPrompt);
        deliver(std::move(r));
        return;
    } else if (cmd == "flood") {
        const auto n = parseCount(arg, kMaxFlood);
        if (!n) badArgument();
        else r.text(floodText(*n));
    } else if (cmd == "acq") {
        const auto n = w.size() > 1 ? parseCount(arg, kMaxFrames) : std::optional<std::size_t>(1);
        if (!n) {
            badArgument();
        } else {
            r.pause(sc_.acqDelay);
            for (std::size_t i = 1; i <= *n; ++i) {
                r.text("frame " + std::to_string(i) + " of " + std::to_string(*n) + " stored\r\n");
            }
            frames_ += *n;
            r.text("acquisition complete\r\n");
        }
    } else if (cmd == "echo") {
        const auto at = line.find("echo");
        r.text(trim(std::string_view(line).substr(at + 4)) + "\r\n");
    } else {
        r.text("Error 1: unknown command\r\n");
    }
    r.prompt(appPrompt());
    deliver(std::move(r));
}

void Session::run() {
    {
        Reply r = reply(Phase::Negotiation);
        r.raw(peer_.start());
        r.text(kBanner);
        deliver(std::move(r));
        Reply login = reply(Phase::Login);
        login.prompt(kLoginPrompt);
        deliver(std::move(login));
    }
    bool clientClosed = false;
    for (;;) {
        if (srv_.isStopping()) break;
        std::string buf;
        const net::RecvStatus st = net::recvSome(conn_.sock, buf, serverClosed_ ? kDrainTimeoutMs : -1);
        if (st == net::RecvStatus::Timeout) break;
        if (st != net::RecvStatus::Data) {
            clientClosed = true;
            break;
        }
        srv_.update(conn_, [&](Record& r) {
            if (r.received.size() + buf.size() <= kMaxRecorded) {
                r.received += buf;
            } else if (!recordFull_) {
                recordFull_ = true;
                r.errors.push_back("more than " + std::to_string(kMaxRecorded) +
                                   " bytes received; recording stopped");
            }
        });
        telnet::Peer::Events ev;
        peer_.feed(buf, ev);
        onTelnet(ev);
        onData(ev.data);
    }
    telnet::Peer::Events ev;
    peer_.finish(ev);
    onTelnet(ev);
    if (clientClosed) log("* connection closed by the client");
    {
        const std::lock_guard<std::mutex> lock(conn_.sockMutex);
        conn_.sock.close();
    }
    {
        const std::lock_guard<std::mutex> lock(srv_.m);
        if (!conn_.rec.closed) {
            conn_.rec.closed = true;
            conn_.rec.clientClosedFirst = clientClosed;
        }
        conn_.finished = true;
    }
    srv_.cv.notify_all();
}

}  // namespace

void Server::Impl::acceptLoop() {
    acceptConnections(*this, [this](Connection& ref) {
        return std::thread([this, &ref, sc = scenario] {
            Session session(*this, ref, sc);
            session.run();
        });
    });
}

Server::Server(std::string ipv4, Scenario scenario, Logger logger) : impl_(std::make_unique<Impl>()) {
    impl_->ip = std::move(ipv4);
    impl_->logger = std::move(logger);
    impl_->scenario = std::move(scenario);
    impl_->listener = net::listenForClients(impl_->ip, kTelnetPort);
    impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

Server::~Server() { stopServing(*impl_, kTelnetPort); }

void Server::setScenario(Scenario scenario) {
    const std::lock_guard<std::mutex> lock(impl_->m);
    impl_->scenario = std::move(scenario);
}

const std::string& Server::address() const { return impl_->ip; }

std::size_t Server::connectionCount() const {
    const std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->conns.size();
}

std::string Server::received(std::size_t c) const {
    return impl_->read<std::string>(c, [](const Record& r) { return r.received; });
}
std::string Server::sent(std::size_t c) const {
    return impl_->read<std::string>(c, [](const Record& r) { return r.sent; });
}
std::vector<std::string> Server::sends(std::size_t c) const {
    return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.sends; });
}
std::vector<std::string> Server::lines(std::size_t c) const {
    return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.lines; });
}
std::vector<std::string> Server::telnetCommands(std::size_t c) const {
    return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.telnet; });
}
std::vector<std::string> Server::observations(std::size_t c) const {
    return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.observations; });
}
std::vector<std::string> Server::protocolErrors(std::size_t c) const {
    return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.errors; });
}
std::vector<std::string> Server::terminalTypes(std::size_t c) const {
    return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.terminalTypes; });
}
bool Server::closed(std::size_t c) const {
    return impl_->read<bool>(c, [](const Record& r) { return r.closed; });
}
bool Server::clientClosedFirst(std::size_t c) const {
    return impl_->read<bool>(c, [](const Record& r) { return r.closed && r.clientClosedFirst; });
}

bool Server::waitForConnections(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->m);
    return impl_->cv.wait_for(lock, timeout, [&] { return impl_->conns.size() >= n; });
}

bool Server::waitForClose(std::size_t connection, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->m);
    return impl_->cv.wait_for(lock, timeout, [&] {
        const Connection* c = impl_->find(connection);
        return c != nullptr && c->rec.closed;
    });
}

bool Server::waitForLines(std::size_t n, std::chrono::milliseconds timeout,
                          std::size_t connection) const {
    std::unique_lock<std::mutex> lock(impl_->m);
    return impl_->cv.wait_for(lock, timeout, [&] {
        const Connection* c = impl_->find(connection);
        return c != nullptr && c->rec.lines.size() >= n;
    });
}

std::string_view phaseName(Phase p) {
    switch (p) {
        case Phase::None: return "none";
        case Phase::Any: return "any";
        case Phase::Negotiation: return "negotiation";
        case Phase::Login: return "login";
        case Phase::Password: return "password";
        case Phase::Shell: return "shell";
        case Phase::AppStart: return "app-start";
        case Phase::Command: return "command";
        case Phase::Bye: return "bye";
        case Phase::Exit: return "exit";
    }
    return "?";
}

std::string_view appCommandHelp() { return kAppHelp; }

std::string loopbackAddressFor(std::string_view name) {
    // CAMSIM_ADDRESS_SALT moves every address, so two checkouts can run the same suites at once.
    const char* salt = std::getenv("CAMSIM_ADDRESS_SALT");
    std::string salted = salt != nullptr ? std::string(salt) : std::string();
    salted.append(name);
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : salted) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    const auto next = [&h] {
        const std::uint64_t v = 1 + h % 254;
        h /= 254;
        return std::to_string(v);
    };
    const std::string x = next();
    const std::string y = next();
    const std::string z = next();
    return "127." + x + "." + y + "." + z;
}

const std::vector<NamedScenario>& namedScenarios() {
    static const std::vector<NamedScenario> all = [] {
        std::vector<NamedScenario> v;
        const auto add = [&v](std::string name, std::string description, std::function<void(Scenario&)> f) {
            v.push_back(NamedScenario{std::move(name), std::move(description), std::move(f)});
        };
        add("healthy", "a well-behaved camera", [](Scenario&) {});
        const auto split = [&add](const std::string& name, const std::string& marker, std::size_t at) {
            add(name, "\"" + marker + "\" split after " + std::to_string(at) + " byte(s) into two sends",
                [marker, at](Scenario& s) {
                    s.splitMarker = marker;
                    s.splitOffset = at;
                });
        };
        split("split-prompt", "OK>", 1);
        split("split-login", "login:", 3);
        split("split-password", "Password:", 4);
        split("split-shell", "~ #", 1);
        split("split-error", "Error", 3);
        split("split-sigterm", "SIGTERM", 3);
        add("drip", "every byte in its own send", [](Scenario& s) { s.dripAt = Phase::Any; });
        add("drip-negotiation", "telnet negotiation byte by byte",
            [](Scenario& s) { s.dripAt = Phase::Negotiation; });
        add("nul", "NUL after every CR", [](Scenario& s) { s.nulAfterCrAt = Phase::Any; });
        add("nul-storm", "10000 NULs before each command answer", [](Scenario& s) {
            s.nulStormAt = Phase::Command;
            s.nulStormBytes = 10000;
        });
        add("iac", "escaped 255 data byte (IAC IAC) before every CR",
            [](Scenario& s) { s.iacInTextAt = Phase::Any; });
        add("iac-storm", "5000 x IAC NOP before the login prompt",
            [](Scenario& s) { s.iacNopStormAt = Phase::Login; });
        add("unknown-options", "300 requests for unknown options at connection start",
            [](Scenario& s) { s.unknownOptionsAt = Phase::Negotiation; });
        add("unclosed-sb", "IAC SB never closed before the login prompt",
            [](Scenario& s) { s.unclosedSubnegAt = Phase::Login; });
        add("separate-prompt", "every prompt in its own send after a pause",
            [](Scenario& s) { s.separatePromptAt = Phase::Any; });
        add("keep-open", "connection left open after exit", [](Scenario& s) { s.keepOpenAfterExit = true; });
        add("app-missing", "the shell has no app_main", [](Scenario& s) { s.appMissing = true; });
        add("refuse-password", "right password refused once", [](Scenario& s) { s.refuseCorrectPassword = 1; });
        add("refuse-password-always", "right password always refused",
            [](Scenario& s) { s.refuseCorrectPassword = 1 << 30; });
        add("ttype-early", "SB TERMINAL-TYPE SEND before the client agrees",
            [](Scenario& s) { s.terminalTypeEarly = true; });
        const Phase phases[] = {Phase::Negotiation, Phase::Login,    Phase::Password, Phase::Shell,
                                Phase::AppStart,    Phase::Command,  Phase::Bye,      Phase::Exit};
        for (const Phase p : phases) {
            const std::string n(phaseName(p));
            add("delay-" + n, "2 s pause before answering at " + n, [p](Scenario& s) { s.delayAt = p; });
            add("silent-" + n, "silence from " + n + " on, connection kept open",
                [p](Scenario& s) { s.silentAt = p; });
            add("close-" + n, "connection closed at " + n, [p](Scenario& s) { s.closeAt = p; });
            add("flood-" + n, "10000 bytes of filler before answering at " + n,
                [p](Scenario& s) { s.floodAt = p; });
        }
        return v;
    }();
    return all;
}

bool applyNamedScenario(std::string_view name, Scenario& scenario) {
    for (const auto& n : namedScenarios()) {
        if (n.name == name) {
            n.apply(scenario);
            return true;
        }
    }
    return false;
}

}  // namespace camsim
