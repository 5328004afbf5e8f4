/*
 * Formats in two passes: snprintf without a buffer measures the text, then a buffer one byte
 * longer, for the terminating zero, receives it.
 */
#include "platform/Exceptions.h"

#include <cstdio>
#include <vector>

namespace qx {

std::string Format(const char* pattern, const std::string& arg) {
  int n = std::snprintf(nullptr, 0, pattern, arg.c_str());
  std::vector<char> buf(std::size_t(n) + 1);
  std::snprintf(buf.data(), buf.size(), pattern, arg.c_str());
  return std::string(buf.data(), std::size_t(n));
}

std::string Format(const char* pattern, long long arg) {
  // Patterns carry %d; widen it for the long long argument.
  std::string p(pattern);
  // Only the first %d is widened: "frame %d" becomes "frame %lld".
  if (auto at = p.find("%d"); at != std::string::npos) p.replace(at, 2, "%lld");
  int n = std::snprintf(nullptr, 0, p.c_str(), arg);
  std::vector<char> buf(std::size_t(n) + 1);
  std::snprintf(buf.data(), buf.size(), p.c_str(), arg);
  return std::string(buf.data(), std::size_t(n));
}

}  // namespace qx
