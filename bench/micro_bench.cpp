// Micro-benchmarks of the receive path and of the platform waits it relies on.
//
// Byte path: responses of 100 B, 1 KB and 6 KB, cut into the receive worker's 256-byte
// chunks, with and without telnet negotiation mixed in, fed the way the receive worker
// does it (processByte per byte, then recognizeChunk per chunk), replies captured instead
// of sent.
// Platform: the latency from setEvent to the waiting thread's return (p50, p99), the two
// hand-overs of a command on their own, the cost of one waitAny on six handles, and how
// far sleepMs overshoots its deadline.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#if defined(__linux__)
#  include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "control/session.h"
#include "platform/platform.h"
#include "telnet/protocol_rx.h"
#include "telnet/recognition.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChunk = 256;  // the receive worker's chunk size

// The session the benchmarks drive: one of their own, made on first use.
camera::Session& benchSession() {
  static camera::Session session;
  return session;
}
camera::SessionState& benchState() { return benchSession().state; }

int gReplyBytes = 0;
void countReply(const telnet::Context&, const unsigned char*, int length) { gReplyBytes += length; }

// A status-like answer of about `size` bytes ending in app_main's prompt. With
// `negotiation`, every 200 bytes or so carry an option request, a terminal-type request
// or an escaped 255 data byte, as a chatty server would send them mid-stream.
std::string response(size_t size, bool negotiation) {
  static const char* const kLines[] = {
      "sensor temperature .......... 41.5 C\r\n", "exposure ..................... 12000 us\r\n",
      "gain ......................... 3.0 dB\r\n", "frames stored ................ 1024\r\n",
      "link ......................... 1000 Mb/s full duplex\r\n"};
  const std::string prompt = "OK> ";
  const std::string extras[] = {
      {'\xff', '\xfb', '\x01'},                          // IAC WILL ECHO
      {'\xff', '\xfd', '\x03'},                          // IAC DO SGA
      {'\xff', '\xfa', '\x18', '\x01', '\xff', '\xf0'},  // IAC SB TERMINAL-TYPE SEND IAC SE
      {'\xff', '\xfd', '\x1f'},                          // IAC DO NAWS (refused)
      {'\xff', '\xff'},                                  // data byte 255
  };
  std::string text;
  size_t next = 0;
  size_t extra = 0;
  size_t sinceExtra = 0;
  while (text.size() + prompt.size() < size) {
    std::string line = kLines[next++ % 5];
    if (negotiation && sinceExtra >= 200) {
      line.insert(line.size() / 2, extras[extra++ % 5]);
      sinceExtra = 0;
    }
    const size_t room = size - prompt.size() - text.size();
    if (line.size() > room) line = std::string(room - 2, '.') + "\r\n";
    sinceExtra += line.size();
    text += line;
  }
  return text + prompt;
}

// One response through the byte processor and recognition, as the receive worker takes
// it chunk by chunk (whole chunks through processBytes, as the worker does; or every byte
// through processByte, the path of bytes inside telnet commands); true when the prompt was
// recognised on the last chunk only.
bool feedResponse(const std::string& stream, int& total, bool byteByByte) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  const int size = static_cast<int>(stream.size());
  telnet::Signal last = telnet::Signal::None;
  bool early = false;
  telnet::Context context;  // no socket: replies are counted
  context.receive = &benchState();
  context.replyTransport = &countReply;
  for (int at = 0; at < size; at += kChunk) {
    const int n = std::min(kChunk, size - at);
    if (byteByByte) {
      for (int i = 0; i < n; ++i) CProtocolRx::processByte(context, bytes[at + i]);
    } else {
      CProtocolRx::processBytes(context, bytes + at, n);
    }
    if (last != telnet::Signal::None) early = true;
    last = telnet::recognizeChunk(benchState(), total);
  }
  return !early && last == telnet::Signal::App;
}

