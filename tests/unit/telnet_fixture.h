// Drives the telnet processor and recognition without sockets or threads: replies are
// captured, stored text is read from the session record.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/response.h"
#include "control/session_state.h"
#include "telnet/protocol_rx.h"
#include "telnet/recognition.h"

class TelnetFixture : public testing::Test {
 protected:
  void SetUp() override {
    replies().clear();
    camera::clearRxBuffer();
    session().negotiation = telnet::Negotiation();  // a fresh connection, the cycle at its start
    session().cameraReady = 0;
    session().firmwareQuit = 0;
    session().warningCount = 0;
    session().warningLimitReached = 0;
    session().cmdResult = 0;
    session().promptOwed = false;
    session().dropEcho = false;
    session().echoMatched = 0;
    std::strncpy(session().echoOf, "s3cret-pw", sizeof session().echoOf - 1);
    total_ = 0;
  }

  static camera::SessionState& session() { return camera::gSession; }
  static std::vector<std::string>& replies() {
    static std::vector<std::string> sent;
    return sent;
  }

  // What the receive worker hands the processor, without a socket: the session's receive
  // state, with replies captured.
  static telnet::Context context() {
    telnet::Context c;
    c.receive = &session();
    c.replyTransport = &capture;
    return c;
  }
  void feed(const std::string& bytes) { feedTo(session(), bytes); }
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
    return telnet::recognizeChunk(session(), total_);
  }
  std::string stored() const {
    return std::string(session().rxBuffer,
                       static_cast<size_t>(session().rxCursor - session().rxBuffer));
  }
  std::string bufferText() const { return std::string(session().rxBuffer); }
  // What a caller does with a completed response: copies it out and empties rxBuffer.
  // Returns how many bytes of the response did not fit.
  int collect() {
    static char message[camera::kRxBufferSize];
    return camera::collectResponse(message);
  }

  int total_ = 0;

 private:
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
