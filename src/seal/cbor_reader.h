// CBOR read from a manifest: one item decoded whole with libcbor, its
// memory bounded by its bytes, and the lookups the manifest's readers make.
#pragma once

#include <cbor.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarn {

// A decoded item that owns its tree.
class CborItem {
 public:
  CborItem() = default;
  explicit CborItem(cbor_item_t *item) : item_(item) {}
  CborItem(const CborItem &) = delete;
  CborItem &operator=(const CborItem &) = delete;
  ~CborItem();
  const cbor_item_t *get() const { return item_; }

 private:
  cbor_item_t *item_ = nullptr;
};

// Decodes the one item that fills bytes[0..n) exactly. Null for bytes that
// are not one well-formed item, or whose arrays or maps declare more
// members than bytes are left, so that no count in the input sizes an
// allocation beyond the input; nesting is bounded by libcbor's stack.
cbor_item_t *LoadCbor(const uint8_t *bytes, size_t n);

// Lookups: null or false when the item is not of the kind asked for, or the
// key is not there. Text and byte strings must be definite.
const cbor_item_t *MapValue(const cbor_item_t *map, std::string_view key);
const cbor_item_t *MapValue(const cbor_item_t *map, int64_t key);
bool TextOf(const cbor_item_t *item, std::string_view &text);
bool BytesOf(const cbor_item_t *item, const uint8_t *&bytes, size_t &n);
bool IntegerOf(const cbor_item_t *item, int64_t &value);
bool UnsignedOf(const cbor_item_t *item, uint64_t &value);
// The members of a definite array; n is 0 for anything else.
cbor_item_t **ArrayItems(const cbor_item_t *item, size_t &n);

}  // namespace quarn
