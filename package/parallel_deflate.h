// Files deflated in pieces on every core, each piece's bytes ready to be joined to the one before
// into a single valid DEFLATE stream (as pigz does, with libdeflate's speed per piece).
//
// libdeflate takes no preset dictionary and always ends its output with a final block, so a
// piece that is not a file's last is compressed on its own, its final-block bit is cleared, and an
// empty stored block ends it on a byte boundary (what zlib's sync flush writes). Each piece thus
// starts without the 32 KiB of history before it: with pieces of a few MiB that costs about a
// tenth of a percent of the size, for twice zlib's speed per core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The level of every deflated entry of a scene package: libdeflate's 6 is smaller than zlib's 8
// on mesh data, at a fraction of its time.
constexpr int kPackageDeflateLevel = 6;

// One piece of a file: where it is read from, and once done what it became.
struct DeflatePiece {
  int fd = -1;            // read with pread: the caller keeps it open until the piece is done
  uint64_t offset = 0;    // in the file
  size_t size = 0;        // bytes to read
  bool last = false;      // the file's final piece: its output ends the stream
  bool deflate = true;    // false: the bytes are copied as they are (a stored entry)

  // Results, valid once the queue hands the piece back.
  size_t readBytes = 0;       // fewer than size when the file ended early
  bool readFailed = false;    // a read error (readBytes then counts the bytes before it)
  bool failed = false;        // the compressor could not run (out of memory, a bad stream)
  uint32_t crc = 0;           // CRC-32 of the bytes read
  std::vector<unsigned char> data;  // compressed (or copied) bytes; a non-final deflated piece
                                    // ends on a byte boundary, its stream left open
};

// Pieces compressed on worker threads and handed back in the order they were added. At most
// `inFlight` pieces are held at once, so memory stays near inFlight times twice the piece size.
class PieceQueue {
 public:
  // threads 0: one per core.
  PieceQueue(int level, unsigned threads, size_t inFlight);
  ~PieceQueue();
  PieceQueue(const PieceQueue&) = delete;
  PieceQueue& operator=(const PieceQueue&) = delete;

  bool Full() const;
  bool Empty() const;
  // The oldest piece is done: TakeOldest would not wait.
  bool OldestDone() const;
  void Add(std::unique_ptr<DeflatePiece> piece);
  // Waits for the oldest piece and hands it back. Only when not Empty().
  std::unique_ptr<DeflatePiece> TakeOldest();
  // Drops the pieces not yet handed back, waiting for any a worker is compressing.
  void DropAll();

 private:
  struct State;
  std::unique_ptr<State> state;
};

// The bytes that end an open stream whose last piece ended on a byte boundary (a file that was
// shorter than measured): an empty final stored block.
const std::vector<unsigned char>& EmptyFinalBlock();

// Compresses one piece on the calling thread, as a worker does; for tests and measurements.
bool DeflateOnePiece(int level, const unsigned char* data, size_t size, bool last, std::vector<unsigned char>& out);
