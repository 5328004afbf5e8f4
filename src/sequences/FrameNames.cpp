/*
 * Pads frame numbers to one width per total, so names sort in frame order.
 */
#include "sequences/FrameNames.h"

#include <algorithm>

namespace qx {

std::string FrameFileName(const std::string& prefix, int number, int total, const std::string& extension) {
  const int width = std::max<int>(3, int(std::to_string(std::max(total, 1)).size()));
  std::string digits = std::to_string(number);
  // Without this test, a number longer than width would wrap the unsigned subtraction.
  if (int(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return prefix + "_" + digits + extension;
}

}  // namespace qx
