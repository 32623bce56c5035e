// The C++ wrapper of camera_sessions as an installed package gives it.
#include <camera_session.hpp>

#include <cstdio>
#include <utility>

int main() {
  camera_sessions::Session first;
  camera_sessions::Session second(std::move(first));
  const camera_sessions::Result r = second.command("status", 5000);
  if (r.code != CAMERA_ERR_NOT_READY || r.text.rfind("Error -14:", 0) != 0) {
    std::fprintf(stderr, "command returned %d: %s\n", r.code, r.text.c_str());
    return 1;
  }
  std::printf("C++ consumer of camera_sessions: %d\n", r.code);
  return 0;
}
