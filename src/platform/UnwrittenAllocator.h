#pragma once
// An allocator whose value-initialising resizes leave new elements unwritten, for buffers
// that are written whole before they are read (a vector of it is not zeroed on resize).
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace qx {

// Asks the system for the pages of a large new buffer at once (where it can), rather than
// one fault per page as the buffer is first written.
inline void PopulateForWriting(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::size_t kPage = 4096;
  if (bytes < 16 * kPage) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~std::uintptr_t(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~std::uintptr_t(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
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
