// JUMBF boxes (ISO/IEC 19566-5) read from a manifest store: every length
// held to the bytes around it, the description box of each superbox read
// for its content type and label, and the C2PA store's URIs resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "seal/jumbf_writer.h"

namespace quarn {

struct Box {
  char type[4] = {};
  const uint8_t *content = nullptr;  // after the header
  size_t contentBytes = 0;
  size_t headerBytes = 0;            // 8, or 16 with an extended length
};

// Walks the boxes that fill a run of bytes, one after another.
class BoxCursor {
 public:
  BoxCursor(const uint8_t *bytes, size_t n) : at_(bytes), left_(n) {}
  enum class Step { Box, End, Malformed };
  // The next box; Malformed when its length does not fit what is left.
  Step Next(Box &box);

 private:
  const uint8_t *at_;
  size_t left_;
};

// Reads the one box that fills bytes[0..n) exactly.
bool ReadWholeBox(const uint8_t *bytes, size_t n, Box &box);

struct Superbox {
  const uint8_t *contentType = nullptr;  // kJumbfUuidBytes
  std::string_view label;                // "" when it has none
  // The superbox's content: its description box and the boxes after it,
  // which is what a hashed URI to it covers.
  const uint8_t *content = nullptr;
  size_t contentBytes = 0;
  const uint8_t *boxes = nullptr;        // the boxes after the description
  size_t boxesBytes = 0;
};

// Reads a "jumb" box: its first box must be a well-formed "jumd" whose
// label, when it has one, ends within it.
bool ReadSuperbox(const Box &box, Superbox &superbox);

bool HasContentType(const Superbox &superbox, const uint8_t *type);

// The first box of superbox's content after its description, when it is
// the only one and of the given type.
bool SoleContentBox(const Superbox &superbox, const char *type, Box &box);

// The superbox reached by a URI ("self#jumbf=/c2pa/MANIFEST/PATH", or
// "self#jumbf=PATH" within manifest): each step a child superbox's label.
// False when a step finds no such child, a child is malformed, or the URI
// takes more steps than a store nests.
bool ResolveJumbfUri(const Superbox &store, const Superbox &manifest,
                     std::string_view uri, Superbox &found);

}  // namespace quarn
