// The trace's output streams: a file opened for appending, or the C runtime's standard
// error. Writes wait as long as the destination does (Windows raises no signal for a pipe
// whose reader has gone: the write fails).
#include <windows.h>

#include <io.h>

#include <cerrno>
#include <new>

#include "platform/native.h"

namespace platform {

struct StreamObject {
  HANDLE file;  // INVALID_HANDLE_VALUE: standard error
};

}  // namespace platform

namespace platform::native {

Stream streamOpenAppend(const char* path, int64_t* size) {
  const DWORD savedError = GetLastError();
  const int savedErrno = errno;
  *size = 0;
  // FILE_APPEND_DATA alone: every write goes to the end, also with other writers. A new file
  // takes its folder's access rules (there is no mode to give it).
  HANDLE file =
      CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  Stream stream = nullptr;
  if (file != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER length{};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &length) != FALSE) {
      *size = length.QuadPart;
    }
    stream = new (std::nothrow) StreamObject{file};
    if (stream == nullptr) CloseHandle(file);
  }
  SetLastError(savedError);
  errno = savedErrno;
  return stream;
}

Stream streamStandardError() { return new (std::nothrow) StreamObject{INVALID_HANDLE_VALUE}; }

int streamWrite(Stream stream, const void* data, int length, int /*timeoutMs*/) {
  if (stream == nullptr) return -1;
  if (length <= 0) return 0;
  const DWORD savedError = GetLastError();
  const int savedErrno = errno;
  int result = -1;
  if (stream->file == INVALID_HANDLE_VALUE) {
    result = _write(2, data, static_cast<unsigned>(length));
  } else {
    DWORD written = 0;
    if (WriteFile(stream->file, data, static_cast<DWORD>(length), &written, nullptr) != FALSE) {
      result = static_cast<int>(written);
    }
  }
  SetLastError(savedError);
  errno = savedErrno;
  return result;
}

void streamClose(Stream stream) {
  if (stream == nullptr) return;
  const DWORD savedError = GetLastError();
  if (stream->file != INVALID_HANDLE_VALUE) CloseHandle(stream->file);
  delete stream;
  SetLastError(savedError);
}

void atExit(void (*)()) {}

}  // namespace platform::native
