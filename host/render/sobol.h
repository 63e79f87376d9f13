// The path tracer's sample sequence. The pairs a path draws are worked out a batch at a time, in
// SIMD lanes (sobol_lanes.cpp): one at a time, each pair's hashes and bit reversals were the
// largest cost of ours in a traced strip. The scalar formula they follow is ScrambledSobol2D, in
// sobol.cpp.
#pragma once

#include <cstdint>

#include "host/render/render_parts.h"

// A well-mixed 64-bit hash.
RENDER_LOCAL inline uint64_t MixBits(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The point `index` of a shuffled, Owen-scrambled 2D Sobol sequence seeded by seed.
Point2 ScrambledSobol2D(uint32_t index, uint32_t seed);

namespace sobol_detail {

// Pair k of a pixel's sequence is ScrambledSobol2D(index, uint32_t(MixBits(pixelSeed + (k + 1) *
// kPairStep))).
constexpr uint64_t kPairStep = 0x51ED270B7A3F1ull;

// Eight pairs are one AVX2 vector of each coordinate. A sample of the room draws the filter
// position, then three pairs a bounce: 1 pair for a fifth of its samples (the background), 4 for
// a quarter, 7 for a sixth, 10 for a quarter, more for one in ten; 6.5 on average, so eight make
// 1.4 batches a sample. Sixteen (two vectors) did more work for no faster a strip, most samples
// throwing half away; four would need about two batches a sample, each costing nearly what eight do.
constexpr int kPairBatch = 8;

// The coordinates of kPairBatch consecutive pairs, apart so each fills one vector.
struct PairBatch {
  float x[kPairBatch];
  float y[kPairBatch];
};

// The pairs of one index of a pixel's sequence whose first has the unmixed seed firstPairSeed
// (pixelSeed + (k + 1) * kPairStep for pair k); the rest follow it a kPairStep apart. Bound once,
// at load, to FillPairsAvx2 when the processor has AVX2 and to FillPairsPortable otherwise.
void FillPairs(uint32_t index, uint64_t firstPairSeed, PairBatch* batch);
// The two builds of FillPairs; callable directly so tests check both on any AVX2 machine. Only
// call FillPairsAvx2 after __builtin_cpu_supports("avx2").
void FillPairsAvx2(uint32_t index, uint64_t firstPairSeed, PairBatch* batch);
void FillPairsPortable(uint32_t index, uint64_t firstPairSeed, PairBatch* batch);

}  // namespace sobol_detail

// Sample `index` of a pixel's sequence, one dimension pair at a time. Every pair is the first two
// dimensions of Sobol's sequence (a (0, 2)-sequence: every power-of-two prefix is stratified in
// both axes), its index order shuffled and its values Owen-scrambled by hashes of the pixel's seed
// and the pair's number, so that pairs are independent of one another and pixels of their
// neighbours while each pair keeps its stratification. Nothing depends on the thread that asks.
class PixelSequence {
 public:
  PixelSequence(uint64_t pixelSeed, uint32_t index)
      : index_(index), nextBatchSeed_(pixelSeed + sobol_detail::kPairStep) {}
  // The next dimension pair: a point in [0, 1)^2.
  Point2 Next2D() {
    if (used_ == sobol_detail::kPairBatch) Refill();
    const Point2 next = {batch_.x[used_], batch_.y[used_]};
    ++used_;
    return next;
  }
  // The next single dimension, in [0, 1).
  float Next1D() { return Next2D().x; }

 private:
  void Refill() {
    sobol_detail::FillPairs(index_, nextBatchSeed_, &batch_);
    nextBatchSeed_ += sobol_detail::kPairBatch * sobol_detail::kPairStep;
    used_ = 0;
  }

  uint32_t index_;
  // How many of the batch's pairs were handed out; a full count asks for the next batch, so the
  // first is worked out at the first pair asked for.
  int used_ = sobol_detail::kPairBatch;
  // The unmixed seed of the next batch's first pair.
  uint64_t nextBatchSeed_;
  sobol_detail::PairBatch batch_;
};
