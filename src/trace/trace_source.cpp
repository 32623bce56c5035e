#include "trace/trace_source.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace trace {
namespace {

// The number of the next session's source. Constant-initialised: sessions made while static
// objects are built count from 1 all the same.
std::atomic<unsigned> gNextNumber{1};

}  // namespace

Source::Source() { std::snprintf(name_, sizeof name_, "s%u", gNextNumber.fetch_add(1)); }

Source::Source(DefaultSession) { std::snprintf(name_, sizeof name_, "%s", kDefaultSessionName); }

Source::Source(NoSession) { std::snprintf(name_, sizeof name_, "%s", kNoSessionName); }

bool Source::joinedHere() const { return joined_ && joinedIn_ == platform::processGeneration(); }

void Source::markJoined(bool joined) {
  joined_ = joined;
  joinedIn_ = platform::processGeneration();
}

void Source::forgetInChild() {
  redaction_.clear();
  received_.reset();
  joined_ = false;
}

}  // namespace trace
