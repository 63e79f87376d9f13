// The sample sequence's pairs a batch at a time: lane i of each vector is pair i of the batch, and
// every step of ScrambledSobol2D (sobol.cpp) runs on all of them at once, to the same bits. Written
// with GCC's vector extensions, built twice: for AVX2, and for the SSE2 every x86-64 has (each
// vector in two halves, the lane multiplications emulated), picked once at load by the processor.
#include "host/render/path_parts.h"

namespace sobol_detail {

namespace {

typedef uint32_t U32x8 __attribute__((vector_size(32)));
typedef int32_t I32x8 __attribute__((vector_size(32)));
typedef uint64_t U64x4 __attribute__((vector_size(32)));
typedef float F32x8 __attribute__((vector_size(32)));
typedef uint8_t U8x32 __attribute__((vector_size(32)));

static_assert(kPairBatch == 8, "a batch is one vector of 32-bit lanes");

// Each step changes its vector in place: a 32-byte vector passed or returned by value is passed
// differently with and without AVX, and GCC says so at every such function, inlined or not.
#define LANES_INLINE inline __attribute__((always_inline))

LANES_INLINE void MixBitsLanes(U64x4& z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
}

// The bytes' order is reversed by one byte shuffle where AVX2 has it; SSE2 has none (a shuffle
// of bytes there is a load and store per byte), so its build swaps them with shifts.
template <bool kByteShuffle>
LANES_INLINE void ReverseBitsLanes(U32x8& x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  if constexpr (kByteShuffle) {
    // __builtin_shufflevector: GCC (from 12) and clang (which builds the fuzzers) both have it.
    const U8x32 bytes = (U8x32)x;
    x = (U32x8)__builtin_shufflevector(bytes, bytes, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 19, 18,
                                       17, 16, 23, 22, 21, 20, 27, 26, 25, 24, 31, 30, 29, 28);
  } else {
    x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
    x = (x >> 16) | (x << 16);
  }
}

LANES_INLINE void LaineKarrasLanes(U32x8& x, const U32x8& seed) {
  x += seed;
  x ^= x * 0x6C50B47Cu;
  x ^= x * 0xB82F1E52u;
  x ^= x * 0xC7AFE638u;
  x ^= x * 0x8D22F6E6u;
}

// Sobol's second dimension, reversed, computed instead of read from sobol.cpp's byte table (a
// lookup per lane): its generator matrix is Pascal's triangle mod 2, so by Lucas's theorem bit i
// of the result is the XOR of the index's bits j that hold every set bit of i, and five
// shift-and-XOR steps, one per bit of a bit position, sum those supersets over a whole word.
LANES_INLINE void ReversedSobolDimension1Lanes(U32x8& x) {
  x ^= (x >> 1) & 0x55555555u;
  x ^= (x >> 2) & 0x33333333u;
  x ^= (x >> 4) & 0x0F0F0F0Fu;
  x ^= (x >> 8) & 0x00FF00FFu;
  x ^= x >> 16;
}

LANES_INLINE void HashCombineLanes(U32x8& seed, uint32_t v) { seed ^= v + (seed << 6) + (seed >> 2); }

// The top 24 bits fit an int exactly, and a signed conversion is one instruction where an
// unsigned one is several.
LANES_INLINE void StoreUnitLanes(const U32x8& bits, float* to) {
  const F32x8 unit = __builtin_convertvector((I32x8)(bits >> 8), F32x8) * (1.0f / 16777216.0f);
  __builtin_memcpy(to, &unit, sizeof unit);
}

template <bool kByteShuffle>
LANES_INLINE void FillPairsLanes(uint32_t index, uint64_t firstPairSeed, PairBatch* batch) {
  // The pairs' unmixed seeds, four 64-bit lanes at a time; each pair keeps the low half of its hash.
  const U64x4 steps = {0, kPairStep, 2 * kPairStep, 3 * kPairStep};
  U64x4 low = firstPairSeed + steps;
  U64x4 high = firstPairSeed + 4 * kPairStep + steps;
  MixBitsLanes(low);
  MixBitsLanes(high);
  const U32x8 seed = __builtin_shufflevector((U32x8)low, (U32x8)high, 0, 2, 4, 6, 8, 10, 12, 14);

  // An Owen scramble of reversed bits is Rev(LaineKarras(Rev(x))). Sobol's first dimension is the
  // reversed index, so its two reversals cancel.
  U32x8 shuffled = U32x8{} + index;
  ReverseBitsLanes<kByteShuffle>(shuffled);
  LaineKarrasLanes(shuffled, seed);
  ReverseBitsLanes<kByteShuffle>(shuffled);

  U32x8 x = shuffled, seedX = seed;
  HashCombineLanes(seedX, 0x68BC21EBu);
  LaineKarrasLanes(x, seedX);
  ReverseBitsLanes<kByteShuffle>(x);
  StoreUnitLanes(x, batch->x);

  U32x8 y = shuffled, seedY = seed;
  ReversedSobolDimension1Lanes(y);
  HashCombineLanes(seedY, 0x02E5BE93u);
  LaineKarrasLanes(y, seedY);
  ReverseBitsLanes<kByteShuffle>(y);
  StoreUnitLanes(y, batch->y);
}

using FillPairsFunction = void(uint32_t, uint64_t, PairBatch*);

}  // namespace

__attribute__((target("avx2"))) void FillPairsAvx2(uint32_t index, uint64_t firstPairSeed, PairBatch* batch) {
  FillPairsLanes<true>(index, firstPairSeed, batch);
}

void FillPairsPortable(uint32_t index, uint64_t firstPairSeed, PairBatch* batch) {
  FillPairsLanes<false>(index, firstPairSeed, batch);
}

}  // namespace sobol_detail

// FillPairs is an indirect function: the loader asks this which build to bind it to. The two
// builds differ in more than the instructions GCC picks (their byte reversal), so they are two
// functions rather than target_clones of one; and GCC's versions of one C++ function by target
// are not dispatched when called from another file. The resolver may run while the loader
// relocates the library, before its constructors and before AddressSanitizer has mapped the
// shadow memory its checks read: so it starts the processor check itself and is left unchecked.
extern "C" {
// Not static, and kept: clang binds an ifunc only to a resolver it has emitted under that name.
__attribute__((no_sanitize_address, used, visibility("hidden"))) sobol_detail::FillPairsFunction* ResolveFillPairs() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? sobol_detail::FillPairsAvx2 : sobol_detail::FillPairsPortable;
}
}

namespace sobol_detail {

void FillPairs(uint32_t index, uint64_t firstPairSeed, PairBatch* batch) __attribute__((ifunc("ResolveFillPairs")));

}  // namespace sobol_detail
