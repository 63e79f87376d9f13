/*
 * Open resets the counters and error state for each new file. Flush drains the buffer through
 * fwrite and, when deflating, through fflush. Close flushes before closing and reports any failure
 * seen since Open.
 */
#include "core/write/buffer_writer.h"

#include "base/files.h"
#include "package/deflate_while_writing.h"

int IndexWidth(int32_t vertexCount) {
  if (vertexCount <= 254) return 1;
  if (vertexCount <= 65534) return 2;
  return 4;
}

BufferWriter::BufferWriter() : buffer_(new uint8_t[kCapacity]) {}

BufferWriter::~BufferWriter() {
  if (file_ != nullptr) Close();
}

bool BufferWriter::Open(const std::wstring& path) {
  if (file_ != nullptr) Close();
  used_ = 0;
  flushed_ = 0;
  failed_ = false;
  file_ = OpenFile(path, "wb");
  return file_ != nullptr;
}

bool BufferWriter::Close() {
  if (file_ == nullptr) return false;
  Flush();
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed && !failed_;
}

void BufferWriter::Flush() {
  if (used_ == 0) return;
  // A failed write still counts its bytes as flushed, so BytesWritten is unchanged by the flush.
  // The failure surfaces at Close.
  if (file_ == nullptr || std::fwrite(buffer_.get(), 1, used_, file_) != used_) failed_ = true;
  flushed_ += used_;
  used_ = 0;
  // The compressing threads read the file itself: its bytes must have left the stdio buffer.
  if (deflate_ != nullptr && !failed_) {
    if (std::fflush(file_) != 0) {
      failed_ = true;
    } else {
      deflate_->Grown(flushed_);
    }
  }
}
