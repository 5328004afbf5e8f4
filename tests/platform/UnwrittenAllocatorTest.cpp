#include "platform/UnwrittenAllocator.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qx {
namespace {

constexpr std::size_t kPage = 4096;

// Pages of [p, p + pages * kPage) that the system holds.
std::size_t PresentPages(void* p, std::size_t pages) {
  std::vector<unsigned char> present(pages);
  if (::mincore(p, pages * kPage, present.data()) != 0) return 0;
  std::size_t n = 0;
  for (unsigned char c : present) n += c & 1;
  return n;
}

// A fresh mapping, some of whose pages are written first (every `touched`-th, none for 0),
// is wholly present after PopulateForWriting, the written pages keeping what they hold.
TEST(UnwrittenAllocator, PopulatingGivesEveryPageAndKeepsWhatIsWritten) {
  struct Case {
    const char* what;
    std::size_t pages;
    std::size_t touched;
  };
  const Case cases[] = {
      {"untouched, within one stretch", 40, 0},
      {"untouched, past one stretch", 600, 0},
      {"every page written", 300, 1},
      {"a page in seven written", 600, 7},
      {"only the first written", 300, 1000},
  };
#if !defined(MADV_POPULATE_WRITE)
  GTEST_SKIP() << "no MADV_POPULATE_WRITE here";
#else
  {
    void* probe = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool supported = ::madvise(probe, kPage, MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, kPage);
    if (!supported) GTEST_SKIP() << "the system does not populate pages on request";
  }
#endif
  for (const Case& c : cases) {
    void* map = ::mmap(nullptr, c.pages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED) << c.what;
    auto* bytes = static_cast<std::uint8_t*>(map);
    for (std::size_t k = 0; c.touched && k < c.pages; k += c.touched) bytes[k * kPage + 5] = std::uint8_t(k + 1);
    PopulateForWriting(map, c.pages * kPage);
    EXPECT_EQ(PresentPages(map, c.pages), c.pages) << c.what;
    for (std::size_t k = 0; c.touched && k < c.pages; k += c.touched)
      EXPECT_EQ(bytes[k * kPage + 5], std::uint8_t(k + 1)) << c.what << ", page " << k;
    ::munmap(map, c.pages * kPage);
  }
}

// A vector of the allocator, given back and asked for again, reads what was written into it.
TEST(UnwrittenAllocator, BuffersHandedOutAgainHoldTheirWrites) {
  for (int round = 0; round < 3; ++round) {
    std::vector<std::uint8_t, UnwrittenAllocator<std::uint8_t>> buffer;
    buffer.resize(300 * kPage);
    std::memset(buffer.data(), round + 1, buffer.size());
    for (std::size_t k = 0; k < buffer.size(); k += 977) ASSERT_EQ(buffer[k], std::uint8_t(round + 1));
  }
}

}  // namespace
}  // namespace qx
