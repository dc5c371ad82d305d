// Arbitrary bytes as a BMP still: the reader must refuse or judge them as a
// plain reading of the same bytes does (signature, checksum, votes), and
// never read outside them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bmp/bmp_extract.h"
#include "bmp/bmp_format.h"
#include "fuzz_module.h"

namespace {

using quarn::ExtractStatus;
using quarn::kLogoBitCount;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Reading {
  bool refused;
  ExtractStatus status;
  uint8_t bits[kLogoBitCount];  // meaningful when intact
};

// The still's layout read one byte at a time: the signature in bytes
// 0..127 of the pixels, the checksum of bytes 160 on in bytes 128..159, and
// every byte from 160 on a vote for logo position (p - 160) mod 1024.
// Positions without votes, or with as many of each kind, keep `before`.
Reading ReadPlainly(const uint8_t *data, size_t size, const uint8_t *before) {
  Reading r{true, ExtractStatus::NoSignature, {}};
  if (size < quarn::kBmpHeaderBytes + static_cast<size_t>(quarn::kBmpLogoStart)) return r;
  const uint8_t *pixels = data + quarn::kBmpHeaderBytes;
  const size_t n = size - quarn::kBmpHeaderBytes;
  for (int p = 0; p < quarn::kBmpSignatureBits; ++p) {
    if ((pixels[p] & 1) != quarn::BmpSignature[p]) return r;
  }
  uint32_t stored = 0, sum = 0;
  for (int i = 0; i < quarn::kBmpChecksumBits; ++i) {
    stored |= static_cast<uint32_t>(pixels[quarn::kBmpSignatureBits + i] & 1) << i;
  }
  int64_t zeros[kLogoBitCount] = {}, ones[kLogoBitCount] = {};
  for (size_t p = quarn::kBmpLogoStart; p < n; ++p) {
    sum += pixels[p];
    ((pixels[p] & 1) != 0 ? ones : zeros)[(p - quarn::kBmpLogoStart) % kLogoBitCount]++;
  }
  std::memcpy(r.bits, before, kLogoBitCount);
  bool mixed = false;
  for (int k = 0; k < kLogoBitCount; ++k) {
    if (zeros[k] > 0 && ones[k] == 0) r.bits[k] = 0;
    if (ones[k] > 0 && zeros[k] == 0) r.bits[k] = 1;
    if (zeros[k] > 0 && ones[k] > 0 && zeros[k] != ones[k]) mixed = true;
  }
  r.refused = false;
  r.status = stored != sum ? ExtractStatus::ChecksumMismatch
             : mixed       ? ExtractStatus::MixedVotes
                           : ExtractStatus::Intact;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quarn::WatermarkModule &module = quarn::fuzz::FuzzModule();
  uint8_t before[kLogoBitCount];
  std::memcpy(before, module.ResultBits, kLogoBitCount);
  const Reading expected = ReadPlainly(data, size, before);
  const quarn::Extraction found =
      quarn::ExtractBmpFromMemory(module, data, static_cast<int64_t>(size));
  Require(found.status == expected.status);
  if (expected.refused) {
    Require(found.bits == nullptr && found.tamper == quarn::kBmpFailureTamper);
    Require(std::memcmp(module.ResultBits, before, kLogoBitCount) == 0);
    return 0;
  }
  Require(found.bits == module.ResultBits);
  Require(found.tamper == (expected.status == ExtractStatus::Intact ? 0 : 1));
  if (found.tamper == 0) {
    Require(std::memcmp(found.bits, expected.bits, kLogoBitCount) == 0);
  } else {
    for (int i = 0; i < kLogoBitCount; ++i) Require(found.bits[i] <= 1);  // noise
  }
  return 0;
}
