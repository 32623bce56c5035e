#include "trace/redaction.h"

#include <cstring>

#include "platform/wipe.h"

namespace trace {

Redaction::~Redaction() { clear(); }

bool Redaction::add(const char* secret) {
  if (secret == nullptr || count_ == kMaxSecrets) return false;
  const size_t length = strnlen(secret, kMaxSecretLength + 1);
  if (length == 0 || length > static_cast<size_t>(kMaxSecretLength)) return false;
  Secret& slot = secrets_[count_++];
  std::memcpy(slot.bytes, secret, length);
  slot.length = static_cast<int>(length);
  return true;
}

void Redaction::clear() {
  platform::wipe(secrets_, sizeof secrets_);
  platform::wipe(held_, sizeof held_);
  for (Secret& secret : secrets_) secret.length = 0;
  count_ = 0;
  heldLength_ = 0;
}

int Redaction::matchAt(const unsigned char* at, int left, bool* partial) const {
  *partial = false;
  for (int i = 0; i < count_; ++i) {
    const Secret& secret = secrets_[i];
    if (left >= secret.length) {
      if (std::memcmp(at, secret.bytes, static_cast<size_t>(secret.length)) == 0) {
        return secret.length;
      }
    } else if (std::memcmp(at, secret.bytes, static_cast<size_t>(left)) == 0) {
      *partial = true;
    }
  }
  return 0;
}

bool Redaction::feed(const unsigned char* bytes, int length, TelnetText& text, std::string& out) {
  if (count_ == 0) {
    text.add(bytes, length, out);
    return false;
  }
  bool hidden = false;
  // The held bytes and the chunk, judged as one; the copy is wiped after use.
  std::string joined(reinterpret_cast<const char*>(held_), static_cast<size_t>(heldLength_));
  joined.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  platform::wipe(held_, sizeof held_);
  heldLength_ = 0;
  const auto* all = reinterpret_cast<const unsigned char*>(joined.data());
  const int total = static_cast<int>(joined.size());
  for (int i = 0; i < total;) {
    bool partial = false;
    if (const int matched = matchAt(all + i, total - i, &partial); matched > 0) {
      text.addHidden(kHiddenWord, out);
      hidden = true;
      i += matched;
    } else if (partial) {
      heldLength_ = total - i;  // shorter than the secret, so it fits
      std::memcpy(held_, all + i, static_cast<size_t>(heldLength_));
      hidden = true;
      break;
    } else {
      text.add(all[i++], out);
    }
  }
  platform::wipe(joined.data(), joined.size());
  return hidden;
}

void Redaction::flush(TelnetText& text, std::string& out) {
  if (heldLength_ == 0) return;
  text.addHidden(kHiddenWord, out);
  platform::wipe(held_, sizeof held_);
  heldLength_ = 0;
}

bool Redaction::mask(const unsigned char* bytes, int length, TelnetText& text,
                     std::string& out) const {
  bool hidden = false;
  for (int i = 0; i < length;) {
    bool partial = false;
    if (const int matched = matchAt(bytes + i, length - i, &partial); matched > 0) {
      text.addHidden(kHiddenWord, out);
      hidden = true;
      i += matched;
    } else {
      text.add(bytes[i++], out);
    }
  }
  return hidden;
}

}  // namespace trace
