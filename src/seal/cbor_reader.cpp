/*
 * Turns a run of bytes into a libcbor tree and answers typed lookups on it. LoadCbor streams over
 * the input first, and cbor_load builds the tree only when the declared counts could fit. The
 * lookups take null as a wrong kind, so the result of one can be handed to the next and tested
 * once. What they return points into the tree, which must outlive it.
 */
#include "seal/cbor_reader.h"

namespace quarn {

namespace {

// The streaming pass that runs before the tree is built: libcbor makes
// room for every member a definite array or map declares as soon as it
// reads the count, so a count is held to the bytes that could hold it.
struct CountBound {
  // Bytes from the current item's head to the end of the input.
  size_t left = 0;
  bool exceeded = false;
};

// The count's type: size_t in libcbor 0.8 (Debian's, which the Linux build
// links), uint64_t from 0.10 on (the Windows builds').
template <typename Callback>
struct CountOf;
// Takes the count's type from the callback's own signature, so the two functions below match the
// libcbor in use.
template <typename Context, typename Count>
struct CountOf<void (*)(Context, Count)> {
  using Type = Count;
};
using CollectionCount = CountOf<cbor_collection_callback>::Type;

// A member takes at least one byte: an array declaring 1000 members with 5 bytes left is refused.
void ArrayStart(void *context, CollectionCount members) {
  auto *bound = static_cast<CountBound *>(context);
  if (members > bound->left) bound->exceeded = true;
}

void MapStart(void *context, CollectionCount pairs) {
  auto *bound = static_cast<CountBound *>(context);
  // A pair takes at least two bytes; halving left avoids the overflow that doubling pairs could
  // bring.
  if (pairs > bound->left / 2) bound->exceeded = true;
}

bool CountsFit(const uint8_t *bytes, size_t n) {
  cbor_callbacks callbacks = cbor_empty_callbacks;
  callbacks.array_start = ArrayStart;
  callbacks.map_start = MapStart;
  CountBound bound;
  // The decoder hands over nested members as the next items, so this flat loop meets inner counts
  // too. An item cut short does not finish and fails the whole input.
  for (size_t at = 0; at < n;) {
    bound.left = n - at;
    const cbor_decoder_result result = cbor_stream_decode(bytes + at, n - at, &callbacks, &bound);
    if (result.status != CBOR_DECODER_FINISHED || result.read == 0 || bound.exceeded) {
      return false;
    }
    at += result.read;
  }
  return true;
}

}  // namespace

CborItem::~CborItem() {
  if (item_ != nullptr) cbor_decref(&item_);
}

cbor_item_t *LoadCbor(const uint8_t *bytes, size_t n) {
  if (n == 0 || !CountsFit(bytes, n)) return nullptr;
  cbor_load_result result{};
  cbor_item_t *item = cbor_load(bytes, n, &result);
  // cbor_load stops after one item, so trailing bytes show only as a short read. Dropping the last
  // reference also nulls item, which makes the return below null.
  if (item != nullptr && (result.error.code != CBOR_ERR_NONE || result.read != n)) {
    cbor_decref(&item);
  }
  return item;
}

const cbor_item_t *MapValue(const cbor_item_t *map, std::string_view key) {
  if (map == nullptr || !cbor_isa_map(map)) return nullptr;
  const cbor_pair *pairs = cbor_map_handle(map);
  for (size_t i = 0; i < cbor_map_size(map); ++i) {
    std::string_view text;
    // Keys that are not definite text are passed over, and the first match wins when a key is
    // repeated.
    if (TextOf(pairs[i].key, text) && text == key) return pairs[i].value;
  }
  return nullptr;
}

const cbor_item_t *MapValue(const cbor_item_t *map, int64_t key) {
  if (map == nullptr || !cbor_isa_map(map)) return nullptr;
  const cbor_pair *pairs = cbor_map_handle(map);
  for (size_t i = 0; i < cbor_map_size(map); ++i) {
    int64_t value = 0;
    if (IntegerOf(pairs[i].key, value) && value == key) return pairs[i].value;
  }
  return nullptr;
}

bool TextOf(const cbor_item_t *item, std::string_view &text) {
  if (item == nullptr || !cbor_isa_string(item) || !cbor_string_is_definite(item)) {
    return false;
  }
  // The view borrows the item's bytes, which have no closing zero.
  text = std::string_view(reinterpret_cast<const char *>(cbor_string_handle(item)),
                          cbor_string_length(item));
  return true;
}

bool BytesOf(const cbor_item_t *item, const uint8_t *&bytes, size_t &n) {
  if (item == nullptr || !cbor_isa_bytestring(item) || !cbor_bytestring_is_definite(item)) {
    return false;
  }
  bytes = cbor_bytestring_handle(item);
  n = cbor_bytestring_length(item);
  return true;
}

bool UnsignedOf(const cbor_item_t *item, uint64_t &value) {
  if (item == nullptr || !cbor_isa_uint(item)) return false;
  value = cbor_get_int(item);
  return true;
}

bool IntegerOf(const cbor_item_t *item, int64_t &value) {
  if (item == nullptr || (!cbor_isa_uint(item) && !cbor_isa_negint(item))) return false;
  const uint64_t magnitude = cbor_get_int(item);
  // The limit holds for both signs: a stored 6 reads as -7, and a stored INT64_MAX as INT64_MIN.
  if (magnitude > uint64_t(INT64_MAX)) return false;
  // A negative integer is stored as -1 - value.
  value = cbor_isa_uint(item) ? int64_t(magnitude) : -1 - int64_t(magnitude);
  return true;
}

cbor_item_t **ArrayItems(const cbor_item_t *item, size_t &n) {
  n = 0;
  if (item == nullptr || !cbor_isa_array(item)) return nullptr;
  n = cbor_array_size(item);
  return cbor_array_handle(item);
}

}  // namespace quarn
