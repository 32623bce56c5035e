#include "platform/posix/static_tls.h"

#include <link.h>

namespace platform::native {
namespace {

int addTlsOf(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto* total = static_cast<std::size_t*>(data);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_TLS) continue;
    const std::size_t align = header.p_align > 1 ? header.p_align : 1;
    *total += (header.p_memsz + align - 1) / align * align;
  }
  return 0;
}

std::size_t measure() {
  std::size_t total = 4096;  // the thread descriptor and the loader's own share
  dl_iterate_phdr(&addTlsOf, &total);
  return total;
}

}  // namespace

std::size_t staticTlsBytes() {
  static const std::size_t bytes = measure();
  return bytes;
}

}  // namespace platform::native
