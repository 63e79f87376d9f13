#include "package/deflate_while_writing.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "package/parallel_deflate.h"

DeflateWhileWriting::DeflateWhileWriting(size_t bytes, unsigned threadCount)
    : pieceBytes(std::max<size_t>(bytes, 1)),
      threads(threadCount != 0 ? threadCount : std::max(1u, std::thread::hardware_concurrency())) {
  crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
}

DeflateWhileWriting::~DeflateWhileWriting() {
  // The workers read the source by its descriptor: they stop before it is closed.
  if (queue != nullptr) queue->DropAll();
  queue.reset();
  if (sourceFd >= 0) close(sourceFd);
  // A stream never finished is of no use to anyone.
  if (stream != nullptr) {
    std::fclose(stream);
    std::remove(WideToUtf8(streamPath).c_str());
  }
}

bool DeflateWhileWriting::Begin(const std::wstring& sourcePath, const std::wstring& path) {
  streamPath = path;
  sourceFd = open(WideToUtf8(sourcePath).c_str(), O_RDONLY | O_CLOEXEC);
  stream = OpenFile(path, "wb");
  if (sourceFd < 0 || stream == nullptr) {
    failed = true;
    return false;
  }
  queue = std::make_unique<PieceQueue>(kPackageDeflateLevel, threads, kQueuedPieces);
  return true;
}

void DeflateWhileWriting::Grown(uint64_t length) {
  if (failed || queue == nullptr || length < queued) return;
  while (!failed && queue->OldestDone()) WriteOldest();
  while (!failed && length - queued >= pieceBytes) Queue(pieceBytes, false);
}

std::optional<PredeflatedData> DeflateWhileWriting::Finish(uint64_t length) {
  if (failed || queue == nullptr || length < queued) return std::nullopt;
  Grown(length);
  // The stream must end with a final block, so the last piece is queued even when it is empty.
  Queue(length - queued, true);
  while (!failed && !queue->Empty()) WriteOldest();
  const bool closed = std::fclose(stream) == 0;
  stream = nullptr;
  if (failed || !closed) {
    std::remove(WideToUtf8(streamPath).c_str());
    return std::nullopt;
  }
  return PredeflatedData{streamPath, length, crc};
}

void DeflateWhileWriting::Queue(uint64_t size, bool last) {
  while (!failed && queue->Full()) WriteOldest();
  if (failed) return;
  auto piece = std::make_unique<DeflatePiece>();
  piece->fd = sourceFd;
  piece->offset = queued;
  piece->size = static_cast<size_t>(size);
  piece->last = last;
  queued += size;
  queue->Add(std::move(piece));
}

void DeflateWhileWriting::WriteOldest() {
  std::unique_ptr<DeflatePiece> piece = queue->TakeOldest();
  // Every byte was flushed before its piece was queued: a short read means the file changed.
  if (piece->failed || piece->readFailed || piece->readBytes != piece->size ||
      std::fwrite(piece->data.data(), 1, piece->data.size(), stream) != piece->data.size()) {
    failed = true;
    queue->DropAll();
    return;
  }
  crc = static_cast<uint32_t>(crc32_combine(crc, piece->crc, static_cast<z_off_t>(piece->readBytes)));
}
