#include "platform/ByteReader.h"

#include <cstdlib>

namespace qx {

void ByteReader::Fail() const {
  fail_();
  std::abort();  // a failure function that returned: nothing more may be read
}

}  // namespace qx
