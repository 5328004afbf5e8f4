// The cross-dissolve's SSE2 form: four pixels at a time, each as the plain form computes it.
#include <emmintrin.h>

#include "engine/EngineTiers.h"
#include "engine/EngineMath.h"
#include "engine/EngineSse2.h"

namespace qx::engine {

// The double blend where it is exact (see FastBlendWeight), as long as whole groups of four
// qualify; the plain form finishes the row.
void DissolveRowSse2(const TColor* a, const TColor* b, float w, int count, TColor* out, int from) {
  int x = from;
  if (FastBlendWeight(w)) {
    const __m128d weight = _mm_set1_pd(w);
    for (; x + 4 <= count; x += 4) {
      const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
      const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      if (ZeroTopBytes4(c1, c2) != 15) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), BlendFast4(c1, c2, weight, weight));
    }
  }
  DissolveRowPlain(a, b, w, count, out, x);
}

}  // namespace qx::engine
