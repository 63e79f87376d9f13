#include "package/parallel_deflate.h"

#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace {

// What zlib's sync flush appends: an empty stored block, which also brings the stream to a byte
// boundary. Its 3 header bits are zero, so when they fit in the padding of the last byte only the
// length fields follow.
constexpr unsigned char kStoredLength[] = {0x00, 0x00, 0xFF, 0xFF};

struct CompressorFreer {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// What one thread needs to compress pieces: made once, used for every piece it takes.
class PieceCompressor {
 public:
  explicit PieceCompressor(int compressionLevel) : level(compressionLevel) {}
  ~PieceCompressor() {
    if (inflaterReady) inflateEnd(&inflater);
  }
  PieceCompressor(const PieceCompressor&) = delete;
  PieceCompressor& operator=(const PieceCompressor&) = delete;

  bool Compress(const unsigned char* data, size_t size, bool last, std::vector<unsigned char>& out) {
    if (compressor == nullptr) compressor.reset(libdeflate_alloc_compressor(level));
    if (compressor == nullptr) return false;
    const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), size) + 1 + sizeof(kStoredLength);
    out.resize(bound);
    size_t produced = libdeflate_deflate_compress(compressor.get(), data, size, out.data(), bound);
    if (produced == 0) return false;
    if (!last && !LeaveOpen(out.data(), produced)) return false;
    out.resize(produced);
    return true;
  }

 private:
  // Clears the final-block bit of libdeflate's last block and ends the piece with an empty stored
  // block. Block ends are found by inflating the piece (zlib stops at each one with Z_BLOCK);
  // `size` grows by the bytes appended, which the bound left room for.
  bool LeaveOpen(unsigned char* data, size_t& size) {
    if (!inflaterReady) {
      if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) return false;
      inflaterReady = true;
    } else if (inflateReset(&inflater) != Z_OK) {
      return false;
    }
    if (scratch.empty()) scratch.resize(size_t{1} << 16);
    inflater.next_in = data;
    inflater.avail_in = static_cast<uInt>(size);
    bool final = (data[0] & 1) != 0;
    data[0] &= ~1;
    for (;;) {
      inflater.next_out = scratch.data();
      inflater.avail_out = static_cast<uInt>(scratch.size());
      const int result = inflate(&inflater, Z_BLOCK);
      if (result != Z_OK) return false;  // the end comes as a block boundary, never Z_STREAM_END
      const bool atBoundary = (inflater.data_type & 128) != 0;
      if (!atBoundary) {
        if (inflater.avail_in == 0 && inflater.avail_out != 0) return false;  // ends inside a block
        continue;
      }
      const int unusedBits = inflater.data_type & 7;
      if (final) {
        if (inflater.avail_in != 0) return false;
        // The padding after the end-of-block code must read as the stored block's zero header.
        if (unusedBits > 0) data[size - 1] &= static_cast<unsigned char>(0xFF >> unusedBits);
        if (unusedBits < 3) data[size++] = 0;
        std::copy(std::begin(kStoredLength), std::end(kStoredLength), data + size);
        size += sizeof(kStoredLength);
        return true;
      }
      // The next block's header starts with its final bit, in the unused bits of the byte zlib
      // last took, or else in the next byte.
      unsigned char* byte = nullptr;
      unsigned char mask = 1;
      if (unusedBits > 0) {
        byte = inflater.next_in - 1;
        mask = static_cast<unsigned char>(0x100 >> unusedBits);
      } else {
        if (inflater.avail_in == 0) return false;
        byte = inflater.next_in;
      }
      final = (*byte & mask) != 0;
      *byte &= static_cast<unsigned char>(~mask);
    }
  }

  int level;
  std::unique_ptr<libdeflate_compressor, CompressorFreer> compressor;  // about a megabyte of tables
  z_stream inflater{};
  bool inflaterReady = false;
  std::vector<unsigned char> scratch;
};

