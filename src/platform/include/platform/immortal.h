// An object built in static storage and never destroyed. Worker threads may still use
// process-wide state while static objects are destroyed at process exit; state kept this way
// stays valid for them, and unloading the library leaves no heap memory behind.
#pragma once

#include <new>

namespace platform {

template <typename T>
class Immortal {
 public:
  Immortal() : object_(new (storage_) T) {}
  Immortal(const Immortal&) = delete;
  Immortal& operator=(const Immortal&) = delete;

  T& get() { return *object_; }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
  T* object_;
};

}  // namespace platform
