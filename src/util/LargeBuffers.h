#pragma once
// Internal to util: first-touch cost of large output buffers.
//
// A fresh multi-megabyte buffer costs more in page faults than deciphering into it (one fault per
// 4 KiB page). Asking for transparent huge pages on such a buffer before it is first written
// turns that into one fault per 2 MiB. The advice is only a hint; where the kernel does not
// honour it nothing changes.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace halvorn::detail {

inline void AdviseHugePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr size_t kHuge = 2u << 20;
  if (size < 2 * kHuge) return;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t start = (begin + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (begin + size) & ~(kHuge - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace halvorn::detail
