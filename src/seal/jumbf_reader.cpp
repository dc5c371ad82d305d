/*
 * Parses a run of bytes into nested boxes without copying their content: a Box or Superbox points
 * into the caller's buffer, which must outlive it. BoxCursor does the length checking,
 * ReadSuperbox uses it to split a superbox into its description and the boxes after it, and
 * ResolveJumbfUri descends through ChildLabelled one label at a time.
 */
#include "seal/jumbf_reader.h"

#include <cstring>

namespace quarn {

namespace {

// A C2PA URI names a manifest, a store within it (assertions) and a box
// there; a few more steps reach into an assertion, never further.
constexpr int kMostUriSteps = 8;
constexpr uint8_t kHasLabel = 0x02;

uint64_t BigEndian(const uint8_t *bytes, int n) {
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) value = value << 8 | bytes[i];
  return value;
}

// The child superbox of parent labelled label.
bool ChildLabelled(const Superbox &parent, std::string_view label, Superbox &child) {
  // The cursor copies parent's pointers before child is written, so a caller may pass one Superbox
  // as both, as ResolveJumbfUri does.
  BoxCursor cursor(parent.boxes, parent.boxesBytes);
  Box box;
  while (cursor.Next(box) == BoxCursor::Step::Box) {
    if (std::memcmp(box.type, "jumb", 4) != 0) continue;
    Superbox candidate;
    // An unreadable superbox ahead of the match fails the search; one behind the match is not
    // reached.
    if (!ReadSuperbox(box, candidate)) return false;
    if (candidate.label == label) {
      child = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

BoxCursor::Step BoxCursor::Next(Box &box) {
  if (left_ == 0) return Step::End;
  if (left_ < kBoxHeaderBytes) return Step::Malformed;
  uint64_t length = BigEndian(at_, 4);
  size_t header = kBoxHeaderBytes;
  if (length == 1) {  // the extended length follows the type
    if (left_ < kBoxHeaderBytes + 8) return Step::Malformed;
    length = BigEndian(at_ + kBoxHeaderBytes, 8);
    header += 8;
  } else if (length == 0) {  // the box runs to the end
    length = left_;
  }
  // The length counts the header, so 7 in a plain box or 15 in an extended one is malformed, and
  // so is an extended length of 0. Comparing in 64 bits first keeps the narrowing to size_t below
  // from losing bits.
  if (length < header || length > left_) return Step::Malformed;
  std::memcpy(box.type, at_ + 4, 4);
  box.headerBytes = header;
  box.content = at_ + header;
  box.contentBytes = size_t(length) - header;
  at_ += length;
  left_ -= size_t(length);
  return Step::Box;
}

bool ReadWholeBox(const uint8_t *bytes, size_t n, Box &box) {
  BoxCursor cursor(bytes, n);
  Box rest;
  // Bytes left behind the first box fail the read, though box is filled in by then.
  return cursor.Next(box) == BoxCursor::Step::Box && cursor.Next(rest) == BoxCursor::Step::End;
}

bool ReadSuperbox(const Box &box, Superbox &superbox) {
  if (std::memcmp(box.type, "jumb", 4) != 0) return false;
  BoxCursor cursor(box.content, box.contentBytes);
  Box description;
  if (cursor.Next(description) != BoxCursor::Step::Box ||
      std::memcmp(description.type, "jumd", 4) != 0 ||
      description.contentBytes < kJumbfUuidBytes + 1) {
    return false;
  }
  superbox = Superbox{};
  superbox.contentType = description.content;
  const uint8_t toggles = description.content[kJumbfUuidBytes];
  if ((toggles & kHasLabel) != 0) {
    // The label follows the 16 type bytes and the toggles: with 22 content bytes, room is 5, which
    // fits "c2pa" and its zero.
    const auto *label = reinterpret_cast<const char *>(description.content) + kJumbfUuidBytes + 1;
    const size_t room = description.contentBytes - kJumbfUuidBytes - 1;
    const void *end = std::memchr(label, '\0', room);
    if (end == nullptr) return false;
    superbox.label = std::string_view(label, size_t(static_cast<const char *>(end) - label));
  }
  superbox.content = box.content;
  superbox.contentBytes = box.contentBytes;
  const size_t descriptionBytes = description.headerBytes + description.contentBytes;
  superbox.boxes = box.content + descriptionBytes;
  superbox.boxesBytes = box.contentBytes - descriptionBytes;
  return true;
}

bool HasContentType(const Superbox &superbox, const uint8_t *type) {
  return std::memcmp(superbox.contentType, type, kJumbfUuidBytes) == 0;
}

bool SoleContentBox(const Superbox &superbox, const char *type, Box &box) {
  return ReadWholeBox(superbox.boxes, superbox.boxesBytes, box) &&
         std::memcmp(box.type, type, 4) == 0;
}

bool ResolveJumbfUri(const Superbox &store, const Superbox &manifest,
                     std::string_view uri, Superbox &found) {
  constexpr std::string_view kSelf = "self#jumbf=";
  if (uri.substr(0, kSelf.size()) != kSelf) return false;
  std::string_view path = uri.substr(kSelf.size());
  Superbox at = manifest;
  if (!path.empty() && path[0] == '/') {
    // From the store: its own label first.
    path.remove_prefix(1);
    const size_t slash = path.find('/');
    // A path that stops at the store's own label names no child and fails.
    if (path.substr(0, slash) != store.label || slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
    at = store;
  }
  // For "/c2pa/M/P" the walk starts at the store and takes two steps, M then P; a ninth step is
  // refused.
  for (int step = 0; step < kMostUriSteps; ++step) {
    const size_t slash = path.find('/');
    if (!ChildLabelled(at, path.substr(0, slash), at)) return false;
    if (slash == std::string_view::npos) {
      found = at;
      return true;
    }
    path.remove_prefix(slash + 1);
  }
  return false;
}

}  // namespace quarn
