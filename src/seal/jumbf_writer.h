// JUMBF boxes (ISO/IEC 19566-5) as a C2PA manifest store nests them: every
// superbox ("jumb") opens with a description box ("jumd") that gives its
// content type and label, then holds its content boxes or further
// superboxes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seal/byte_sink.h"

namespace quarn {

constexpr int kJumbfUuidBytes = 16;
constexpr size_t kBoxHeaderBytes = 8;  // LBox and TBox

// The C2PA content types: the first four bytes name the type, the rest are
// the ISO suffix every C2PA type shares.
extern const uint8_t kManifestStoreType[kJumbfUuidBytes];  // "c2pa"
extern const uint8_t kManifestType[kJumbfUuidBytes];       // "c2ma"
extern const uint8_t kAssertionStoreType[kJumbfUuidBytes]; // "c2as"
extern const uint8_t kClaimType[kJumbfUuidBytes];          // "c2cl"
extern const uint8_t kSignatureType[kJumbfUuidBytes];      // "c2cs"
extern const uint8_t kCborContentType[kJumbfUuidBytes];    // "cbor"

// Opens a box of the given four-character type; returns where it starts,
// for CloseBox to write its length once its content is there.
size_t OpenBox(ByteSink &sink, const char *type);
void CloseBox(ByteSink &sink, size_t at);

// Opens a superbox with its description box: requestable, labelled.
size_t OpenSuperbox(ByteSink &sink, const uint8_t *contentType,
                    const char *label);

// A labelled superbox of CBOR content holding one "cbor" box.
void CborSuperbox(ByteSink &sink, const uint8_t *contentType,
                  const char *label, const uint8_t *cbor, size_t n);

}  // namespace quarn
