#include "line_output.h"

namespace camctl {

void SharedOutput::write(std::string_view lines) {
  if (lines.empty()) return;
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  out_.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  out_.flush();
}

PrefixedLineBuffer::~PrefixedLineBuffer() {
  if (!pending_.empty() && pending_.back() != '\n') pending_ += '\n';
  sendCompleteLines();
}

PrefixedLineBuffer::int_type PrefixedLineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  return c;
}

std::streamsize PrefixedLineBuffer::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  return n;
}

int PrefixedLineBuffer::sync() {
  sendCompleteLines();
  return 0;
}

void PrefixedLineBuffer::sendCompleteLines() {
  const std::size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  std::string block;
  for (std::size_t start = 0; start <= end;) {
    const std::size_t nl = pending_.find('\n', start);
    // An empty line gets the prefix without its trailing blanks.
    block += nl == start ? prefix_.substr(0, prefix_.find_last_not_of(' ') + 1) : prefix_;
    block.append(pending_, start, nl + 1 - start);
    start = nl + 1;
  }
  pending_.erase(0, end + 1);
  to_.write(block);
}

}  // namespace camctl
