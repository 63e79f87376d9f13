#include "package/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Inflate(const std::vector<unsigned char>& stream, size_t expectedSize, bool& complete) {
  std::vector<unsigned char> out(expectedSize + 1);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = const_cast<unsigned char*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  complete = result == Z_STREAM_END && z.avail_in == 0;
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

std::vector<unsigned char> Bytes(const char* kind, size_t size) {
  std::vector<unsigned char> bytes(size);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    if (std::string(kind) == "noise") {
      bytes[i] = static_cast<unsigned char>(state >> 24);
    } else if (std::string(kind) == "mesh") {
      // Floats of a smooth surface: compresses, with long matches and literals mixed.
      const float value = std::sin(static_cast<float>(i / 4) * 0.01f) * 40.0f;
      bytes[i] = reinterpret_cast<const unsigned char*>(&value)[i % 4];
    } else {
      bytes[i] = static_cast<unsigned char>(i % 7 == 0 ? state >> 40 : 0);
    }
  }
  return bytes;
}

// Pieces compressed apart and joined in order are one stream that inflates to the whole. The
// piece sizes walk through every count of padding bits after a piece's last block (which decides
// whether the empty stored block needs a byte of its own); noise makes libdeflate store its
// blocks, and the large pieces hold several blocks, each final bit but the last's left alone.
TEST(ParallelDeflate, PiecesJoinIntoOneStream) {
  std::vector<size_t> pieceSizes;
  for (size_t size = 0; size < 48; ++size) pieceSizes.push_back(size);
  for (size_t size : {size_t{1000}, size_t{70000}, size_t{700001}}) pieceSizes.push_back(size);
  for (const char* kind : {"mesh", "noise", "sparse"}) {
    SCOPED_TRACE(kind);
    size_t total = 0;
    for (size_t size : pieceSizes) total += size;
    const std::vector<unsigned char> data = Bytes(kind, total);
    std::vector<unsigned char> joined;
    size_t at = 0;
    for (size_t i = 0; i < pieceSizes.size(); ++i) {
      std::vector<unsigned char> piece;
      ASSERT_TRUE(DeflateOnePiece(6, data.data() + at, pieceSizes[i], i + 1 == pieceSizes.size(), piece));
      at += pieceSizes[i];
      joined.insert(joined.end(), piece.begin(), piece.end());
      // After every piece but the last, the stream is open and a reader is on a byte boundary:
      // an empty final block closes it on what came so far.
      if (i + 1 < pieceSizes.size() && (i % 5 == 0 || pieceSizes[i] > 1000)) {
        std::vector<unsigned char> closed = joined;
        closed.insert(closed.end(), EmptyFinalBlock().begin(), EmptyFinalBlock().end());
        bool complete = false;
        const std::vector<unsigned char> out = Inflate(closed, at, complete);
        EXPECT_TRUE(complete) << "after piece " << i;
        EXPECT_TRUE(out == std::vector<unsigned char>(data.begin(), data.begin() + at)) << "after piece " << i;
      }
    }
    bool complete = false;
    const std::vector<unsigned char> out = Inflate(joined, total, complete);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(out == data);
  }
}

}  // namespace
