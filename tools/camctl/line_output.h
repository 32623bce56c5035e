// Output of several cameras' threads on one terminal: each thread writes to a stream of
// its own, whose lines reach the shared stream whole, each after the thread's prefix
// ("192.168.1.20: "), so that no camera's line is ever cut by another's.
#pragma once

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace camctl {

// A stream several threads write to, a block of whole lines at a time.
class SharedOutput {
 public:
  // `lock` may be shared with other SharedOutputs (standard output and standard error); a
  // thread that holds it around several writes keeps them together.
  SharedOutput(std::ostream& out, std::recursive_mutex& lock) : out_(out), lock_(lock) {}
  void write(std::string_view lines);

 private:
  std::ostream& out_;
  std::recursive_mutex& lock_;
};

// Keeps what is written until a flush, then hands the complete lines to a SharedOutput
// in one block, each after the prefix; an unfinished line waits for its end. Whatever is
// left at destruction goes out with a line end added.
class PrefixedLineBuffer : public std::streambuf {
 public:
  PrefixedLineBuffer(SharedOutput& to, std::string prefix) : to_(to), prefix_(std::move(prefix)) {}
  ~PrefixedLineBuffer() override;
  PrefixedLineBuffer(const PrefixedLineBuffer&) = delete;
  PrefixedLineBuffer& operator=(const PrefixedLineBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void sendCompleteLines();

  SharedOutput& to_;
  std::string prefix_;
  std::string pending_;
};

// An ostream over a PrefixedLineBuffer.
class PrefixedStream : public std::ostream {
 public:
  PrefixedStream(SharedOutput& to, std::string prefix)
      : std::ostream(nullptr), buffer_(to, std::move(prefix)) {
    rdbuf(&buffer_);
  }

 private:
  PrefixedLineBuffer buffer_;
};

}  // namespace camctl
