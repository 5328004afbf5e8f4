// The cross-dissolve's AVX-512 form, compiled with those instructions enabled: sixteen pixels
// at a time, each channel of eight of them a group of doubles, each pixel as the plain form
// computes it. Being built for a wider processor than the rest, this file calls no inline
// function of another file (a copy of it could be the one linked in): only intrinsics, its
// own functions and other files' out-of-line ones.
#include <immintrin.h>

#include "engine/EngineTiers.h"

namespace qx::engine {

// The double blend where the weight qualifies (0 or within [2^-21, 1], as FastBlendWeight
// says; the masked colours always do); the AVX2 form does the rest of the row.
void DissolveRow24Avx512(const TColor* a, const TColor* b, float w, int count, std::uint8_t* bgr) {
  int x = 0;
  if (w == 0 || (w >= 0x1p-21f && w <= 1)) {
    const __m512d weight = _mm512_set1_pd(w);
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m128i pack16 = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m512i pack = _mm512_maskz_broadcast_i32x4(0xFFFF, pack16);
    const __m512i join = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
    const __mmask64 row48 = (__mmask64(1) << 48) - 1;
    for (; x + 16 <= count; x += 16) {
      const __m512i c1 = _mm512_loadu_si512(a + x);
      const __m512i c2 = _mm512_loadu_si512(b + x);
      __m512i result = _mm512_setzero_si512();
      for (int channel = 0; channel < 3; ++channel) {
        const unsigned shift = unsigned(8 * channel);
        const __m512i k1 = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, c1, shift), byte);
        const __m512i k2 = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, c2, shift), byte);
        const __m512i diff = _mm512_sub_epi32(k1, k2);
        // k2 + w * (k1 - k2), exact, converted with the default rounding: to nearest, halves
        // to even. (The masked forms keep GCC from warning of the plain ones' undefined lanes.)
        auto blend = [&](__m256i from, __m256i by) {
          const __m512d product = _mm512_mul_pd(weight, _mm512_maskz_cvtepi32_pd(0xFF, by));
          return _mm512_maskz_cvtpd_epi32(0xFF, _mm512_add_pd(_mm512_maskz_cvtepi32_pd(0xFF, from), product));
        };
        const __m256i low =
            blend(_mm512_maskz_extracti64x4_epi64(0xF, k2, 0), _mm512_maskz_extracti64x4_epi64(0xF, diff, 0));
        const __m256i high =
            blend(_mm512_maskz_extracti64x4_epi64(0xF, k2, 1), _mm512_maskz_extracti64x4_epi64(0xF, diff, 1));
        const __m512i rounded = _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(low), high, 1);
        result = _mm512_or_si512(result, _mm512_maskz_slli_epi32(0xFFFF, rounded, shift));
      }
      // B, G, R of each pixel, the 48 bytes stored under a mask.
      const __m512i packed = _mm512_maskz_shuffle_epi8(~__mmask64(0), result, pack);
      const __m512i bytes = _mm512_maskz_permutexvar_epi32(0xFFFF, join, packed);
      _mm512_mask_storeu_epi8(bgr + 3 * x, row48, bytes);
    }
  }
  DissolveRow24Avx2(a + x, b + x, w, count - x, bgr + 3 * x);
}

}  // namespace qx::engine