void BM_ByteProcessing(benchmark::State& state) {
  const std::string stream = response(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  camera::clearRxBuffer(benchSession());
  benchState().negotiation.startConnection();
  benchState().cameraReady = 1;  // app_main is running: ready-mode recognition
  benchState().warningCount = 0;
  gReplyBytes = 0;
  int total = 0;
  for (auto _ : state) {
    (void)_;
    if (!feedResponse(stream, total, state.range(2) != 0)) {
      state.SkipWithError("prompt not recognised at the end of the response");
      break;
    }
    // The caller collects the response and zero-fills the buffer; only the stored part
    // holds anything.
    std::memset(benchState().rxBuffer, 0, stream.size() + 1);
    benchState().rxCursor = benchState().rxBuffer;
    benchState().responseHeld = false;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size()));
  state.counters["reply_bytes_per_response"] =
      benchmark::Counter(static_cast<double>(gReplyBytes) /
                         static_cast<double>(std::max<int64_t>(1, state.iterations())));
  benchState().cameraReady = 0;
}
BENCHMARK(BM_ByteProcessing)
    ->ArgNames({"bytes", "negotiation", "byte_by_byte"})
    ->ArgsProduct({{100, 1024, 6144}, {0, 1}, {0, 1}});

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<size_t>(p * static_cast<double>(samples.size() - 1));
  return samples[at];
}

void reportPercentiles(benchmark::State& state, const std::vector<double>& micros) {
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
}

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// setEvent in this thread to the return of waitOne in another. range(0): microseconds the
// signalling thread sleeps before each signal (0: back to back; otherwise the waiter has
// gone idle, as a worker waiting for the next command has).
void BM_EventWakeLatency(benchmark::State& state) {
  const int gapUs = static_cast<int>(state.range(0));
  platform::Handle go = platform::createEvent();
  platform::Handle ack = platform::createEvent();
  std::atomic<int64_t> signalledAt{0};
  std::atomic<int64_t> latencyNs{0};
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    for (;;) {
      if (platform::waitOne(go, platform::kInfinite) != platform::kWaitObject0) return;
      const int64_t woke = nowNs();
      if (stop.load()) return;
      latencyNs.store(woke - signalledAt.load());
      platform::setEvent(ack);
    }
  });
  std::vector<double> micros;
  micros.reserve(10000);
  for (auto _ : state) {
    (void)_;
    if (gapUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
    signalledAt.store(nowNs());
    platform::setEvent(go);
    platform::waitOne(ack, platform::kInfinite);
    const double seconds = static_cast<double>(latencyNs.load()) / 1e9;
    state.SetIterationTime(seconds);
    micros.push_back(seconds * 1e6);
  }
  stop.store(true);
  platform::setEvent(go);
  waiter.join();
  platform::closeHandle(go);
  platform::closeHandle(ack);
  reportPercentiles(state, micros);
}
BENCHMARK(BM_EventWakeLatency)->ArgName("gap_us")->Arg(0)->UseManualTime();
BENCHMARK(BM_EventWakeLatency)->ArgName("gap_us")->Arg(1000)->UseManualTime()->Iterations(300);

// The two hand-overs a command makes besides the camera's own work: the caller, idle for
// a while (as after the pause), wakes a waiting worker (the transmit worker), and a worker
// wakes the waiting caller (the receive worker with the answer). range(0) = 0: the idle
// gap alone, for comparison; 1: gap plus both hand-overs. Manual time: from the caller's
// signal to its return. cpu_us: CPU of the whole process per iteration, gap included.
void BM_TwoHandOvers(benchmark::State& state) {
  const bool handOver = state.range(0) != 0;
  constexpr int kGapUs = 1000;
  platform::Handle go = platform::createEvent();
  platform::Handle done = platform::createEvent();
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (;;) {
      if (platform::waitOne(go, platform::kInfinite) != platform::kWaitObject0) return;
      if (stop.load()) return;
      platform::setEvent(done);
    }
  });
  std::vector<double> micros;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  int64_t iterations = 0;
  for (auto _ : state) {
    (void)_;
    std::this_thread::sleep_for(std::chrono::microseconds(kGapUs));
    const int64_t start = nowNs();
    if (handOver) {
      platform::setEvent(go);
      platform::waitOne(done, platform::kInfinite);
    }
    const double seconds = static_cast<double>(nowNs() - start) / 1e9;
    state.SetIterationTime(seconds);
    micros.push_back(seconds * 1e6);
    ++iterations;
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  stop.store(true);
  platform::setEvent(go);
  worker.join();
  platform::closeHandle(go);
  platform::closeHandle(done);
  const auto us = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
  };
  if (iterations > 0) state.counters["cpu_us"] = (us(after) - us(before)) / iterations;
  reportPercentiles(state, micros);
}
BENCHMARK(BM_TwoHandOvers)->ArgName("hand_over")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1000);

