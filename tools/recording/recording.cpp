#include "recording.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace recording {

namespace {

constexpr std::string_view kMagic = "camctl-recording 1";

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
      default: throw std::runtime_error(std::string("unknown escape '\\") + escaped[i] + "'");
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

}  // namespace recording
