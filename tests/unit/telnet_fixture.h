// Drives the telnet processor and recognition without sockets or threads, on a session of the
// test's own: replies are captured, stored text is read from the session's state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/response.h"
#include "control/session.h"
#include "telnet/protocol_rx.h"
#include "telnet/recognition.h"

class TelnetFixture : public testing::Test {
 protected:
  void SetUp() override {
    // Also run again by tests that go through several cases on the one session.
    replies().clear();
    camera::clearRxBuffer(session());
    state().negotiation = telnet::Negotiation();  // a fresh connection, the cycle at its start
    state().cameraReady = 0;
    state().firmwareQuit = 0;
    state().warningCount = 0;
    state().warningLimitReached = 0;
    state().cmdResult = 0;
    state().promptOwed = false;
    state().dropEcho = false;
    state().echoMatched = 0;
    std::strncpy(state().echoOf, "s3cret-pw", sizeof state().echoOf - 1);
    total_ = 0;
  }

  camera::Session& session() { return session_; }
  camera::SessionState& state() { return session_.state; }
  const camera::SessionState& state() const { return session_.state; }
  static std::vector<std::string>& replies() {
    static std::vector<std::string> sent;
    return sent;
  }

  // What the receive worker hands the processor, without a socket: the session's receive
  // state, with replies captured.
  telnet::Context context() {
    telnet::Context c;
    c.receive = &state();
    c.replyTransport = &capture;
    return c;
  }
  void feed(const std::string& bytes) { feedTo(state(), bytes); }
  // The same for another connection's receive state.
  static void feedTo(telnet::ReceiveState& state, const std::string& bytes) {
    telnet::Context c;
    c.receive = &state;
    c.replyTransport = &capture;
    for (unsigned char byte : bytes) CProtocolRx::processByte(c, byte);
  }
  // One received chunk: processed, then recognised, as the receive worker does.
  telnet::Signal chunk(const std::string& bytes) {
    feed(bytes);
    return telnet::recognizeChunk(state(), total_);
  }
  std::string stored() const {
    return std::string(state().rxBuffer, static_cast<size_t>(state().rxCursor - state().rxBuffer));
  }
  std::string bufferText() const { return std::string(state().rxBuffer); }
  // What a caller does with a completed response: copies it out and empties rxBuffer.
  // Returns how many bytes of the response did not fit.
  int collect() {
    static char message[camera::kRxBufferSize];
    return camera::collectResponse(session(), message);
  }

  int total_ = 0;

 private:
  // A fresh session: no connection, an empty buffer, the negotiation at its start.
  camera::Session session_;

  static void capture(const telnet::Context&, const unsigned char* bytes, int length) {
    replies().emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  }
};

// Builds a byte string from a list of byte values.
inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}
