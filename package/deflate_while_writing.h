// A file's DEFLATE stream made while the file is still being written, so that packing it later
// is a copy. Each piece is handed to the compressing threads as soon as the writer has flushed
// it, and the compressed pieces go to a stream file beside it in order; the archive takes that
// stream for the file's entry (PackageEntry::predeflated) when the file is still the size it was.
//
// "mesh.bin" is written by one thread walking the scene while the other cores would idle: its
// compression, the largest part of packing, then costs the export no time of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "package/scene_package.h"

class PieceQueue;

class DeflateWhileWriting {
 public:
  // Pieces queued at most. A piece waiting for a thread holds no memory (the thread reads it from
  // the file), so the writer may run a whole large mesh ahead of the threads, which catch up
  // while it reads materials and textures.
  static constexpr size_t kQueuedPieces = 128;

  // Pieces of pieceBytes on `threads` threads (0: one per core), at the archive's level. One per
  // core although the writer has one too: it then shares its core, but the stream is done when
  // it is (with one thread fewer the stream ends well after the walk). The writer's scene is
  // still in memory, so the pieces are smaller than when packing: half a MiB loses about a tenth
  // of a percent of the size to the history each piece starts without, and a thread's buffers
  // stay near 1 MiB.
  explicit DeflateWhileWriting(size_t pieceBytes = size_t{512} << 10, unsigned threads = 0);
  ~DeflateWhileWriting();  // drops the pieces under way; the stream file is left as it is
  DeflateWhileWriting(const DeflateWhileWriting&) = delete;
  DeflateWhileWriting& operator=(const DeflateWhileWriting&) = delete;

  // Opens the source (already created by its writer) for reading and creates the stream file.
  // False when either cannot be opened; nothing is compressed then.
  bool Begin(const std::wstring& sourcePath, const std::wstring& streamPath);
  // The source's first `length` bytes are flushed to it: the pieces done are written to the
  // stream, and each whole piece among the new bytes is queued. Waits for the oldest piece only
  // when the threads are kQueuedPieces behind.
  void Grown(uint64_t length);
  // The source is complete at `length` bytes: the rest is compressed and every piece written.
  // Empty when anything failed on the way (a read, the compressor, the stream file): the archive
  // then compresses the file itself.
  std::optional<PredeflatedData> Finish(uint64_t length);

 private:
  void Queue(uint64_t size, bool last);
  void WriteOldest();

  size_t pieceBytes;
  unsigned threads;
  std::unique_ptr<PieceQueue> queue;
  int sourceFd = -1;
  FILE* stream = nullptr;
  std::wstring streamPath;
  uint64_t queued = 0;  // bytes of the source handed to the queue
  uint32_t crc = 0;
  bool failed = false;
};
