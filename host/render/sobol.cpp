// Owen-scrambled Sobol points, padded pair by pair: the first two Sobol dimensions are a
// (0, 2)-sequence, so any power-of-two number of a pixel's samples is stratified in every
// elementary interval of each pair. Higher dimensions of Sobol's sequence are not used: a path
// needs dozens of dimensions, and pairs shuffled independently (Burley's padding) keep the 2D
// stratification that matters for lights and lobes without the poor projections of high
// Sobol dimensions. Scrambling is a hash-based nested uniform permutation of the bits (Laine and
// Karras), which randomises the points without breaking their stratification.
#include "host/render/path_parts.h"

namespace sobol_detail {

namespace {

// Sobol's second dimension's direction numbers are v_j = v_(j-1) ^ (v_(j-1) >> 1) from the top
// bit; a point is the XOR of the direction numbers of the index's set bits, and a shuffled index
// has all 32 of them in play, so the table covers every byte of it.
constexpr ReversedSobol1Table MakeReversedSobol1Table() {
  ReversedSobol1Table table{};
  uint32_t direction[32] = {};
  uint32_t v = 0x80000000u;
  for (int j = 0; j < 32; ++j, v ^= v >> 1) {
    uint32_t reversed = 0;
    for (int b = 0; b < 32; ++b) reversed |= ((v >> b) & 1u) << (31 - b);
    direction[j] = reversed;
  }
  for (int k = 0; k < 4; ++k) {
    for (int b = 0; b < 256; ++b) {
      uint32_t x = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (b & (1 << bit)) x ^= direction[k * 8 + bit];
      }
      table.bytes[k][b] = x;
    }
  }
  return table;
}

}  // namespace

constexpr ReversedSobol1Table kReversedSobol1 = MakeReversedSobol1Table();

}  // namespace sobol_detail

Point2 ScrambledSobol2D(uint32_t index, uint32_t seed) {
  return sobol_detail::ScrambledSobol2DOfReversed(sobol_detail::ReverseBits(index), seed);
}
