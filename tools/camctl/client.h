// camctl's session with one camera through the three library calls: prints each
// call's result and text, and keeps the transcript and the recording.
#pragma once

#include "replay.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

namespace camctl {

// A file camctl writes that may hold camera texts: created with mode 0600,
// truncated, written as it goes.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Empty on success, else the reason.
    std::string open(const std::string& path);
    bool isOpen() const { return f_ != nullptr; }
    void write(const std::string& text);

private:
    std::FILE* f_ = nullptr;
};

// Library text split into what the camera sent and what the library added.
struct SplitText {
    std::string camera;
    std::string library;
};
SplitText splitLibraryText(int result, const std::string& text);

// Current time as ISO 8601 UTC with milliseconds, e.g. 2024-05-01T12:00:00.123Z.
std::string isoTimestamp();

class Client {
public:
    Client(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    // Text equal to this is masked in everything camctl writes.
    void setSecret(std::string secret) { secret_ = std::move(secret); }
    std::string openTranscript(const std::string& path) { return transcript_.open(path); }
    std::string openRecord(const std::string& path);

    int connect(const std::string& host, const std::string& login, const std::string& password,
                int timeout);
    int command(const std::string& line, int timeout);
    int disconnect(int timeout);

    // A session is in place (connect succeeded and nothing has ended it since).
    bool sessionOpen() const { return sessionOpen_; }
    bool anyFailed() const { return anyFailed_; }

private:
    void report(const std::string& what, int result, const std::string& text);
    void note(const std::string& line);
    void record(camsim::Exchange e);
    std::string mask(std::string text) const;

    std::ostream& out_;
    std::ostream& err_;
    std::string secret_;
    OutputFile transcript_;
    OutputFile record_;
    bool sessionOpen_ = false;
    bool anyFailed_ = false;
};

}  // namespace camctl
