// Texture files encoded and written on one worker thread while the calling thread walks on (the
// meshes are welded meanwhile). Only pure work runs there: the pixels come already read out of
// the host (ReadReencodedBitmap), so the host is never called off the calling thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/write/image_encoding.h"

struct TextureJob {
  unsigned step = 0;  // the walk's step that asked for the file: failures are told by it
  std::wstring path;
  TextureFormat format = TextureFormat::Jpeg;
  TextureImage image;
};

// Pixels waiting for the worker are held to this many bytes; a caller that would go beyond it
// waits, so a scene of many large maps does not hold all of them in memory at once.
constexpr uint64_t kMaxQueuedTextureBytes = uint64_t(512) << 20;

class TextureEncoder {
 public:
  TextureEncoder();
  // Jobs not yet started are dropped (the export stopped); the one under way is finished.
  ~TextureEncoder();
  TextureEncoder(const TextureEncoder&) = delete;
  TextureEncoder& operator=(const TextureEncoder&) = delete;

  // Jobs are done in the order given. Waits while the queue holds kMaxQueuedTextureBytes.
  void Submit(TextureJob job);
  // The step of the first job whose file could not be encoded or written, among those done.
  std::optional<unsigned> FirstFailure();
  // Waits until every job given is done; then as FirstFailure.
  std::optional<unsigned> Finish();

 private:
  void Work();

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<TextureJob> queue;
  uint64_t queuedBytes = 0;
  bool busy = false;
  bool stopping = false;
  std::optional<unsigned> firstFailure;
  std::thread worker;  // last: started once the members above exist
};
