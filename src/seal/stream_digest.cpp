#include "seal/stream_digest.h"

#include <chrono>
#include <system_error>

namespace quarn {

namespace {

// The thread looks for delivered bytes this often instead of being woken
// for them: a wake would cost the codec's thread a system call for each
// run of the stream. What is left when the still is closed (a period's
// worth of the stream at most) is read while the manifest is laid out.
constexpr std::chrono::microseconds kLookEvery{250};

}  // namespace

StreamDigest::StreamDigest() : watch_{Delivered, Moving, this} {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error &) {
  }
}

StreamDigest::~StreamDigest() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ending_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void StreamDigest::Delivered(void *context, const uint8_t *stream, int32_t total) {
  auto &digest = *static_cast<StreamDigest *>(context);
  // The codec's thread alone writes stream_ and moving_, so it reads them
  // without the lock; the lock is taken only when the stream has moved.
  if (digest.moving_ || digest.stream_ != stream) {
    const std::lock_guard<std::mutex> lock(digest.mutex_);
    digest.stream_ = stream;
    digest.moving_ = false;
  }
  digest.delivered_.store(size_t(total), std::memory_order_release);
}

void StreamDigest::Moving(void *context) {
  auto &digest = *static_cast<StreamDigest *>(context);
  const std::lock_guard<std::mutex> lock(digest.mutex_);
  digest.moving_ = true;
}

void StreamDigest::Close(const uint8_t *still, size_t length) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stream_ = still;
    moving_ = false;
    delivered_.store(length, std::memory_order_relaxed);
    closed_ = true;
  }
  ending_.notify_one();
}

void StreamDigest::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ending_.wait_for(lock, kLookEvery, [this] { return stopping_ || closed_; });
    if (stopping_) return;
    const size_t delivered = delivered_.load(std::memory_order_acquire);
    if (!moving_ && delivered > hashed_) {
      hash_.Add(stream_ + hashed_, delivered - hashed_);
      hashed_ = delivered;
    }
    if (closed_) return;  // Close named the last byte before it closed
  }
}

bool StreamDigest::Finish(uint8_t (&hash)[kSha256Bytes]) {
  // Unclosed, the thread would look on; only this thread closes.
  if (!closed_) return false;
  if (thread_.joinable()) thread_.join();
  // Whatever no thread read.
  const size_t delivered = delivered_.load(std::memory_order_relaxed);
  hash_.Add(stream_ + hashed_, delivered - hashed_);
  hashed_ = delivered;
  return hash_.Finish(hash);
}

}  // namespace quarn
