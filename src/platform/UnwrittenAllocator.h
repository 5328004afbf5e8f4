#pragma once
// An allocator whose value-initialising resizes leave new elements unwritten, for buffers
// that are written whole before they are read (a vector of it is not zeroed on resize).
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace qx {

// Asks the system for the pages of a large new buffer at once (where it can), rather than
// one fault per page as the buffer is first written. Memory the allocator hands out again
// mostly has its pages already: those stretches are left as they are (asking for present
// pages walks every one of them again, which costs about as much as the first time).
inline void PopulateForWriting(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::size_t kPage = 4096;
  if (bytes < 16 * kPage) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~std::uintptr_t(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~std::uintptr_t(kPage - 1);
  // A stretch at a time: those with a page missing are populated (all of them where the
  // system cannot tell).
  constexpr std::size_t kStretch = 256;
  unsigned char present[kStretch];
  for (std::uintptr_t at = begin; at < end; at += kStretch * kPage) {
    const std::size_t length = std::min<std::size_t>(end - at, kStretch * kPage);
    bool whole = ::mincore(reinterpret_cast<void*>(at), length, present) == 0;
    for (std::size_t k = 0; whole && k < length / kPage; ++k) whole = (present[k] & 1) != 0;
    if (!whole) ::madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE);
  }
#else
  (void)p, (void)bytes;
#endif
}

template <class T>
struct UnwrittenAllocator : std::allocator<T> {
  UnwrittenAllocator() = default;
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    PopulateForWriting(p, n * sizeof(T));
    return p;
  }
  template <class U>
  UnwrittenAllocator(const UnwrittenAllocator<U>&) {}
  template <class U>
  struct rebind {
    using other = UnwrittenAllocator<U>;
  };
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

}  // namespace qx