// One waitAny over six events (the size of connect's wait set). range(0) = 1: the last
// handle is signalled first, so the wait returns 5 and consumes it (the set is counted
// too); range(0) = 0: none is signalled and the time limit is 0.
void BM_WaitAnySix(benchmark::State& state) {
  platform::Handle handles[6];
  for (auto& h : handles) h = platform::createEvent();
  const bool signalled = state.range(0) != 0;
  for (auto _ : state) {
    (void)_;
    if (signalled) platform::setEvent(handles[5]);
    const int r = platform::waitAny(handles, 6, 0);
    benchmark::DoNotOptimize(r);
    if (r != (signalled ? platform::kWaitObject0 + 5 : platform::kWaitTimeout)) {
      state.SkipWithError("unexpected wait result");
      break;
    }
  }
  for (auto& h : handles) platform::closeHandle(h);
}
BENCHMARK(BM_WaitAnySix)->ArgName("signalled")->Arg(1)->Arg(0);

// How late sleepMs(range(0)) returns after its deadline (the manual time is the overshoot).
void BM_SleepOvershoot(benchmark::State& state) {
  const int ms = static_cast<int>(state.range(0));
  std::vector<double> micros;
  for (auto _ : state) {
    (void)_;
    const int64_t deadline = nowNs() + int64_t{ms} * 1000000;
    platform::sleepMs(ms);
    const int64_t late = nowNs() - deadline;
    if (late < 0) {
      state.SkipWithError("sleepMs returned before its deadline");
      break;
    }
    state.SetIterationTime(static_cast<double>(late) / 1e9);
    micros.push_back(static_cast<double>(late) / 1e3);
  }
  reportPercentiles(state, micros);
}
BENCHMARK(BM_SleepOvershoot)->ArgName("ms")->Arg(1)->UseManualTime()->Iterations(300);
BENCHMARK(BM_SleepOvershoot)->ArgName("ms")->Arg(10)->UseManualTime()->Iterations(50);

#if defined(__linux__)
// For comparison with sleepMs: one absolute clock_nanosleep to the deadline, with the
// thread's default timer slack (range(1) = 0) or a slack of 1 ns (range(1) = 1).
void BM_PlainSleepOvershoot(benchmark::State& state) {
  const int ms = static_cast<int>(state.range(0));
  const bool exact = state.range(1) != 0;
  const int savedSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (exact) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  std::vector<double> micros;
  for (auto _ : state) {
    (void)_;
    const int64_t deadline = nowNs() + int64_t{ms} * 1000000;
    const timespec at{static_cast<time_t>(deadline / 1000000000),
                      static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    const int64_t late = nowNs() - deadline;
    state.SetIterationTime(static_cast<double>(late) / 1e9);
    micros.push_back(static_cast<double>(late) / 1e3);
  }
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(savedSlack), 0, 0, 0);
  reportPercentiles(state, micros);
}
BENCHMARK(BM_PlainSleepOvershoot)
    ->ArgNames({"ms", "slack_1ns"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(300);
BENCHMARK(BM_PlainSleepOvershoot)
    ->ArgNames({"ms", "slack_1ns"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->UseManualTime()
    ->Iterations(50);
#endif

}  // namespace

BENCHMARK_MAIN();
