// The header used from C++: the functions are extern "C" and noexcept.
#include <camera_control.h>

#include <array>
#include <cstdio>
#include <string_view>

static_assert(noexcept(_camera_cmd(nullptr, nullptr, 0)));

int main() {
  std::array<char, CAMERA_MESSAGE_SIZE> message{};
  const camera_result_t rc = _camera_cmd("status", message.data(), 5000);
  if (rc != CAMERA_ERR_NOT_READY || std::string_view(message.data()).rfind("Error -14:", 0) != 0) {
    std::fprintf(stderr, "cmd returned %d: %s\n", rc, message.data());
    return 1;
  }
  std::printf("C++ consumer: %d\n", rc);
  return 0;
}