// Reads the piece's bytes, retrying short reads, so a file that ends early gives what it has.
void ReadPiece(DeflatePiece& piece, std::vector<unsigned char>& buffer) {
  buffer.resize(std::max<size_t>(piece.size, 1));
  size_t got = 0;
  while (got < piece.size) {
    const ssize_t n = pread(piece.fd, buffer.data() + got, piece.size - got, static_cast<off_t>(piece.offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      piece.readFailed = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  piece.readBytes = got;
}

void CompressPiece(DeflatePiece& piece, PieceCompressor& compressor, std::vector<unsigned char>& buffer) {
  ReadPiece(piece, buffer);
  piece.crc = static_cast<uint32_t>(libdeflate_crc32(0, buffer.data(), piece.readBytes));
  if (!piece.deflate) {
    piece.data.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(piece.readBytes));
    return;
  }
  // A short piece of a file that is not its last stays open too: the writer ends the stream.
  piece.failed = !compressor.Compress(buffer.data(), piece.readBytes, piece.last && !piece.readFailed &&
                                                                          piece.readBytes == piece.size,
                                      piece.data);
}

void RunPiece(DeflatePiece& piece, PieceCompressor& compressor, std::vector<unsigned char>& buffer) {
  // Out of memory on a worker fails the piece, and with it the archive, rather than the process.
  try {
    CompressPiece(piece, compressor, buffer);
  } catch (const std::bad_alloc&) {
    piece.failed = true;
  }
}

}  // namespace

struct PieceQueue::State {
  struct Slot {
    std::unique_ptr<DeflatePiece> piece;
    bool taken = false;  // a worker has it, or it was dropped before one did
    bool done = false;   // set by the worker that took it
  };

  int level = 0;
  size_t inFlight = 1;
  std::mutex mutex;
  std::condition_variable work;      // a piece was added, or the queue closes
  std::condition_variable finished;  // a piece is done
  std::deque<std::shared_ptr<Slot>> slots;
  bool closing = false;
  std::vector<std::thread> workers;

  void Work() {
    PieceCompressor compressor(level);
    std::vector<unsigned char> buffer;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      std::shared_ptr<Slot> slot;
      work.wait(lock, [&] {
        if (closing) return true;
        for (const auto& candidate : slots) {
          if (!candidate->taken) {
            slot = candidate;
            return true;
          }
        }
        return false;
      });
      if (slot == nullptr) return;
      slot->taken = true;
      lock.unlock();
      RunPiece(*slot->piece, compressor, buffer);
      lock.lock();
      slot->done = true;
      finished.notify_all();
    }
  }
};

PieceQueue::PieceQueue(int level, unsigned threads, size_t inFlight) : state(std::make_unique<State>()) {
  state->level = level;
  state->inFlight = std::max<size_t>(inFlight, 1);
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) state->workers.emplace_back([this] { state->Work(); });
}

PieceQueue::~PieceQueue() {
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->closing = true;
  }
  state->work.notify_all();
  for (std::thread& worker : state->workers) worker.join();
}

bool PieceQueue::Full() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->slots.size() >= state->inFlight;
}

bool PieceQueue::Empty() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->slots.empty();
}

bool PieceQueue::OldestDone() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return !state->slots.empty() && state->slots.front()->done;
}

void PieceQueue::Add(std::unique_ptr<DeflatePiece> piece) {
  auto slot = std::make_shared<State::Slot>();
  slot->piece = std::move(piece);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->slots.push_back(std::move(slot));
  }
  state->work.notify_one();
}

std::unique_ptr<DeflatePiece> PieceQueue::TakeOldest() {
  std::unique_lock<std::mutex> lock(state->mutex);
  std::shared_ptr<State::Slot> oldest = state->slots.front();
  state->finished.wait(lock, [&] { return oldest->done; });
  state->slots.pop_front();
  return std::move(oldest->piece);
}

void PieceQueue::DropAll() {
  std::unique_lock<std::mutex> lock(state->mutex);
  // Pieces no worker took are dropped at once; a worker's own piece is waited for, since it
  // reads from a file the caller is about to close.
  std::vector<std::shared_ptr<State::Slot>> running;
  for (auto& slot : state->slots) {
    if (slot->taken && !slot->done) running.push_back(slot);
    slot->taken = true;
  }
  state->finished.wait(lock, [&] {
    return std::all_of(running.begin(), running.end(), [](const auto& slot) { return slot->done; });
  });
  state->slots.clear();
}

const std::vector<unsigned char>& EmptyFinalBlock() {
  static const std::vector<unsigned char> block = {0x01, 0x00, 0x00, 0xFF, 0xFF};
  return block;
}

bool DeflateOnePiece(int level, const unsigned char* data, size_t size, bool last, std::vector<unsigned char>& out) {
  PieceCompressor compressor(level);
  return compressor.Compress(data, size, last, out);
}
