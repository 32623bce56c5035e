#include "replay.h"

#include "connection_pool.h"
#include "sim_socket.h"
#include "sim_telnet.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace camsim {

namespace {

constexpr std::string_view kMagic = "camctl-recording 1";
constexpr std::size_t kMaxLine = 65536;
constexpr int kDrainTimeoutMs = 2000;

const char* const kDefaultConnect =
    "\r\nCamSim camera simulator\r\nlogin: "
    "Password: "
    "\r\nWelcome to the camsim camera\r\n\r\n~ # "
    "app_main\r\nready\r\nOK> ";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Pieces of a text, each ending after a line feed (the last one may not).
std::vector<std::string_view> textLines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::size_t n = nl == std::string_view::npos ? text.size() : nl + 1;
        out.push_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return out;
}

void writeText(std::string& out, char prefix, std::string_view text) {
    for (const std::string_view piece : textLines(text)) {
        out += prefix;
        out += ' ';
        out += escapeText(piece);
        out += '\n';
    }
}

int parseResult(const std::string& word, std::size_t lineNo) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(word, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != word.size()) {
        throw std::runtime_error("recording line " + std::to_string(lineNo) + ": '" + word +
                                 "' is not a result code");
    }
    return value;
}

// Where each prompt of the connect dialogue ends: after the marker and the blanks after it.
enum class Step { Login, Password, Shell, App };

struct Piece {
    std::string text;
    Step endsWith;
};

std::vector<Piece> splitConnectText(std::string_view text) {
    static const std::pair<std::string_view, Step> markers[] = {
        {"login:", Step::Login}, {"Password:", Step::Password}, {"~ #", Step::Shell}};
    std::vector<Piece> out;
    while (!text.empty()) {
        std::size_t best = std::string_view::npos;
        Step step = Step::App;
        std::size_t markerSize = 0;
        for (const auto& [marker, s] : markers) {
            const auto at = text.find(marker);
            if (at < best) {
                best = at;
                step = s;
                markerSize = marker.size();
            }
        }
        if (best == std::string_view::npos) {
            out.push_back(Piece{std::string(text), Step::App});
            break;
        }
        std::size_t end = best + markerSize;
        while (end < text.size() && text[end] == ' ') ++end;
        out.push_back(Piece{std::string(text.substr(0, end)), step});
        text.remove_prefix(end);
    }
    return out;
}

// The prompt a text ends with (what follows its last line feed), if it looks like one.
std::string trailingPrompt(std::string_view text) {
    const auto nl = text.rfind('\n');
    const std::string_view tail = nl == std::string_view::npos ? text : text.substr(nl + 1);
    if (tail.find('>') != std::string_view::npos || tail.find('#') != std::string_view::npos) {
        return std::string(tail);
    }
    return {};
}

}  // namespace

std::string escapeText(std::string_view bytes) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (c < 0x20 || c >= 0x7F || (c == ' ' && i + 1 == bytes.size())) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescapeText(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\') {
            out += escaped[i];
            continue;
        }
        if (++i >= escaped.size()) throw std::runtime_error("escape '\\' at the end of a line");
        switch (escaped[i]) {
            case '\\': out += '\\'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'x': {
                const int hi = i + 1 < escaped.size() ? hexValue(escaped[i + 1]) : -1;
                const int lo = i + 2 < escaped.size() ? hexValue(escaped[i + 2]) : -1;
                if (hi < 0 || lo < 0) throw std::runtime_error("escape '\\x' needs two hex digits");
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                throw std::runtime_error(std::string("unknown escape '\\") + escaped[i] + "'");
        }
    }
    return out;
}

