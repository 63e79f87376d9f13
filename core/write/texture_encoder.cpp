#include "core/write/texture_encoder.h"

#include <exception>

#include "base/files.h"

namespace {

bool EncodeAndWrite(const TextureJob& job) {
  std::string bytes;
  return EncodeTextureImage(job.image, job.format, bytes) && WriteWholeFile(job.path, bytes);
}

}  // namespace

TextureEncoder::TextureEncoder() : worker([this] { Work(); }) {}

TextureEncoder::~TextureEncoder() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    queue.clear();
  }
  changed.notify_all();
  worker.join();
}

void TextureEncoder::Submit(TextureJob job) {
  const uint64_t bytes = job.image.rgba.size();
  std::unique_lock<std::mutex> lock(mutex);
  // One image larger than the bound still goes, alone.
  changed.wait(lock, [&] { return queue.empty() || queuedBytes + bytes <= kMaxQueuedTextureBytes; });
  queuedBytes += bytes;
  queue.push_back(std::move(job));
  lock.unlock();
  changed.notify_all();
}

std::optional<unsigned> TextureEncoder::FirstFailure() {
  std::lock_guard<std::mutex> lock(mutex);
  return firstFailure;
}

std::optional<unsigned> TextureEncoder::Finish() {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return queue.empty() && !busy; });
  return firstFailure;
}

void TextureEncoder::Work() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return stopping || !queue.empty(); });
    if (stopping) return;
    TextureJob job = std::move(queue.front());
    queue.pop_front();
    queuedBytes -= job.image.rgba.size();
    busy = true;
    lock.unlock();
    changed.notify_all();  // room in the queue
    const unsigned step = job.step;
    bool written = false;
    try {
      written = EncodeAndWrite(job);
    } catch (const std::exception&) {
      // Out of memory for the encoded bytes: the file is missing like any other failure.
    }
    job = TextureJob{};  // the pixels are freed before the next job is taken
    lock.lock();
    busy = false;
    if (!written && !firstFailure) firstFailure = step;
    changed.notify_all();
  }
}
