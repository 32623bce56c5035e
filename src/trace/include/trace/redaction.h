// Keeps registered secrets (the password) out of a traced byte stream. Each occurrence of a
// secret is replaced by a hidden mark. The end of a chunk that could be the start of a secret
// is held back (at most the secret's length - 1 bytes) and judged with the next chunk, so an
// echo split across two receives is masked too; what is still held at the end is masked.
#pragma once

#include <string>

#include "trace/telnet_text.h"

namespace trace {

class Redaction {
 public:
  static constexpr int kMaxSecrets = 2;
  static constexpr int kMaxSecretLength = 64;  // longer secrets are not accepted

  Redaction() = default;
  ~Redaction();
  Redaction(const Redaction&) = delete;
  Redaction& operator=(const Redaction&) = delete;

  // Registers `secret` as it goes over the wire. False when it is empty, too long or no
  // slot is free.
  bool add(const char* secret);
  // Wipes the secrets and any held bytes (masked into nothing: the caller ends the stream).
  void clear();
  bool empty() const { return count_ == 0; }

  // Renders `bytes` into `out` through `text`, secrets masked, a possible secret's start held.
  // True when something was masked or held.
  bool feed(const unsigned char* bytes, int length, TelnetText& text, std::string& out);
  // Renders what is held: a start of a secret that never completed, so it is masked.
  void flush(TelnetText& text, std::string& out);
  // Renders a whole piece (a line sent) with every full occurrence of a secret masked; keeps
  // nothing held. True when something was masked.
  bool mask(const unsigned char* bytes, int length, TelnetText& text, std::string& out) const;

  static constexpr const char* kHiddenWord = "<hidden>";

 private:
  struct Secret {
    unsigned char bytes[kMaxSecretLength] = {};
    int length = 0;
  };
  // The secret that starts at `at` (length `left` available): full match length, or 0; sets
  // `partial` when the available bytes are a proper start of a secret.
  int matchAt(const unsigned char* at, int left, bool* partial) const;

  Secret secrets_[kMaxSecrets];
  int count_ = 0;
  unsigned char held_[kMaxSecretLength] = {};
  int heldLength_ = 0;
};

}  // namespace trace
