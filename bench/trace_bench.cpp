// What the session trace costs. Off (the default), a hook is one load and one branch: the
// receive path with a hook per chunk runs as fast as without one. On, writing to /dev/null,
// for comparison.
//
// Receive path: a 1 KB and a 6 KB response cut into the receive worker's 256-byte chunks,
// run through the telnet processor and recognition as the receive worker does, replies
// captured instead of sent; hook: 0 none, 1 the received-bytes hook with the trace off,
// 2 with the trace on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "control/session.h"
#include "telnet/context.h"
#include "telnet/protocol_rx.h"
#include "telnet/recognition.h"
#include "trace/session_trace.h"

namespace {

constexpr int kChunk = 256;

// The session the benchmarks drive: one of their own, made on first use.
camera::Session& benchSession() {
  static camera::Session session;
  return session;
}
camera::SessionState& benchState() { return benchSession().state; }

void dropReply(const telnet::Context&, const unsigned char*, int) {}

std::string response(size_t size) {
  const std::string line = "sensor temperature .......... 41.5 C\r\n";
  const std::string prompt = "OK> ";
  std::string text;
  while (text.size() + line.size() + prompt.size() < size) text += line;
  text.append(size - prompt.size() - text.size(), '.');
  return text + prompt;
}

enum Hook { kNone = 0, kOff = 1, kOn = 2 };

void BM_ReceivePath(benchmark::State& state) {
  const std::string stream = response(static_cast<size_t>(state.range(0)));
  const auto hook = static_cast<Hook>(state.range(1));
  trace::SessionTrace onTrace;
  if (hook == kOn) {
    onTrace.open("/dev/null", INT64_MAX / 2);
    trace::gActive.store(&onTrace);
  }
  camera::clearRxBuffer(benchSession());
  benchState().negotiation.startConnection();
  benchState().cameraReady = 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  const int size = static_cast<int>(stream.size());
  telnet::Context context;  // no socket: replies are dropped
  context.receive = &benchState();
  context.replyTransport = &dropReply;
  int total = 0;
  for (auto _ : state) {
    (void)_;
    telnet::Signal last = telnet::Signal::None;
    for (int at = 0; at < size; at += kChunk) {
      const int n = std::min(kChunk, size - at);
      if (hook != kNone) {
        if (trace::SessionTrace* t = trace::active()) t->received(bytes + at, n);
      }
      CProtocolRx::processBytes(context, bytes + at, n);
      last = telnet::recognizeChunk(benchState(), total);
    }
    if (last != telnet::Signal::App) {
      state.SkipWithError("prompt not recognised at the end of the response");
      break;
    }
    std::memset(benchState().rxBuffer, 0, stream.size() + 1);
    benchState().rxCursor = benchState().rxBuffer;
    benchState().responseHeld = false;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size()));
  trace::gActive.store(nullptr);
  onTrace.close();
  benchState().cameraReady = 0;
}
BENCHMARK(BM_ReceivePath)->ArgNames({"bytes", "hook"})->ArgsProduct({{1024, 6144}, {0, 1, 2}});

// The same response fed alternately without the hook and with the hook off, timed apart, so
// that the machine's drift (other processes, frequency) falls on both alike. Time: the pair.
// Counters: the mean time of each, and the difference in per cent.
template <bool kWithHook>
int64_t feedTimed(const telnet::Context& context, const std::string& stream, int& total) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  const int size = static_cast<int>(stream.size());
  const auto started = std::chrono::steady_clock::now();
  for (int at = 0; at < size; at += kChunk) {
    const int n = std::min(kChunk, size - at);
    if constexpr (kWithHook) {
      if (trace::SessionTrace* t = trace::active()) t->received(bytes + at, n);
    }
    CProtocolRx::processBytes(context, bytes + at, n);
    telnet::recognizeChunk(benchState(), total);
  }
  const auto ended = std::chrono::steady_clock::now();
  std::memset(benchState().rxBuffer, 0, stream.size() + 1);
  benchState().rxCursor = benchState().rxBuffer;
  benchState().responseHeld = false;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(ended - started).count();
}

void BM_ReceivePathPaired(benchmark::State& state) {
  const std::string stream = response(static_cast<size_t>(state.range(0)));
  camera::clearRxBuffer(benchSession());
  benchState().negotiation.startConnection();
  benchState().cameraReady = 1;
  telnet::Context context;
  context.receive = &benchState();
  context.replyTransport = &dropReply;
  int total = 0;
  int64_t without = 0;
  int64_t withOff = 0;
  bool hookFirst = false;
  for (auto _ : state) {
    (void)_;
    // Each goes first every other time: the second of a pair finds the caches warmer.
    if (hookFirst) withOff += feedTimed<true>(context, stream, total);
    without += feedTimed<false>(context, stream, total);
    if (!hookFirst) withOff += feedTimed<true>(context, stream, total);
    hookFirst = !hookFirst;
  }
  const auto runs = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["without_hook_ns"] = static_cast<double>(without) / runs;
  state.counters["hook_off_ns"] = static_cast<double>(withOff) / runs;
  state.counters["difference_pct"] = 100.0 *
                                     (static_cast<double>(withOff) - static_cast<double>(without)) /
                                     static_cast<double>(std::max<int64_t>(1, without));
  benchState().cameraReady = 0;
}
BENCHMARK(BM_ReceivePathPaired)->ArgName("bytes")->Arg(1024)->Arg(6144);

// A hook alone with the trace off: the load and the branch.
void BM_HookOff(benchmark::State& state) {
  const char chunk[] = "login: ";
  for (auto _ : state) {
    (void)_;
    if (trace::SessionTrace* t = trace::active()) t->received(chunk, 7);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HookOff);

}  // namespace

BENCHMARK_MAIN();
