// The cross-dissolve's AVX2 form, compiled with those instructions enabled: eight pixels at a
// time, each channel of four of them a group of doubles, each pixel as the plain form computes
// it. Being built for a wider processor than the rest, this file calls no inline function of
// another file (a copy of it could be the one linked in): only intrinsics, its own functions
// and other files' out-of-line ones.
#include <immintrin.h>

#include "engine/EngineTiers.h"

namespace qx::engine {

// The double blend where the weight qualifies (0 or within [2^-21, 1], as FastBlendWeight
// says; the masked colours always do); the plain form does the rest.
void DissolveRow24Avx2(const TColor* a, const TColor* b, float w, int count, std::uint8_t* bgr) {
  int x = 0;
  if (w == 0 || (w >= 0x1p-21f && w <= 1)) {
    const __m256d weight = _mm256_set1_pd(w);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    for (; x + 8 <= count; x += 8) {
      const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
      const __m256i c2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
      __m256i result = _mm256_setzero_si256();
      for (int channel = 0; channel < 3; ++channel) {
        const __m256i k1 = _mm256_and_si256(_mm256_srli_epi32(c1, 8 * channel), byte);
        const __m256i k2 = _mm256_and_si256(_mm256_srli_epi32(c2, 8 * channel), byte);
        const __m256i diff = _mm256_sub_epi32(k1, k2);
        // k2 + w * (k1 - k2), exact, converted with the default rounding: to nearest, halves
        // to even.
        const __m256d low = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(k2)),
                                          _mm256_mul_pd(weight, _mm256_cvtepi32_pd(_mm256_castsi256_si128(diff))));
        const __m256d high =
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(k2, 1)),
                          _mm256_mul_pd(weight, _mm256_cvtepi32_pd(_mm256_extracti128_si256(diff, 1))));
        const __m256i rounded = _mm256_set_m128i(_mm256_cvtpd_epi32(high), _mm256_cvtpd_epi32(low));
        result = _mm256_or_si256(result, _mm256_slli_epi32(rounded, 8 * channel));
      }
      // B, G, R of each pixel, the 24 bytes stored as 16 and 8.
      const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(result, pack), join);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 3 * x), _mm256_castsi256_si128(bytes));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(bgr + 3 * x + 16), _mm256_extracti128_si256(bytes, 1));
    }
  }
  DissolveRow24Plain(a + x, b + x, w, count - x, bgr + 3 * x);
}

}  // namespace qx::engine