Recording Recording::parse(std::string_view text) {
    Recording rec;
    std::size_t lineNo = 0;
    bool sawMagic = false;
    for (std::string_view rest = text; !rest.empty();) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        const auto fail = [lineNo](const std::string& why) {
            throw std::runtime_error("recording line " + std::to_string(lineNo) + ": " + why);
        };
        if (!sawMagic) {
            if (line != kMagic) fail("expected '" + std::string(kMagic) + "'");
            sawMagic = true;
            continue;
        }
        if (line[0] == '|' || line[0] == '!') {
            if (rec.exchanges.empty()) fail("text before the first exchange");
            std::string_view body = line.substr(1);
            if (!body.empty() && body[0] == ' ') body.remove_prefix(1);
            Exchange& e = rec.exchanges.back();
            try {
                (line[0] == '|' ? e.cameraText : e.libraryText) += unescapeText(body);
            } catch (const std::runtime_error& err) {
                fail(err.what());
            }
            continue;
        }
        const auto sp1 = line.find(' ');
        const std::string kind(line.substr(0, sp1));
        if (sp1 == std::string_view::npos) fail("'" + kind + "' needs a result code");
        std::string_view afterKind = line.substr(sp1 + 1);
        const auto sp2 = afterKind.find(' ');
        Exchange e;
        e.result = parseResult(std::string(afterKind.substr(0, sp2)), lineNo);
        const std::string_view arg =
            sp2 == std::string_view::npos ? std::string_view() : afterKind.substr(sp2 + 1);
        if (kind == "connect" || kind == "disconnect") {
            if (!arg.empty()) fail("'" + kind + "' takes only a result code");
            e.kind = kind == "connect" ? Exchange::Kind::Connect : Exchange::Kind::Disconnect;
        } else if (kind == "cmd") {
            if (sp2 == std::string_view::npos) fail("'cmd' needs a result code and a line");
            e.kind = Exchange::Kind::Command;
            try {
                e.line = unescapeText(arg);
            } catch (const std::runtime_error& err) {
                fail(err.what());
            }
        } else {
            fail("unknown item '" + kind + "'");
        }
        rec.exchanges.push_back(std::move(e));
    }
    if (!sawMagic) throw std::runtime_error("not a recording: '" + std::string(kMagic) + "' missing");
    return rec;
}

