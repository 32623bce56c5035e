// The Windows console: the password read with ENABLE_ECHO_INPUT off (restored afterwards);
// command lines read by a thread of their own, so that waiting for a line gives way to
// Ctrl-C whether stdin is the console or a pipe. The console's cooked mode brings its own
// line editing and history (arrow keys, F7); there is no libedit here.
#include "stop_request.h"
#include "terminal.h"

#include <windows.h>

#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

namespace camctl {

namespace {

// How long a read that Ctrl-C cut short waits for the console event's thread to record
// the stop request.
constexpr DWORD kStopRecordMs = 500;

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) != FALSE;
}

// A read of the console that ended without data: Ctrl-C (the console aborts the read and
// then raises the event on another thread) or end of input.
bool stoppedAfterEmptyRead() {
  return WaitForSingleObject(static_cast<HANDLE>(stop::event()), kStopRecordMs) == WAIT_OBJECT_0;
}

}  // namespace

bool stdinIsTerminal() { return isConsole(GetStdHandle(STD_INPUT_HANDLE)); }

ReadStatus askPassword(const std::string& prompt, std::string& password) {
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return ReadStatus::NoTerminal;
  DWORD saved = 0;
  if (GetConsoleMode(in, &saved) == FALSE) {
    CloseHandle(in);
    return ReadStatus::NoTerminal;
  }
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  const auto say = [out](const std::string& text) {
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE) {
      WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
  };
  SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                         ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  say(prompt);
  ReadStatus status = ReadStatus::End;
  std::string line;
  for (;;) {
    if (stop::requested()) {
      status = ReadStatus::Stopped;
      break;
    }
    char buf[256];
    DWORD got = 0;
    const BOOL ok = ReadConsoleA(in, buf, sizeof buf, &got, nullptr);
    if (ok == FALSE || got == 0) {
      status = stoppedAfterEmptyRead() ? ReadStatus::Stopped : ReadStatus::End;
      break;
    }
    line.append(buf, got);
    const auto nl = line.find('\n');
    if (nl != std::string::npos) {
      line.resize(nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      password = line;
      status = ReadStatus::Ok;
      break;
    }
  }
  SetConsoleMode(in, saved);
  say("\r\n");  // the Enter (or Ctrl-C) typed was not echoed
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  CloseHandle(in);
  return status;
}

namespace {

// The lines, read ahead by a thread that may stay blocked in ReadFile until the process
// ends; it and the LineReader share this record.
struct ReadAhead {
  std::mutex mutex;
  std::deque<std::string> lines;
  bool ended = false;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // lines or the end are there

  void push(std::string line, bool end) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (end) {
      ended = true;
    } else {
      lines.push_back(std::move(line));
    }
    SetEvent(ready);
  }
};

void readLines(const std::shared_ptr<ReadAhead>& ahead, bool console) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  for (;;) {
    char buf[4096];
    DWORD got = 0;
    const BOOL ok = ReadFile(in, buf, sizeof buf, &got, nullptr);
    if (ok == FALSE || got == 0) {
      if (console && stoppedAfterEmptyRead()) return;  // Ctrl-C, not the end
      if (!pending.empty()) ahead->push(pending, false);
      ahead->push({}, true);
      return;
    }
    pending.append(buf, got);
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Ctrl-Z at the start of a console line is end of input.
      if (console && !line.empty() && line.front() == '\x1a') {
        ahead->push({}, true);
        return;
      }
      ahead->push(std::move(line), false);
    }
  }
}

}  // namespace

struct LineReader::Impl {
  bool terminal = stdinIsTerminal();
  std::shared_ptr<ReadAhead> ahead;  // started with the first read
};

LineReader::LineReader() : impl_(std::make_unique<Impl>()) {}

LineReader::~LineReader() = default;

bool LineReader::editing() const { return false; }

ReadStatus LineReader::next(const std::string& prompt, std::string& line) {
  if (!impl_->ahead) {
    impl_->ahead = std::make_shared<ReadAhead>();
    std::thread(readLines, impl_->ahead, impl_->terminal).detach();
  }
  ReadAhead& ahead = *impl_->ahead;
  if (impl_->terminal) std::cout << prompt << std::flush;
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(ahead.mutex);
      if (!ahead.lines.empty()) {
        line = std::move(ahead.lines.front());
        ahead.lines.pop_front();
        if (ahead.lines.empty() && !ahead.ended) ResetEvent(ahead.ready);
        return ReadStatus::Ok;
      }
      if (ahead.ended) return ReadStatus::End;
    }
    HANDLE waits[2] = {ahead.ready, static_cast<HANDLE>(stop::event())};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) continue;
    if (woke != WAIT_OBJECT_0 + 1) return ReadStatus::End;  // the wait itself failed
    if (impl_->terminal) std::cout << "\n" << std::flush;
    return ReadStatus::Stopped;
  }
}

}  // namespace camctl
