#include "seal/c2pa_manifest.h"

#include <cbor.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "seal/claim_signer.h"
#include "seal/jumbf_writer.h"

namespace quarn {

namespace {

constexpr char kGeneratorName[] = "QuarnWatermark";
constexpr char kGeneratorVersion[] = "1.0.0";
constexpr char kDigitalCapture[] =
    "http://cv.iptc.org/newscodes/digitalsourcetype/digitalCapture";
constexpr char kActionsLabel[] = "c2pa.actions.v2";
constexpr char kDataHashLabel[] = "c2pa.hash.data";
// COSE header labels (RFC 9052, RFC 9360).
constexpr int kCoseAlgorithmLabel = 1;
constexpr int kCoseX5ChainLabel = 33;
constexpr uint64_t kCoseSign1Tag = 18;

// ISO 8601 in UTC from seconds since 1970, by the civil-from-days rule, so
// that no time zone or system call takes part.
void IsoTime(int64_t seconds, char *out, size_t room) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  const int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  std::snprintf(out, room, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
}

// The manifest's CBOR is built as libcbor items and serialized once. Each
// builder below takes the references of the items handed to it, so that
// releasing the root frees the whole tree; an item that found no memory is
// null, and everything built on it comes out null too, so a writer checks
// once, when it serializes. libcbor writes lengths and tags with their
// shortest head but an integer at the width it was built with: Unsigned
// picks the narrowest, so that the same claim always encodes to the same
// bytes.

void Release(cbor_item_t *item) {
  if (item != nullptr) cbor_decref(&item);
}

cbor_item_t *Unsigned(uint64_t value) {
  if (value <= 0xFF) return cbor_build_uint8(uint8_t(value));
  if (value <= 0xFFFF) return cbor_build_uint16(uint16_t(value));
  if (value <= 0xFFFFFFFF) return cbor_build_uint32(uint32_t(value));
  return cbor_build_uint64(value);
}

cbor_item_t *Integer(int64_t value) {
  if (value >= 0) return Unsigned(uint64_t(value));
  // A negative integer is stored as -1 - value.
  cbor_item_t *item = Unsigned(uint64_t(-(value + 1)));
  if (item != nullptr) cbor_mark_negint(item);
  return item;
}

cbor_item_t *Text(const char *text) { return cbor_build_string(text); }

cbor_item_t *Bytes(const uint8_t *bytes, size_t n) {
  static const uint8_t kNone = 0;
  return cbor_build_bytestring(n == 0 ? &kNone : bytes, n);
}

// Appends item to a definite array. A null array or item, or a full array,
// releases both and leaves the array null.
void Push(cbor_item_t *&array, cbor_item_t *item) {
  const bool pushed = array != nullptr && item != nullptr && cbor_array_push(array, item);
  Release(item);
  if (!pushed) {
    Release(array);
    array = nullptr;
  }
}

cbor_item_t *Array(std::initializer_list<cbor_item_t *> items) {
  cbor_item_t *array = cbor_new_definite_array(items.size());
  for (cbor_item_t *item : items) Push(array, item);
  return array;
}

// Adds key and value to a definite map, as Push does to an array.
void Put(cbor_item_t *&map, cbor_item_t *key, cbor_item_t *value) {
  const bool put = map != nullptr && key != nullptr && value != nullptr &&
                   cbor_map_add(map, cbor_pair{key, value});
  Release(key);
  Release(value);
  if (!put) {
    Release(map);
    map = nullptr;
  }
}

struct Entry {
  const char *key;
  cbor_item_t *value;
};

// A definite map with text keys, in the order given.
cbor_item_t *Map(std::initializer_list<Entry> entries) {
  cbor_item_t *map = cbor_new_definite_map(entries.size());
  for (const Entry &entry : entries) Put(map, Text(entry.key), entry.value);
  return map;
}

cbor_item_t *Tagged(uint64_t tag, cbor_item_t *item) {
  cbor_item_t *tagged = item != nullptr ? cbor_build_tag(tag, item) : nullptr;
  Release(item);
  return tagged;
}

// Serializes item to out and releases it. False when item is null or
// memory runs out.
bool Write(cbor_item_t *item, ByteSink &out) {
  unsigned char *buffer = nullptr;
  size_t room = 0;
  const size_t n = item != nullptr ? cbor_serialize_alloc(item, &buffer, &room) : 0;
  Release(item);
  if (n == 0) return false;
  out.Append(buffer, n);
  std::free(buffer);
  return !out.failed();
}

cbor_item_t *GeneratorInfo() {
  return Map({{"name", Text(kGeneratorName)}, {"version", Text(kGeneratorVersion)}});
}

bool ActionsAssertion(int64_t signedAt, ByteSink &out) {
  char when[64];
  IsoTime(signedAt, when, sizeof when);
  return Write(Map({{"actions", Array({Map({
                                    {"action", Text("c2pa.created")},
                                    {"digitalSourceType", Text(kDigitalCapture)},
                                    {"softwareAgent", GeneratorInfo()},
                                    {"when", Text(when)},
                                })})}}),
               out);
}

bool DataHashAssertion(const DataBinding &binding, ByteSink &out) {
  if (!binding.excludes) {
    return Write(Map({
                     {"alg", Text("sha256")},
                     {"hash", Bytes(binding.hash, kSha256Bytes)},
                     {"pad", Bytes(nullptr, 0)},
                 }),
                 out);
  }
  return Write(Map({
                   {"exclusions", Array({Map({{"start", Unsigned(binding.exclusionStart)},
                                              {"length", Unsigned(binding.exclusionLength)}})})},
                   {"name", Text("jumbf manifest")},
                   {"alg", Text("sha256")},
                   {"hash", Bytes(binding.hash, kSha256Bytes)},
                   {"pad", Bytes(nullptr, 0)},
               }),
               out);
}

struct HashedAssertion {
  const char *label;
  uint8_t hash[kSha256Bytes];
};

// An assertion's box in the store, and the hash the claim gives it: over
// the superbox's content (description and content boxes), its own header
// left out.
void AddAssertion(ByteSink &store, const char *label, const ByteSink &cbor,
                  HashedAssertion &hashed) {
  const size_t at = store.size();
  CborSuperbox(store, kCborContentType, label, cbor.data(), cbor.size());
  hashed.label = label;
  if (!store.failed()) {
    SHA256(store.data() + at + kBoxHeaderBytes, store.size() - at - kBoxHeaderBytes,
           hashed.hash);
  }
}

bool Claim(const char *label, const HashedAssertion *assertions, int count,
           ByteSink &out) {
  char uri[160];
  cbor_item_t *created = cbor_new_definite_array(size_t(count));
  for (int i = 0; i < count; ++i) {
    std::snprintf(uri, sizeof uri, "self#jumbf=/c2pa/%s/c2pa.assertions/%s",
                  label, assertions[i].label);
    Push(created, Map({{"url", Text(uri)}, {"hash", Bytes(assertions[i].hash, kSha256Bytes)}}));
  }
  char instance[160];
  std::snprintf(instance, sizeof instance, "xmp:iid:%s", label + 9);
  std::snprintf(uri, sizeof uri, "self#jumbf=/c2pa/%s/c2pa.signature", label);
  return Write(Map({
                   {"instanceID", Text(instance)},
                   {"claim_generator_info", GeneratorInfo()},
                   {"signature", Text(uri)},
                   {"created_assertions", created},
                   {"alg", Text("sha256")},
               }),
               out);
}

// x5chain: the one certificate as it is, more of them as an array.
cbor_item_t *CertificateChain(const ClaimSigner &signer) {
  const uint8_t *certificate = signer.chain;
  if (signer.certificateCount == 1) {
    return Bytes(certificate, size_t(signer.certificateBytes[0]));
  }
  cbor_item_t *chain = cbor_new_definite_array(size_t(signer.certificateCount));
  for (int i = 0; i < signer.certificateCount; ++i) {
    Push(chain, Bytes(certificate, size_t(signer.certificateBytes[i])));
    certificate += signer.certificateBytes[i];
  }
  return chain;
}

bool ProtectedHeader(const ClaimSigner &signer, ByteSink &out) {
  cbor_item_t *header = cbor_new_definite_map(2);
  Put(header, Integer(kCoseAlgorithmLabel), Integer(signer.algorithm));
  Put(header, Integer(kCoseX5ChainLabel), CertificateChain(signer));
  return Write(header, out);
}

// COSE_Sign1_Tagged with a detached payload, the claim: what is signed is
// the Sig_structure ["Signature1", protected, h'', claim]. Unsigned, the
// signature is zeros of its length, for a layout of the right size.
bool ClaimSignature(const ClaimSigner &signer, const ByteSink &claim, bool sign,
                    ByteSink &out) {
  ByteSink header;
  ByteSink toBeSigned;
  if (!ProtectedHeader(signer, header) ||
      !Write(Array({Text("Signature1"), Bytes(header.data(), header.size()), Bytes(nullptr, 0),
                    Bytes(claim.data(), claim.size())}),
             toBeSigned)) {
    return false;
  }
  uint8_t signature[kMostClaimSignatureBytes] = {};
  const size_t n = sign ? SignClaim(signer, toBeSigned.data(), toBeSigned.size(), signature)
                        : ClaimSignatureBytes(signer);
  if (n == 0) return false;
  return Write(Tagged(kCoseSign1Tag, Array({Bytes(header.data(), header.size()),
                                            cbor_new_definite_map(0), cbor_new_null(),
                                            Bytes(signature, n)})),
               out);
}

}  // namespace

size_t CborUnsignedBytes(uint64_t value) {
  if (value < 24) return 1;  // the value in the head's own bits
  if (value <= 0xFF) return 2;
  if (value <= 0xFFFF) return 3;
  if (value <= 0xFFFFFFFF) return 5;
  return 9;
}

bool NewManifestLabel(char *label) {
  uint8_t id[16];
  // libsodium's generator: libcrypto's takes tens of microseconds for
  // each save, where this is one system call.
  if (sodium_init() < 0) return false;
  randombytes_buf(id, sizeof id);
  id[6] = uint8_t((id[6] & 0x0F) | 0x40);  // version 4, random
  id[8] = uint8_t((id[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  std::snprintf(label, kManifestLabelChars,
                "urn:c2pa:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-"
                "%02x%02x%02x%02x%02x%02x",
                id[0], id[1], id[2], id[3], id[4], id[5], id[6], id[7], id[8],
                id[9], id[10], id[11], id[12], id[13], id[14], id[15]);
  return true;
}

bool ComposeManifestStore(const ClaimSigner &signer, const char *label,
                          const DataBinding &binding, int64_t signedAt, bool sign,
                          ByteSink &store) {
  ByteSink actions;
  ByteSink dataHash;
  if (!ActionsAssertion(signedAt, actions) || !DataHashAssertion(binding, dataHash)) {
    return false;
  }

  const size_t storeBox = OpenSuperbox(store, kManifestStoreType, "c2pa");
  const size_t manifestBox = OpenSuperbox(store, kManifestType, label);
  const size_t assertionBox = OpenSuperbox(store, kAssertionStoreType, "c2pa.assertions");
  HashedAssertion assertions[2];
  AddAssertion(store, kActionsLabel, actions, assertions[0]);
  AddAssertion(store, kDataHashLabel, dataHash, assertions[1]);
  CloseBox(store, assertionBox);

  ByteSink claim;
  if (!Claim(label, assertions, 2, claim)) return false;
  CborSuperbox(store, kClaimType, "c2pa.claim.v2", claim.data(), claim.size());
  ByteSink signature;
  if (!ClaimSignature(signer, claim, sign, signature)) return false;
  CborSuperbox(store, kSignatureType, "c2pa.signature", signature.data(),
               signature.size());
  CloseBox(store, manifestBox);
  CloseBox(store, storeBox);
  return !store.failed();
}

}  // namespace quarn