Recording Recording::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read recording '" + path + "'");
    std::ostringstream all;
    all << in.rdbuf();
    try {
        return parse(all.str());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

std::string Recording::format() const {
    std::string out(kMagic);
    out += '\n';
    for (const Exchange& e : exchanges) {
        switch (e.kind) {
            case Exchange::Kind::Connect: out += "connect " + std::to_string(e.result); break;
            case Exchange::Kind::Disconnect: out += "disconnect " + std::to_string(e.result); break;
            case Exchange::Kind::Command:
                out += "cmd " + std::to_string(e.result) + " " + escapeText(e.line);
                break;
        }
        out += '\n';
        writeText(out, '|', e.cameraText);
        writeText(out, '!', e.libraryText);
    }
    return out;
}

// ---------------------------------------------------------------------------

namespace {

struct ReplayRecord {
    std::vector<std::string> lines;
    std::vector<std::string> unmatched;
    bool closed = false;
};

}  // namespace

struct ReplayConnection {
    std::size_t index = 0;
    ReplayRecord rec;        // guarded by ReplayServer::Impl::m
    bool finished = false;   // guarded by ReplayServer::Impl::m
    std::mutex sockMutex;
    net::Socket sock;
    std::thread thread;
};

struct ReplayServer::Impl {
    std::string ip;
    Recording recording;
    std::vector<Piece> connectPieces;
    std::string login;
    std::string password;
    Logger logger;
    mutable std::mutex m;
    mutable std::condition_variable cv;
    bool stopping = false;                                  // guarded by m
    std::vector<std::unique_ptr<ReplayConnection>> conns;  // guarded by m
    net::Socket listener;
    std::thread acceptThread;

    void acceptLoop();
    void serve(ReplayConnection& c);

    bool isStopping() const {
        const std::lock_guard<std::mutex> lock(m);
        return stopping;
    }

    template <class F>
    void update(ReplayConnection& c, F&& f) {
        {
            const std::lock_guard<std::mutex> lock(m);
            f(c.rec);
        }
        cv.notify_all();
    }

    const ReplayConnection* find(std::size_t index) const {
        if (conns.empty()) return nullptr;
        if (index == kLast) return conns.back().get();
        return index < conns.size() ? conns[index].get() : nullptr;
    }
};

namespace {

class ReplaySession {
public:
    ReplaySession(ReplayServer::Impl& srv, ReplayConnection& conn) : srv_(srv), conn_(conn) {
        // The piece after the last shell prompt is app_main's start-up text.
        for (std::size_t i = 0; i < srv_.connectPieces.size(); ++i) {
            if (srv_.connectPieces[i].endsWith == Step::Shell) appStartPiece_ = i + 1;
        }
    }

    void run() {
        std::string first = peer_.start();
        first += telnet::escapeData(nextPiece());
        send(first);
        bool clientClosed = false;
        std::string line;
        bool skipAfterCr = false;
        for (;;) {
            if (srv_.isStopping()) break;
            std::string buf;
            const auto st = net::recvSome(conn_.sock, buf, closed_ ? kDrainTimeoutMs : -1);
            if (st == net::RecvStatus::Timeout) break;
            if (st != net::RecvStatus::Data) {
                clientClosed = true;
                break;
            }
            telnet::Peer::Events ev;
            peer_.feed(buf, ev);
            if (!ev.reply.empty() && !closed_) send(ev.reply);
            for (const char c : ev.data) {
                if (skipAfterCr) {
                    skipAfterCr = false;
                    if (c == '\n' || c == '\0') continue;
                }
                if (c == '\r' || c == '\n') {
                    skipAfterCr = c == '\r';
                    std::string done;
                    done.swap(line);
                    onLine(done);
                    continue;
                }
                if (c != '\0' && line.size() < kMaxLine) line += c;
            }
        }
        if (clientClosed) log("connection closed by the client");
        {
            const std::lock_guard<std::mutex> lock(conn_.sockMutex);
            conn_.sock.close();
        }
        {
            const std::lock_guard<std::mutex> lock(srv_.m);
            conn_.rec.closed = true;
            conn_.finished = true;
        }
        srv_.cv.notify_all();
    }

private:
    void log(const std::string& text) const {
        if (srv_.logger) srv_.logger("[" + std::to_string(conn_.index) + "] * " + text);
    }

    void send(const std::string& wire) {
        if (closed_ || wire.empty()) return;
        if (srv_.logger) {
            srv_.logger("[" + std::to_string(conn_.index) + "] send: " + telnet::describe(wire));
        }
        net::sendAll(conn_.sock, wire);
    }

    void sendText(const std::string& text) {
        const std::string prompt = trailingPrompt(text);
        if (!prompt.empty()) prompt_ = prompt;
        send(telnet::escapeData(text));
    }

    // The next piece of the connect dialogue; sets step_ to what it ends with.
    std::string nextPiece() {
        const auto& pieces = srv_.connectPieces;
        if (piece_ >= pieces.size()) {
            step_ = Step::App;
            return {};
        }
        const Piece& p = pieces[piece_++];
        step_ = p.endsWith;
        return p.text;
    }

    void onLine(const std::string& line) {
        const bool isPassword = step_ == Step::Password;
        const std::string shown = isPassword ? std::string("******") : line;
        log("recv line: " + telnet::describe(shown));
        srv_.update(conn_, [&](ReplayRecord& r) { r.lines.push_back(shown); });
        if (closed_) return;
        switch (step_) {
            case Step::Login:
                loginName_ = line;
                sendText(nextPiece());
                break;
            case Step::Password:
                if (line == srv_.password && loginName_ == srv_.login) {
                    sendText(nextPiece());
                } else {
                    log("login incorrect");
                    // Back to the piece that follows the first login prompt.
                    piece_ = 0;
                    while (piece_ < srv_.connectPieces.size() &&
                           srv_.connectPieces[piece_].endsWith != Step::Login) {
                        ++piece_;
                    }
                    ++piece_;
                    step_ = Step::Login;
                    sendText("\r\nLogin incorrect\r\nlogin: ");
                }
                break;
            case Step::Shell: onShellLine(line); break;
            case Step::App: onAppLine(line); break;
        }
    }

    void onShellLine(const std::string& line) {
        if (line == "exit") {
            sendText("logout\r\n");
            closed_ = true;
            net::shutdownSend(conn_.sock);
            log("closing: exit");
            return;
        }
        if (piece_ < srv_.connectPieces.size()) {
            sendText(nextPiece());
            return;
        }
        if (line == "app_main" && appStartPiece_ < srv_.connectPieces.size()) {
            // app_main started again after it ended: replay its start-up text.
            piece_ = appStartPiece_;
            sendText(nextPiece());
            return;
        }
        sendText(line.empty() ? std::string("~ # ") : "sh: " + line + ": not found\r\n~ # ");
    }

    void onAppLine(const std::string& line) {
        const auto& all = srv_.recording.exchanges;
        const auto matches = [&line](const Exchange& e) {
            if (e.cameraText.empty()) return false;
            if (e.kind == Exchange::Kind::Command) return e.line == line;
            return e.kind == Exchange::Kind::Disconnect && line == "bye";
        };
        std::size_t found = all.size();
        for (std::size_t i = cursor_; i < all.size(); ++i) {
            if (matches(all[i])) {
                found = i;
                cursor_ = i + 1;
                break;
            }
        }
        if (found == all.size()) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (matches(all[i])) {
                    found = i;
                    break;
                }
            }
        }
        if (found == all.size() && (line == "bye" || line == "rc bye")) {
            // Never recorded: leave app_main as camsim does, so a client can still log out.
            sendText(line + "\r\napp_main: bye\r\n~ # ");
            step_ = Step::Shell;
            return;
        }
        if (found == all.size()) {
            log("not in recording: " + telnet::describe(line));
            srv_.update(conn_, [&](ReplayRecord& r) { r.unmatched.push_back(line); });
            sendText(line + "\r\n" + std::string(kNotInRecording) + prompt_);
            return;
        }
        sendText(all[found].cameraText);
        if (prompt_.find('#') != std::string::npos) step_ = Step::Shell;
    }

    ReplayServer::Impl& srv_;
    ReplayConnection& conn_;
    telnet::Peer peer_;
    Step step_ = Step::Login;
    std::size_t piece_ = 0;
    std::size_t cursor_ = 0;
    std::size_t appStartPiece_ = static_cast<std::size_t>(-1);
    std::string prompt_ = "OK> ";
    std::string loginName_;
    bool closed_ = false;
};

}  // namespace

