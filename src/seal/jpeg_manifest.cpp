#include "seal/jpeg_manifest.h"

#include <openssl/sha.h>

#include <cstring>

#include "seal/c2pa_manifest.h"
#include "seal/jumbf_writer.h"

namespace quarn {

namespace {

constexpr int kApp0Marker = 0xE0;
// Marker, length, "JP", box instance, sequence number.
constexpr size_t kSegmentHeadBytes = 2 + 2 + 2 + 2 + 4;
constexpr size_t kMostSegmentLength = 0xFFFF;  // the length field's limit
// Content bytes of the store box each segment carries after the box header.
constexpr size_t kRunBytes = kMostSegmentLength - 2 - 8 - kBoxHeaderBytes;
constexpr uint16_t kBoxInstance = 1;

size_t SegmentCount(size_t storeBytes) {
  const size_t content = storeBytes - kBoxHeaderBytes;
  return content == 0 ? 1 : (content + kRunBytes - 1) / kRunBytes;
}

size_t SegmentRunBytes(size_t storeBytes) {
  return SegmentCount(storeBytes) * (kSegmentHeadBytes + kBoxHeaderBytes) +
         storeBytes - kBoxHeaderBytes;
}

void WriteSegments(const uint8_t *store, size_t storeBytes, uint8_t *out) {
  const uint8_t *content = store + kBoxHeaderBytes;
  size_t left = storeBytes - kBoxHeaderBytes;
  const size_t count = SegmentCount(storeBytes);
  for (size_t sequence = 1; sequence <= count; ++sequence) {
    const size_t run = left < kRunBytes ? left : kRunBytes;
    const size_t segmentLength = 2 + 8 + kBoxHeaderBytes + run;
    const uint8_t head[kSegmentHeadBytes] = {
        0xFF, kJpegManifestMarker, uint8_t(segmentLength >> 8), uint8_t(segmentLength),
        'J', 'P', uint8_t(kBoxInstance >> 8), uint8_t(kBoxInstance),
        uint8_t(sequence >> 24), uint8_t(sequence >> 16), uint8_t(sequence >> 8),
        uint8_t(sequence)};
    std::memcpy(out, head, sizeof head);
    std::memcpy(out + sizeof head, store, kBoxHeaderBytes);
    std::memcpy(out + sizeof head + kBoxHeaderBytes, content, run);
    out += sizeof head + kBoxHeaderBytes + run;
    content += run;
    left -= run;
  }
}

}  // namespace

bool IsManifestSegmentData(const uint8_t *data, size_t length) {
  return length >= 8 + kBoxHeaderBytes && data[0] == 'J' && data[1] == 'P' &&
         std::memcmp(data + 12, "jumb", 4) == 0;
}

bool SealJpegWithManifest(ClaimSigner &signer, ByteBuffer &stream, int32_t &length,
                          int64_t signedAt) {
  const uint8_t *still = stream.data;
  if (length < 6 || still[0] != 0xFF || still[1] != 0xD8 || still[2] != 0xFF ||
      still[3] != kApp0Marker) {
    return false;
  }
  const size_t insertAt = 4 + (size_t{still[4]} << 8 | still[5]);
  if (insertAt > size_t(length)) return false;
  char label[kManifestLabelChars];
  if (!NewManifestLabel(label)) return false;
  // The manifest goes where nothing was, so the hash of every byte but its
  // own is the hash of the still as it is now.
  DataBinding binding{};
  SHA256(still, size_t(length), binding.hash);
  binding.exclusionStart = insertAt;
  // The exclusion's length is part of the manifest it measures. Only the
  // exclusion's numbers change a signer's store's size from still to still
  // (the label, the time, the hashes and the signature have sizes of their
  // own), so the store is laid out, unsigned, by the signer's first save
  // alone; the length that names its own segments is found from that size
  // (a number's encoding only grows with it, so this settles in a few
  // rounds), and the store is signed once.
  if (signer.storeBytes == 0) {
    ByteSink layout;
    if (!ComposeManifestStore(signer, label, binding, signedAt, false, layout)) return false;
    signer.storeBytes = layout.size() - CborUnsignedBytes(insertAt) - CborUnsignedBytes(0);
  }
  const size_t fixedBytes = signer.storeBytes + CborUnsignedBytes(insertAt);
  for (int round = 0;; ++round) {
    if (round == 4) return false;
    const size_t runBytes =
        SegmentRunBytes(fixedBytes + CborUnsignedBytes(binding.exclusionLength));
    if (runBytes == binding.exclusionLength) break;
    binding.exclusionLength = runBytes;
  }
  ByteSink store;
  if (!ComposeManifestStore(signer, label, binding, signedAt, true, store)) return false;
  if (SegmentRunBytes(store.size()) != binding.exclusionLength) {
    signer.storeBytes = 0;  // laid out again by the next save
    return false;
  }
  const size_t runBytes = binding.exclusionLength;
  if (runBytes > size_t(INT32_MAX - length)) return false;
  const int32_t sealed = length + int32_t(runBytes);
  if (!GrowBufferKeeping(stream, sealed, length)) return false;
  std::memmove(stream.data + insertAt + runBytes, stream.data + insertAt,
               size_t(length) - insertAt);
  WriteSegments(store.data(), store.size(), stream.data + insertAt);
  length = sealed;
  return true;
}

}  // namespace quarn
