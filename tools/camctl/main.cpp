// camctl: command-line client for one camera, through the camera_control library.
//
//   camctl --host IP --login NAME [--password-file F] [--timeout MS] [-c CMD]...
//   camctl --demo
//
// The password comes from --password-file (first line), else CAMCTL_PASSWORD, else it is
// asked on the terminal without echo; it is never printed or written anywhere.
#include "client.h"
#include "demo.h"
#include "terminal.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

void printHelp(std::ostream& out) {
    out << "usage: camctl --host IPV4 --login NAME [--password-file FILE] [--timeout MS]\n"
           "              [--transcript FILE] [--record FILE] [-c COMMAND]...\n"
           "       camctl --demo [--timeout MS] [--transcript FILE] [--record FILE]\n"
           "\n"
           "Connects to the camera's telnet service (port 23), logs in, starts app_main and\n"
           "prints its start-up text; runs each -c COMMAND printing the response and the\n"
           "result code; then disconnects. Without -c it reads commands: with line editing\n"
           "and history on a terminal, one command a line from a pipe; end of input\n"
           "(Ctrl-D) or .quit disconnects.\n"
           "\n"
           "  --host IPV4           the camera's address (dotted quad)\n"
           "  --login NAME          login name\n"
           "  --password-file FILE  the password is the first line of FILE (keep it mode 0600);\n"
           "                        without it: the CAMCTL_PASSWORD environment variable, else\n"
           "                        asked on the terminal without echo\n"
           "  --timeout MS          time limit of each call in milliseconds (default 5000,\n"
           "                        at least 2000)\n"
           "  -c COMMAND            run COMMAND (repeatable, in order)\n"
           "  --transcript FILE     log every call, its result and text with ISO 8601\n"
           "                        timestamps (the password masked); mode 0600\n"
           "  --record FILE         record the camera's answers for camsim --replay; mode 0600\n"
           "  --demo                start the built-in simulated camera on a loopback address\n"
           "                        and run a short scripted session against it\n"
           "  -h, --help            this text\n"
           "\n"
           "Interactive commands: .help, .quit; anything else goes to the camera.\n"
           "Output: '=== WHAT -> RESULT' then the text; for a negative result the library's\n"
           "message goes to stderr.\n"
           "Exit status: 0 when every call returned >= 0, 1 when one did not, 2 for usage\n"
           "errors.\n";
}

int usageError(const std::string& message) {
    std::cerr << "camctl: " << message << "\n(see camctl --help)\n";
    return 2;
}

bool parseInt(const std::string& text, int& out) {
    try {
        std::size_t used = 0;
        out = std::stoi(text, &used);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

bool readPasswordFile(const std::string& path, std::string& password, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in || !std::getline(in, password)) {
        error = "cannot read the password from '" + path + "'";
        return false;
    }
    while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) password.pop_back();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        std::cerr << "camctl: warning: '" << path << "' is readable by others; chmod 600 it\n";
    }
    return true;
}

int interactive(camctl::Client& client, int timeout) {
    camctl::LineReader reader;
    if (reader.editing()) {
        std::cout << "Type app_main commands; .help for help, .quit or Ctrl-D to disconnect.\n";
    }
    for (;;) {
        const auto line = reader.next("camctl> ");
        if (!line) break;
        const auto first = line->find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        if (*line == ".quit") break;
        if (*line == ".help") {
            std::cout << "Each line is sent to app_main as one command (at most 28 characters,\n"
                         "starting with a-z), e.g. help, status, err 5. .quit or end of input\n"
                         "disconnects.\n";
            continue;
        }
        client.command(*line, timeout);
        if (!client.sessionOpen()) {
            std::cout << "The session has ended; camctl stops.\n";
            return client.anyFailed() ? 1 : 0;
        }
    }
    client.disconnect(timeout);
    return client.anyFailed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    std::string host;
    std::string login;
    std::string passwordFile;
    std::string transcript;
    std::string record;
    std::vector<std::string> commands;
    int timeout = 5000;
    bool demo = false;

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&](std::string& to) {
            if (i + 1 >= args.size()) return false;
            to = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            printHelp(std::cout);
            return 0;
        } else if (a == "--demo") {
            demo = true;
        } else if (a == "--host") {
            if (!value(host)) return usageError("--host needs an IPv4 address");
        } else if (a == "--login") {
            if (!value(login)) return usageError("--login needs a name");
        } else if (a == "--password-file") {
            if (!value(passwordFile)) return usageError("--password-file needs a file name");
        } else if (a == "--password") {
            return usageError("there is no --password option: a password on the command line is "
                              "visible to every user; use --password-file, CAMCTL_PASSWORD or the prompt");
        } else if (a == "--timeout") {
            if (!value(v) || !parseInt(v, timeout)) return usageError("--timeout needs milliseconds");
        } else if (a == "-c" || a == "--command") {
            if (!value(v)) return usageError("-c needs a command");
            commands.push_back(v);
        } else if (a == "--transcript") {
            if (!value(transcript)) return usageError("--transcript needs a file name");
        } else if (a == "--record") {
            if (!value(record)) return usageError("--record needs a file name");
        } else {
            return usageError("unknown argument '" + a + "'");
        }
    }

    if (demo) {
        if (!host.empty() || !commands.empty()) return usageError("--demo runs its own session");
        return camctl::runDemo({timeout, transcript, record, args});
    }
    if (host.empty()) return usageError("--host IPV4 is required (or --demo)");
    if (login.empty()) return usageError("--login NAME is required");

    std::string password;
    if (!passwordFile.empty()) {
        std::string error;
        if (!readPasswordFile(passwordFile, password, error)) return usageError(error);
    } else if (const char* env = std::getenv("CAMCTL_PASSWORD"); env != nullptr) {
        password = env;
    } else {
        const auto asked = camctl::askPassword("Password for " + login + "@" + host + ": ");
        if (!asked) {
            return usageError("no password: use --password-file FILE, CAMCTL_PASSWORD, or run on a "
                              "terminal to be asked");
        }
        password = *asked;
    }

    camctl::Client client(std::cout, std::cerr);
    client.setSecret(password);
    for (const auto& [path, open] :
         {std::pair{transcript, &camctl::Client::openTranscript}, std::pair{record, &camctl::Client::openRecord}}) {
        if (path.empty()) continue;
        const std::string why = (client.*open)(path);
        if (!why.empty()) return usageError(why);
    }

    if (client.connect(host, login, password, timeout) < 0) return 1;
    if (commands.empty()) return interactive(client, timeout);
    for (const auto& c : commands) {
        client.command(c, timeout);
        if (!client.sessionOpen()) {
            std::cout << "The session ended at '" << c << "'; no disconnect needed.\n";
            return client.anyFailed() ? 1 : 0;
        }
    }
    client.disconnect(timeout);
    return client.anyFailed() ? 1 : 0;
}
