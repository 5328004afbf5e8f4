#pragma once
// Vector arithmetic shared by the SSE2 forms (internal to src/engine; included only by the
// files of that tier).
#include <emmintrin.h>

#include "platform/Color.h"

namespace qx::engine {

// BlendFast on four colour pairs (zero top bytes; each weight qualifying), wLo holding the
// weights of the first two and wHi of the last two, as doubles.
inline __m128i BlendFast4(__m128i c1, __m128i c2, __m128d wLo, __m128d wHi) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  __m128i result = _mm_setzero_si128();
  for (int channel = 0; channel < 3; ++channel) {
    const __m128i a = _mm_and_si128(_mm_srli_epi32(c1, 8 * channel), byte);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(c2, 8 * channel), byte);
    const __m128i diff = _mm_sub_epi32(a, b);
    // b + w * (a - b), exact, converted with the default rounding: to nearest, halves to even.
    const __m128d vLo = _mm_add_pd(_mm_cvtepi32_pd(b), _mm_mul_pd(wLo, _mm_cvtepi32_pd(diff)));
    const __m128d vHi = _mm_add_pd(_mm_cvtepi32_pd(_mm_srli_si128(b, 8)),
                                   _mm_mul_pd(wHi, _mm_cvtepi32_pd(_mm_srli_si128(diff, 8))));
    const __m128i rounded = _mm_unpacklo_epi64(_mm_cvtpd_epi32(vLo), _mm_cvtpd_epi32(vHi));
    result = _mm_or_si128(result, _mm_slli_epi32(rounded, 8 * channel));
  }
  return result;
}

// Lanes of four colour pairs whose top bytes are both zero, as a 4-bit mask.
inline int ZeroTopBytes4(__m128i c1, __m128i c2) {
  const __m128i top = _mm_srli_epi32(_mm_or_si128(c1, c2), 24);
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(top, _mm_setzero_si128())));
}

}  // namespace qx::engine
