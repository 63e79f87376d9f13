// "mesh.bin" as the mesh builder appends to it: positions, encoded normals, texture coordinates
// and triangles, little-endian, with no header, padding or alignment. Writes go through a fixed
// buffer that is flushed to the open file whenever it fills, so the file is never held whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "sdk/geom.h"

class DeflateWhileWriting;

// Bytes per vertex and per index, as the document describes them.
constexpr int kVertexBytes = 18;          // position and normal: attribute set "vf28"
constexpr int kTexturedVertexBytes = 26;  // and texture coordinates: "vf30"

// Index width in bytes for a mesh of vertexCount vertices: 1 up to 254, 2 up to 65534, 4 beyond.
// The limits sit one below the widths' maxima, so 255 vertices already take 2-byte indices.
int IndexWidth(int32_t vertexCount);

// One normal component c as stored: trunc(((c + 1) * 65535) * 0.5) in 32-bit float arithmetic,
// in that order, low 16 bits kept. -1 gives 0, 0 gives 32767, 1 gives 65535. Components whose
// value has no 32-bit integer (NaN, huge values) give 0, as the x86 truncation's low bits do.
inline uint16_t EncodeNormalComponent(float c) {
  // Separate statements keep each step a 32-bit float operation.
  float scaled = c + 1.0f;
  scaled = scaled * 65535.0f;
  scaled = scaled * 0.5f;
  // Converting a float outside the int32 range is undefined in C++; the x86 conversion would give
  // 0x80000000 there, whose low 16 bits are 0.
  if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) return 0;
  return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFFFu);
}

class BufferWriter {
 public:
  BufferWriter();
  ~BufferWriter();  // closes a file still open, ignoring its result
  BufferWriter(const BufferWriter&) = delete;
  BufferWriter& operator=(const BufferWriter&) = delete;

  // Creates or truncates the file for binary writing. False when it cannot be created.
  bool Open(const std::wstring& path);
  // Flushes and closes. False when any write since Open, or the close itself, failed: the file
  // then does not hold what the records say.
  bool Close();
  // From now on each flush also hands the bytes to `deflate` (begun on this file; it must outlive
  // the writing), so the file is compressed while it is written.
  void DeflateAlongside(DeflateWhileWriting* deflate) { deflate_ = deflate; }

  // Each write appends at the end of the file.
  void WritePosition(Point3 p) {
    Reserve(12);
    PutFloat(p.x), PutFloat(p.y), PutFloat(p.z);
  }
  void WriteNormal(Point3 n) {
    Reserve(6);
    PutUint16(EncodeNormalComponent(n.x)), PutUint16(EncodeNormalComponent(n.y)), PutUint16(EncodeNormalComponent(n.z));
  }
  // Meshes without texture vertices pass 0, 0: eight zero bytes.
  void WriteTexCoords(float u, float v) {
    Reserve(8);
    PutFloat(u), PutFloat(v);
  }
  // indexWidth is IndexWidth of the mesh's vertex count; the values must fit in it.
  void WriteTriangle(uint32_t a, uint32_t b, uint32_t c, int indexWidth) {
    Reserve(12);
    if (indexWidth == 1) {
      PutUint8(static_cast<uint8_t>(a)), PutUint8(static_cast<uint8_t>(b)), PutUint8(static_cast<uint8_t>(c));
    } else if (indexWidth == 2) {
      PutUint16(static_cast<uint16_t>(a)), PutUint16(static_cast<uint16_t>(b)), PutUint16(static_cast<uint16_t>(c));
    } else {
      PutUint32(a), PutUint32(b), PutUint32(c);
    }
  }

  // Bytes appended since Open, flushed or not.
  uint64_t BytesWritten() const { return flushed_ + used_; }

 private:
  static constexpr size_t kCapacity = 256 * 1024;

  void Reserve(size_t bytes) {
    if (kCapacity - used_ < bytes) Flush();
  }
  void Flush();
  // The Put operations store without checking: the caller has reserved room.
  void PutUint8(uint8_t value) { buffer_[used_++] = value; }
  void PutUint16(uint16_t value) {
    uint8_t* out = buffer_.get() + used_;
    out[0] = static_cast<uint8_t>(value), out[1] = static_cast<uint8_t>(value >> 8);
    used_ += 2;
  }
  void PutUint32(uint32_t value) {
    uint8_t* out = buffer_.get() + used_;
    out[0] = static_cast<uint8_t>(value), out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16), out[3] = static_cast<uint8_t>(value >> 24);
    used_ += 4;
  }
  void PutFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutUint32(bits);
  }

  FILE* file_ = nullptr;
  DeflateWhileWriting* deflate_ = nullptr;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t used_ = 0;
  uint64_t flushed_ = 0;
  bool failed_ = false;
};