void ReplayServer::Impl::serve(ReplayConnection& c) {
    ReplaySession session(*this, c);
    session.run();
}

void ReplayServer::Impl::acceptLoop() {
    acceptConnections(*this,
                      [this](ReplayConnection& ref) { return std::thread([this, &ref] { serve(ref); }); });
}

ReplayServer::ReplayServer(std::string ipv4, Recording recording, std::string login,
                           std::string password, Logger logger)
    : impl_(std::make_unique<Impl>()) {
    impl_->ip = std::move(ipv4);
    impl_->login = std::move(login);
    impl_->password = std::move(password);
    impl_->logger = std::move(logger);
    std::string connectText = kDefaultConnect;
    for (const Exchange& e : recording.exchanges) {
        if (e.kind == Exchange::Kind::Connect && !e.cameraText.empty()) {
            connectText = e.cameraText;
            break;
        }
    }
    impl_->connectPieces = splitConnectText(connectText);
    impl_->recording = std::move(recording);
    if (impl_->password.empty()) throw std::runtime_error("camsim: the replay needs a password");
    impl_->listener = net::listenForClients(impl_->ip, kTelnetPort);
    impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

ReplayServer::~ReplayServer() { stopServing(*impl_, kTelnetPort); }

const std::string& ReplayServer::address() const { return impl_->ip; }

std::size_t ReplayServer::connectionCount() const {
    const std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->conns.size();
}

std::vector<std::string> ReplayServer::lines(std::size_t connection) const {
    const std::lock_guard<std::mutex> lock(impl_->m);
    const ReplayConnection* c = impl_->find(connection);
    return c != nullptr ? c->rec.lines : std::vector<std::string>{};
}

std::vector<std::string> ReplayServer::unmatched(std::size_t connection) const {
    const std::lock_guard<std::mutex> lock(impl_->m);
    const ReplayConnection* c = impl_->find(connection);
    return c != nullptr ? c->rec.unmatched : std::vector<std::string>{};
}

bool ReplayServer::waitForClose(std::size_t connection, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->m);
    return impl_->cv.wait_for(lock, timeout, [&] {
        const ReplayConnection* c = impl_->find(connection);
        return c != nullptr && c->rec.closed;
    });
}

}  // namespace camsim
