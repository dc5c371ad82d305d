#include "seal/c2pa_manifest.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>

#include "seal/cbor_writer.h"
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

void GeneratorInfo(CborWriter &cbor) {
  cbor.Map(2);
  cbor.Text("name");
  cbor.Text(kGeneratorName);
  cbor.Text("version");
  cbor.Text(kGeneratorVersion);
}

void ActionsAssertion(int64_t signedAt, ByteSink &out) {
  char when[64];
  IsoTime(signedAt, when, sizeof when);
  CborWriter cbor(out);
  cbor.Map(1);
  cbor.Text("actions");
  cbor.Array(1);
  cbor.Map(4);
  cbor.Text("action");
  cbor.Text("c2pa.created");
  cbor.Text("digitalSourceType");
  cbor.Text(kDigitalCapture);
  cbor.Text("softwareAgent");
  GeneratorInfo(cbor);
  cbor.Text("when");
  cbor.Text(when);
}

void DataHashAssertion(const DataBinding &binding, ByteSink &out) {
  CborWriter cbor(out);
  cbor.Map(5);
  cbor.Text("exclusions");
  cbor.Array(1);
  cbor.Map(2);
  cbor.Text("start");
  cbor.Unsigned(binding.exclusionStart);
  cbor.Text("length");
  cbor.Unsigned(binding.exclusionLength);
  cbor.Text("name");
  cbor.Text("jumbf manifest");
  cbor.Text("alg");
  cbor.Text("sha256");
  cbor.Text("hash");
  cbor.Bytes(binding.hash, kSha256Bytes);
  cbor.Text("pad");
  cbor.Bytes(nullptr, 0);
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

void Claim(const char *label, const HashedAssertion *assertions, int count,
           ByteSink &out) {
  char uri[160];
  CborWriter cbor(out);
  cbor.Map(5);
  cbor.Text("instanceID");
  std::snprintf(uri, sizeof uri, "xmp:iid:%s", label + 9);
  cbor.Text(uri);
  cbor.Text("claim_generator_info");
  GeneratorInfo(cbor);
  cbor.Text("signature");
  std::snprintf(uri, sizeof uri, "self#jumbf=/c2pa/%s/c2pa.signature", label);
  cbor.Text(uri);
  cbor.Text("created_assertions");
  cbor.Array(size_t(count));
  for (int i = 0; i < count; ++i) {
    cbor.Map(2);
    cbor.Text("url");
    std::snprintf(uri, sizeof uri, "self#jumbf=/c2pa/%s/c2pa.assertions/%s",
                  label, assertions[i].label);
    cbor.Text(uri);
    cbor.Text("hash");
    cbor.Bytes(assertions[i].hash, kSha256Bytes);
  }
  cbor.Text("alg");
  cbor.Text("sha256");
}

void ProtectedHeader(const ClaimSigner &signer, ByteSink &out) {
  CborWriter cbor(out);
  cbor.Map(2);
  cbor.Integer(kCoseAlgorithmLabel);
  cbor.Integer(signer.algorithm);
  cbor.Integer(kCoseX5ChainLabel);
  const uint8_t *certificate = signer.chain;
  if (signer.certificateCount > 1) cbor.Array(size_t(signer.certificateCount));
  for (int i = 0; i < signer.certificateCount; ++i) {
    cbor.Bytes(certificate, size_t(signer.certificateBytes[i]));
    certificate += signer.certificateBytes[i];
  }
}

// COSE_Sign1_Tagged with a detached payload, the claim: what is signed is
// the Sig_structure ["Signature1", protected, h'', claim]. Unsigned, the
// signature is zeros of its length, for a layout of the right size.
bool ClaimSignature(const ClaimSigner &signer, const ByteSink &claim, bool sign,
                    ByteSink &out) {
  ByteSink header;
  ProtectedHeader(signer, header);
  ByteSink toBeSigned;
  CborWriter structure(toBeSigned);
  structure.Array(4);
  structure.Text("Signature1");
  structure.Bytes(header.data(), header.size());
  structure.Bytes(nullptr, 0);
  structure.Bytes(claim.data(), claim.size());
  if (header.failed() || toBeSigned.failed()) return false;
  uint8_t signature[kMostClaimSignatureBytes] = {};
  const size_t n = sign ? SignClaim(signer, toBeSigned.data(), toBeSigned.size(), signature)
                        : ClaimSignatureBytes(signer);
  if (n == 0) return false;
  CborWriter cose(out);
  cose.Tag(kCoseSign1Tag);
  cose.Array(4);
  cose.Bytes(header.data(), header.size());
  cose.Map(0);
  cose.Null();
  cose.Bytes(signature, n);
  return !out.failed();
}

}  // namespace

bool NewManifestLabel(char *label) {
  uint8_t id[16];
  if (RAND_bytes(id, sizeof id) != 1) return false;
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
  ActionsAssertion(signedAt, actions);
  ByteSink dataHash;
  DataHashAssertion(binding, dataHash);
  if (actions.failed() || dataHash.failed()) return false;

  const size_t storeBox = OpenSuperbox(store, kManifestStoreType, "c2pa");
  const size_t manifestBox = OpenSuperbox(store, kManifestType, label);
  const size_t assertionBox = OpenSuperbox(store, kAssertionStoreType, "c2pa.assertions");
  HashedAssertion assertions[2];
  AddAssertion(store, kActionsLabel, actions, assertions[0]);
  AddAssertion(store, kDataHashLabel, dataHash, assertions[1]);
  CloseBox(store, assertionBox);

  ByteSink claim;
  Claim(label, assertions, 2, claim);
  if (claim.failed()) return false;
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
