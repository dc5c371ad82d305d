/*
 * Writes nested boxes front to back into a ByteSink: OpenBox leaves a zero length and returns its
 * offset, the content is appended, and CloseBox goes back to fill the length in. A box must be
 * closed before anything that is not its content is appended, so inner boxes close first.
 */
#include "seal/jumbf_writer.h"

#include <cstring>

namespace quarn {

namespace {
// The description box's toggles: requestable (bit 0) and a label (bit 1).
constexpr uint8_t kRequestableWithLabel = 0x03;
}  // namespace

#define QUARN_C2PA_TYPE(a, b, c, d) \
  {a, b, c, d, 0x00, 0x11, 0x00, 0x10, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}
const uint8_t kManifestStoreType[kJumbfUuidBytes] = QUARN_C2PA_TYPE('c', '2', 'p', 'a');
const uint8_t kManifestType[kJumbfUuidBytes] = QUARN_C2PA_TYPE('c', '2', 'm', 'a');
const uint8_t kAssertionStoreType[kJumbfUuidBytes] = QUARN_C2PA_TYPE('c', '2', 'a', 's');
const uint8_t kClaimType[kJumbfUuidBytes] = QUARN_C2PA_TYPE('c', '2', 'c', 'l');
const uint8_t kSignatureType[kJumbfUuidBytes] = QUARN_C2PA_TYPE('c', '2', 'c', 's');
const uint8_t kCborContentType[kJumbfUuidBytes] = QUARN_C2PA_TYPE('c', 'b', 'o', 'r');
#undef QUARN_C2PA_TYPE

size_t OpenBox(ByteSink &sink, const char *type) {
  const size_t at = sink.size();
  sink.AppendBigEndian(0, 4);
  sink.Append(type, 4);
  return at;
}

void CloseBox(ByteSink &sink, size_t at) {
  // The length includes the 8 header bytes and must fit the 32-bit field.
  const uint64_t length = sink.size() - at;
  const uint8_t bytes[4] = {uint8_t(length >> 24), uint8_t(length >> 16),
                            uint8_t(length >> 8), uint8_t(length)};
  sink.Overwrite(at, bytes, sizeof bytes);
}

size_t OpenSuperbox(ByteSink &sink, const uint8_t *contentType,
                    const char *label) {
  const size_t at = OpenBox(sink, "jumb");
  const size_t description = OpenBox(sink, "jumd");
  sink.Append(contentType, kJumbfUuidBytes);
  sink.AppendByte(kRequestableWithLabel);
  // The terminating zero is written too; ReadSuperbox rejects a label without one.
  sink.Append(label, std::strlen(label) + 1);
  CloseBox(sink, description);
  return at;
}

void CborSuperbox(ByteSink &sink, const uint8_t *contentType,
                  const char *label, const uint8_t *cbor, size_t n) {
  const size_t at = OpenSuperbox(sink, contentType, label);
  const size_t content = OpenBox(sink, "cbor");
  sink.Append(cbor, n);
  CloseBox(sink, content);
  // With label "a" and 10 bytes of CBOR, the description takes 27 bytes, the content box 18 and
  // the whole superbox 53.
  CloseBox(sink, at);
}

}  // namespace quarn
