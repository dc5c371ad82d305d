// SHA-256 of a JPEG still taken on a thread of its own while the codec
// writes it, so that a signed save does not pass over the still again once
// the codec is done: the encoder's destination tells it of the stream in
// order (Watch), the save hands it the rest once the still is whole
// (Close) and takes the digest when the signature needs it (Finish).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "jpeg/stream_watch.h"
#include "seal/asset_hash.h"
#include "seal/c2pa_manifest.h"

namespace quarn {

class StreamDigest {
 public:
  // Starts the thread; where none can be had, Finish reads the still on
  // the caller's thread.
  StreamDigest();
  // Stops the thread and waits for it: no byte is read after it returns.
  ~StreamDigest();
  StreamDigest(const StreamDigest &) = delete;
  StreamDigest &operator=(const StreamDigest &) = delete;

  const StreamWatch &Watch() const { return watch_; }
  // The still is whole: length bytes at still, of which those delivered
  // are unchanged. Returns at once; the still must stay as it is, in
  // place, until Finish returns or the digest is destroyed.
  void Close(const uint8_t *still, size_t length);
  // Waits for the digest of the bytes Close named; false when libcrypto
  // failed or Close was not called.
  bool Finish(uint8_t (&hash)[kSha256Bytes]);

 private:
  static void Delivered(void *context, const uint8_t *stream, int32_t total);
  static void Moving(void *context);
  void Run();

  // The codec's thread writes every member below but hashed_ and hash_,
  // those it shares under mutex_; the thread reads delivered bytes while
  // it holds mutex_, so that the stream cannot move meanwhile.
  std::mutex mutex_;
  std::condition_variable ending_;  // Close or the destructor wakes the thread
  std::atomic<size_t> delivered_{0};
  const uint8_t *stream_ = nullptr;
  bool moving_ = false;
  bool closed_ = false;
  bool stopping_ = false;
  // The thread's until it has ended, the caller's after.
  size_t hashed_ = 0;
  AssetHash hash_;
  StreamWatch watch_;
  std::thread thread_;
};

}  // namespace quarn
