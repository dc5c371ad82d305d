/*
 * Judges a C2PA manifest store, either joined from a JPEG's segments or handed over as a sidecar,
 * and reports status codes with an overall state. Both entry points describe the still in an Asset
 * and go through CheckStore, which picks the active manifest; CheckManifest then verifies the
 * claim's signature, and CheckAssertions holds each listed assertion to its hash and the still to
 * the data hash. Findings are gathered in one Codes object, whose failure flag decides the state.
 * SetTrustAnchors separately loads the roots that the signature check is given.
 */
#include "seal/manifest_check.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <string_view>

#include "module/module_memory.h"
#include "seal/cbor_reader.h"
#include "seal/cose_verify.h"
#include "seal/jpeg_manifest_store.h"
#include "seal/jumbf_reader.h"

namespace quarn {

namespace {

constexpr char kHashedUriMatch[] = "assertion.hashedURI.match";
constexpr char kHashedUriMismatch[] = "assertion.hashedURI.mismatch";
constexpr char kAssertionMissing[] = "assertion.missing";
constexpr char kAssertionCborInvalid[] = "assertion.cbor.invalid";
constexpr char kDataHashMatch[] = "assertion.dataHash.match";
constexpr char kDataHashMismatch[] = "assertion.dataHash.mismatch";
constexpr char kDataHashMalformed[] = "assertion.dataHash.malformed";
constexpr char kMultipleHardBindings[] = "assertion.multipleHardBindings";
constexpr char kHardBindingsMissing[] = "claim.hardBindings.missing";
constexpr char kClaimMissing[] = "claim.missing";
constexpr char kClaimMultiple[] = "claim.multiple";
constexpr char kClaimMalformed[] = "claim.malformed";
constexpr char kClaimCborInvalid[] = "claim.cbor.invalid";
constexpr char kSignatureMissing[] = "claimSignature.missing";
constexpr char kAlgorithmUnsupported[] = "algorithm.unsupported";
constexpr char kGeneralError[] = "general.error";

// The codes that say the manifest is valid, or valid and untrusted; any
// other is a failure.
constexpr const char *kPassingCodes[] = {
    kHashedUriMatch, kDataHashMatch, "claimSignature.validated",
    "signingCredential.trusted", "signingCredential.untrusted"};

constexpr char kDataHashLabel[] = "c2pa.hash.data";
constexpr std::string_view kActionsLabel = "c2pa.actions";
constexpr uint8_t kUpdateManifestType[kJumbfUuidBytes] = {
    'c', '2', 'u', 'm', 0x00, 0x11, 0x00, 0x10, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The codes of a check, each once, in the order found. A failure keeps the
// check invalid even when the list is full.
class Codes {
 public:
  // Holds a reference, so check must outlive this object; CheckStore declares them in that order.
  explicit Codes(ManifestCheck &check) : check_(check) {}
  void Add(const char *code) {
    // Null stands for nothing to report, so a finding can be passed on without a test.
    if (code == nullptr) return;
    bool passing = false;
    for (const char *pass : kPassingCodes) passing = passing || std::strcmp(pass, code) == 0;
    // Set before the duplicate and capacity tests, so a failing code counts even when it is not
    // stored.
    failed_ = failed_ || !passing;
    for (int i = 0; i < check_.codeCount; ++i) {
      if (std::strcmp(check_.codes[i], code) == 0) return;
    }
    // The pointer is stored, not the text, so a code must be a string that outlives the
    // ManifestCheck.
    if (check_.codeCount < kMaxManifestCodes) check_.codes[check_.codeCount++] = code;
  }
  bool failed() const { return failed_; }

 private:
  ManifestCheck &check_;
  bool failed_ = false;
};

// What the data hash is held to: a still held whole, whose exclusions must
// lie where its store's segments lie, or a still hashed whole by the
// caller, which leaves nothing to exclude.
struct Asset {
  // Null bytes selects the second case, where sha256 must point to the caller's 32-byte digest and
  // the other fields are not read.
  const uint8_t *bytes = nullptr;
  size_t length = 0;
  size_t excludableStart = 0;
  size_t excludableEnd = 0;
  const uint8_t *sha256 = nullptr;
};

const EVP_MD *HashNamed(std::string_view name) {
  if (name == "sha256") return EVP_sha256();
  if (name == "sha384") return EVP_sha384();
  if (name == "sha512") return EVP_sha512();
  return nullptr;
}

// The claim's alg, SHA-256 when it names none: an item's own alg, when it
// gives one, overrides it.
const EVP_MD *HashOf(const cbor_item_t *map, const EVP_MD *fallback) {
  const cbor_item_t *alg = MapValue(map, "alg");
  // Only an absent alg falls back. One that is not text or names an unknown hash gives null, which
  // callers report as unsupported instead of hashing with the default.
  if (alg == nullptr) return fallback;
  std::string_view name;
  return TextOf(alg, name) ? HashNamed(name) : nullptr;
}

bool DigestMatches(const EVP_MD *md, const uint8_t *bytes, size_t n, const uint8_t *expected,
                   size_t expectedBytes) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestBytes = 0;
  // The lengths are compared before the bytes, so a truncated expected digest fails and memcmp
  // stays within it.
  return EVP_Digest(bytes, n, digest, &digestBytes, md, nullptr) == 1 &&
         digestBytes == expectedBytes && std::memcmp(digest, expected, digestBytes) == 0;
}

// Days from 1970-01-01 in the Gregorian calendar, negative before it. Years are counted from
// March, which puts the leap day last, and grouped in eras of 400 years or 146097 days. For
// 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year 306 and day of era 135080;
// 584388 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // Maps March to 0 and February to 11; (153 * m + 2) / 5 gives the days before month m, such as
  // 31 for April.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool Digits(std::string_view text, size_t at, size_t n, int64_t &value) {
  // This bound is what lets callers index the text up to at + n once Digits has succeeded.
  if (at + n > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// ISO 8601 date and time ("2026-12-31T08:00:00Z", a fraction of a second
// and an offset allowed) as UTC seconds; 0 when it does not read.
int64_t IsoSeconds(std::string_view text) {
  int64_t year, month, day, hour, minute, second;
  // The digit tests come first because the last of them proves at least 19 characters, which the
  // separator tests then index freely. Second 60 is let through for a leap second.
  if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
      !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) ||
      !Digits(text, 17, 2, second) || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || second > 60) {
    return 0;
  }
  // Position 19 is just past the seconds. A fraction is skipped without rounding, and a time with
  // neither offset nor Z is taken as UTC.
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  int64_t offset = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int64_t offsetHours, offsetMinutes;
    // The minutes are read before the colon is tested, so text[at + 3] is known to exist.
    if (!Digits(text, at + 1, 2, offsetHours) || !Digits(text, at + 4, 2, offsetMinutes) ||
        text[at + 3] != ':') {
      return 0;
    }
    // The offset is how far local time is ahead of UTC, so it is subtracted at the end:
    // 10:00:00+02:00 gives 08:00:00 UTC.
    offset = (text[at] == '+' ? 1 : -1) * (offsetHours * 3600 + offsetMinutes * 60);
    at += 6;
  } else if (at < text.size() && text[at] == 'Z') {
    ++at;
  }
  // Anything left after the zone makes the whole time unreadable.
  if (at != text.size()) return 0;
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

// When the actions assertion's c2pa.created action says the still was made.
int64_t CreatedAt(const cbor_item_t *actions) {
  size_t n = 0;
  cbor_item_t **items = ArrayItems(MapValue(actions, "actions"), n);
  for (size_t i = 0; i < n; ++i) {
    std::string_view action, when;
    // The first c2pa.created action with a textual "when" decides, even if that time does not
    // parse and gives 0.
    if (TextOf(MapValue(items[i], "action"), action) && action == "c2pa.created" &&
        TextOf(MapValue(items[i], "when"), when)) {
      return IsoSeconds(when);
    }
  }
  return 0;
}

// The CBOR of an assertion's content box; null when it has none or it
// does not decode.
cbor_item_t *AssertionCbor(const Superbox &assertion) {
  Box content;
  if (!SoleContentBox(assertion, "cbor", content)) return nullptr;
  return LoadCbor(content.content, content.contentBytes);
}

// Hashes the still but its exclusions, which must come in order without
// overlapping, lie within it and where they may lie.
const char *CheckExclusionsHash(const cbor_item_t *exclusions, const EVP_MD *md,
                                const uint8_t *expected, size_t expectedBytes,
                                const Asset &asset) {
  size_t n = 0;
  cbor_item_t **items = ArrayItems(exclusions, n);
  // Absent exclusions are allowed and mean every byte is hashed; a value that is there but does
  // not read as an array is malformed.
  if (exclusions != nullptr && items == nullptr) return kDataHashMalformed;
  if (asset.bytes == nullptr) {
    // A still hashed whole by the caller, with SHA-256.
    for (size_t i = 0; i < n; ++i) {
      uint64_t length = 0;
      if (!UnsignedOf(MapValue(items[i], "length"), length)) return kDataHashMalformed;
      // An exclusion of no bytes leaves nothing out, so it agrees with a digest taken over the
      // whole still.
      if (length != 0) return kDataHashMismatch;
    }
    // Comparing pointers suffices, since HashNamed and the claim's default both take SHA-256 from
    // EVP_sha256(). Any other hash is a mismatch here, as the caller's digest cannot answer for
    // it.
    return md == EVP_sha256() && expectedBytes == 32 &&
                   std::memcmp(expected, asset.sha256, 32) == 0
               ? kDataHashMatch
               : kDataHashMismatch;
  }
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  if (context == nullptr || EVP_DigestInit_ex(context, md, nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return kGeneralError;
  }
  // Null means no verdict yet; the first bad exclusion sets a code, which ends the loop and skips
  // the final comparison.
  const char *code = nullptr;
  // Every byte before this offset has been either hashed or excluded. In a still of 1000 bytes
  // with an exclusion at 20 of length 300, bytes 0 to 19 are hashed, this moves to 320, and the
  // tail from 320 to 999 is hashed after the loop.
  uint64_t hashedTo = 0;
  for (size_t i = 0; i < n && code == nullptr; ++i) {
    uint64_t start = 0, length = 0;
    // Both values come from the manifest and may be huge. Testing length against the still first
    // keeps asset.length - length from wrapping, and the start test then keeps start + length
    // within the still.
    if (!UnsignedOf(MapValue(items[i], "start"), start) ||
        !UnsignedOf(MapValue(items[i], "length"), length)) {
      code = kDataHashMalformed;
    } else if (start < hashedTo) {
      code = kDataHashMalformed;  // out of order, or overlapping
    } else if (length > asset.length || start > asset.length - length ||
               (length != 0 && (start < asset.excludableStart ||
                                start + length > asset.excludableEnd))) {
      code = kDataHashMismatch;  // what it leaves out is not the store's
    } else {
      EVP_DigestUpdate(context, asset.bytes + hashedTo, size_t(start - hashedTo));
      hashedTo = start + length;
    }
  }
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestBytes = 0;
  if (code == nullptr) {
    EVP_DigestUpdate(context, asset.bytes + hashedTo, asset.length - size_t(hashedTo));
    code = EVP_DigestFinal_ex(context, digest, &digestBytes) == 1 &&
                   digestBytes == expectedBytes &&
                   std::memcmp(digest, expected, digestBytes) == 0
               ? kDataHashMatch
               : kDataHashMismatch;
  }
  EVP_MD_CTX_free(context);
  return code;
}

const char *CheckDataHash(const Superbox &assertion, const EVP_MD *claimHash,
                          const Asset &asset) {
  const CborItem hash(AssertionCbor(assertion));
  const uint8_t *expected = nullptr;
  size_t expectedBytes = 0;
  if (hash.get() == nullptr) return kAssertionCborInvalid;
  // An assertion that decodes but has no byte string under "hash" is malformed, as distinct from
  // one whose CBOR cannot be read.
  if (!BytesOf(MapValue(hash.get(), "hash"), expected, expectedBytes)) return kDataHashMalformed;
  const EVP_MD *md = HashOf(hash.get(), claimHash);
  if (md == nullptr) return kAlgorithmUnsupported;
  return CheckExclusionsHash(MapValue(hash.get(), "exclusions"), md, expected, expectedBytes,
                             asset);
}

bool IsDataHashLabel(std::string_view label) {
  // A second instance of a label carries a "__N" suffix.
  constexpr std::string_view kInstance = "c2pa.hash.data__";
  // "c2pa.hash.data__1" counts as a data hash, while a longer name such as "c2pa.hash.data.x" does
  // not.
  return label == kDataHashLabel || label.substr(0, kInstance.size()) == kInstance;
}

// With duplicates, claim and signature hold the last one seen, so they mean something only when
// the matching count is 1.
struct ManifestParts {
  Superbox claim;
  Superbox signature;
  int claims = 0;
  int signatures = 0;
  bool malformed = false;
};

ManifestParts FindParts(const Superbox &manifest) {
  ManifestParts parts;
  BoxCursor cursor(manifest.boxes, manifest.boxesBytes);
  Box box;
  BoxCursor::Step step;
  while ((step = cursor.Next(box)) == BoxCursor::Step::Box) {
    Superbox child;
    if (std::memcmp(box.type, "jumb", 4) != 0) continue;
    if (!ReadSuperbox(box, child)) {
      // The walk goes on after an unreadable child, but the flag makes CheckManifest reject the
      // manifest whatever else is found.
      parts.malformed = true;
    } else if (HasContentType(child, kClaimType)) {
      parts.claim = child;
      ++parts.claims;
    } else if (HasContentType(child, kSignatureType)) {
      parts.signature = child;
      ++parts.signatures;
    }
  }
  parts.malformed = parts.malformed || step == BoxCursor::Step::Malformed;
  return parts;
}

// The active manifest: the store's last.
bool ActiveManifest(const Superbox &store, Superbox &manifest) {
  BoxCursor cursor(store.boxes, store.boxesBytes);
  Box box;
  BoxCursor::Step step;
  bool found = false;
  while ((step = cursor.Next(box)) == BoxCursor::Step::Box) {
    Superbox child;
    if (std::memcmp(box.type, "jumb", 4) != 0) continue;
    if (!ReadSuperbox(box, child)) return false;
    if (HasContentType(child, kManifestType) || HasContentType(child, kUpdateManifestType)) {
      manifest = child;
      found = true;
    }
  }
  // The walk must reach a clean end: after a malformed box a later manifest could go unseen, and
  // the one found might not be the last.
  return found && step == BoxCursor::Step::End;
}

// Checks the hashed URI of every assertion the claim lists, and finds the
// hard binding and the actions among them.
void CheckAssertions(const Superbox &store, const Superbox &manifest, const cbor_item_t *claim,
                     const EVP_MD *claimHash, const Asset &asset, ManifestCheck &check,
                     Codes &codes) {
  const cbor_item_t *lists[] = {MapValue(claim, "created_assertions"),
                                MapValue(claim, "gathered_assertions"),
                                MapValue(claim, "assertions")};  // a claim v1's
  Superbox binding;
  int bindings = 0;
  for (const cbor_item_t *list : lists) {
    size_t n = 0;
    cbor_item_t **items = ArrayItems(list, n);
    if (list != nullptr && items == nullptr) codes.Add(kClaimMalformed);
    for (size_t i = 0; i < n; ++i) {
      std::string_view url;
      const uint8_t *hash = nullptr;
      size_t hashBytes = 0;
      Superbox assertion;
      // Worked out early but reported only after the URL has resolved, so a missing assertion is
      // reported as missing whatever its alg.
      const EVP_MD *md = HashOf(items[i], claimHash);
      if (!TextOf(MapValue(items[i], "url"), url) ||
          !BytesOf(MapValue(items[i], "hash"), hash, hashBytes)) {
        codes.Add(kClaimMalformed);
      } else if (!ResolveJumbfUri(store, manifest, url, assertion)) {
        codes.Add(kAssertionMissing);
      } else if (md == nullptr) {
        codes.Add(kAlgorithmUnsupported);
      } else if (!DigestMatches(md, assertion.content, assertion.contentBytes, hash,
                                hashBytes)) {
        codes.Add(kHashedUriMismatch);
      } else {
        codes.Add(kHashedUriMatch);
        // Only an assertion whose own hash matched gets this far. A data hash that fails its
        // hashed URI is not counted as a binding, so the claim may also be reported as having
        // none.
        if (IsDataHashLabel(assertion.label)) {
          binding = assertion;
          ++bindings;
        } else if (assertion.label.substr(0, kActionsLabel.size()) == kActionsLabel &&
                   check.signedAt == 0) {
          // Labels are matched by prefix, so "c2pa.actions.v2" is read as well. The first
          // assertion that yields a nonzero time sets signedAt, and later ones are passed over.
          const CborItem actions(AssertionCbor(assertion));
          check.signedAt = CreatedAt(actions.get());
        }
      }
    }
  }
  // The still's bytes are compared only when there is exactly one binding; with two, neither is
  // preferred. Listing one data hash twice also counts as two.
  if (bindings == 0) {
    codes.Add(kHardBindingsMissing);
  } else if (bindings > 1) {
    codes.Add(kMultipleHardBindings);
  } else {
    codes.Add(CheckDataHash(binding, claimHash, asset));
  }
}

void CheckManifest(const SealKeys &keys, const Superbox &store, const Superbox &manifest,
                   const Asset &asset, ManifestCheck &check, Codes &codes) {
  const ManifestParts parts = FindParts(manifest);
  Box claimBox;
  Box signatureBox;
  Superbox signatureTarget;
  // Structural problems end the check at once with a single code, because the later steps need one
  // readable claim and one signature.
  if (parts.malformed) return codes.Add(kClaimMalformed);
  if (parts.claims == 0) return codes.Add(kClaimMissing);
  if (parts.claims > 1) return codes.Add(kClaimMultiple);
  if (!SoleContentBox(parts.claim, "cbor", claimBox)) return codes.Add(kClaimMalformed);
  const CborItem claim(LoadCbor(claimBox.content, claimBox.contentBytes));
  if (claim.get() == nullptr || !cbor_isa_map(claim.get())) return codes.Add(kClaimCborInvalid);
  std::string_view signatureUri;
  // The claim must point at the one signature box found in its own manifest. Both superboxes view
  // the same store buffer, so equal content pointers mean the same box, not merely equal bytes.
  if (parts.signatures != 1 || !SoleContentBox(parts.signature, "cbor", signatureBox) ||
      !TextOf(MapValue(claim.get(), "signature"), signatureUri) ||
      !ResolveJumbfUri(store, manifest, signatureUri, signatureTarget) ||
      signatureTarget.content != parts.signature.content) {
    return codes.Add(kSignatureMissing);
  }
  const EVP_MD *claimHash = HashOf(claim.get(), EVP_sha256());
  if (claimHash == nullptr) return codes.Add(kAlgorithmUnsupported);

  // The signature is checked over the claim box's bytes as they stand in the store, not over a
  // re-encoding of the decoded claim, which could differ.
  const SignatureFindings signature =
      CheckClaimSignature(signatureBox.content, signatureBox.contentBytes, claimBox.content,
                          claimBox.contentBytes, keys.anchors);
  // These go in ahead of the assertions' codes, since the list has limited room and CheckStore
  // later looks in it for the trusted credential.
  codes.Add(signature.signature);
  codes.Add(signature.credential);
  codes.Add(signature.trust);
  check.algorithm = signature.algorithm;
  // Copies the full size of check.signer, so the signer field of SignatureFindings must be at
  // least as large.
  std::memcpy(check.signer, signature.signer, sizeof check.signer);
  // Runs even when the signature failed, so the result also tells whether the content matches.
  CheckAssertions(store, manifest, claim.get(), claimHash, asset, check, codes);
}

ManifestCheck CheckStore(const SealKeys &keys, const uint8_t *bytes, size_t n,
                         const Asset &asset) {
  ManifestCheck check;
  Codes codes(check);
  Box box;
  Superbox store;
  Superbox manifest;
  // Each step reads what the one before it filled in, so the order of this condition matters.
  if (!ReadWholeBox(bytes, n, box) || !ReadSuperbox(box, store) ||
      !HasContentType(store, kManifestStoreType) || !ActiveManifest(store, manifest)) {
    codes.Add(kClaimMalformed);
  } else {
    CheckManifest(keys, store, manifest, asset, check, codes);
  }
  bool trusted = false;
  for (int i = 0; i < check.codeCount; ++i) {
    trusted = trusted || std::strcmp(check.codes[i], "signingCredential.trusted") == 0;
  }
  // A failure outranks trust: a trusted credential with a mismatched data hash still gives
  // Invalid.
  check.state = codes.failed() ? ManifestState::Invalid
                : trusted      ? ManifestState::Trusted
                               : ManifestState::Untrusted;
  // OpenSSL keeps errors in a queue per thread; clearing it stops failures met here from showing
  // up in unrelated later calls.
  ERR_clear_error();
  return check;
}

// The result for a still whose store could not be obtained or was refused, so that CheckStore
// never ran.
ManifestCheck Failed(const char *code) {
  ManifestCheck check;
  check.state = ManifestState::Invalid;
  check.codes[0] = code;
  check.codeCount = 1;
  return check;
}

// Roots are public: nothing is asked a passphrase for.
int NoPassphrase(char *, int, int, void *) { return -1; }

}  // namespace

bool SetTrustAnchors(TrustAnchors &anchors, const char *pem) {
  // The old anchors go first, so a failed call leaves none rather than the previous set. Null pem
  // is the way to clear them.
  ReleaseTrustAnchors(anchors);
  if (pem == nullptr) return true;
  BIO *bio = BIO_new_mem_buf(pem, -1);
  if (bio == nullptr) return false;
  X509 *roots[kMaxTrustAnchors] = {};
  int count = 0;
  bool tooMany = false;
  // Without a callback OpenSSL would prompt on the terminal for an encrypted block; NoPassphrase
  // makes such a read fail instead.
  while (X509 *root = PEM_read_bio_X509(bio, nullptr, NoPassphrase, nullptr)) {
    if (count == kMaxTrustAnchors) {
      // This certificate is not in roots, so the freeing loop below would miss it.
      X509_free(root);
      tooMany = true;
      break;
    }
    roots[count++] = root;
  }
  // The end of the text reads as an error; any other is text that is no
  // certificate.
  const unsigned long error = ERR_peek_last_error();
  // Must be taken from the queue before it is cleared. Text with no certificate also ends this
  // way, which is why count is tested as well.
  const bool ended = ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
  ERR_clear_error();
  BIO_free(bio);
  size_t total = 0;
  bool readable = count > 0 && !tooMany && ended;
  for (int i = 0; readable && i < count; ++i) {
    // With a null output i2d_X509 only returns the encoded size. A failed size is added to total
    // too, but readable is then false and total goes unused.
    const int n = i2d_X509(roots[i], nullptr);
    readable = n > 0;
    total += size_t(n);
  }
  // The limit is there because anchors.bytes is an int32_t.
  if (readable && total <= size_t(INT32_MAX)) {
    anchors.certificates = static_cast<uint8_t *>(AllocateBytes(total));
  }
  if (anchors.certificates != nullptr) {
    uint8_t *out = anchors.certificates;
    // Each call advances out past what it wrote, so the DER encodings lie back to back in the
    // order of the text.
    for (int i = 0; i < count; ++i) i2d_X509(roots[i], &out);
    anchors.bytes = int32_t(total);
    anchors.count = count;
  }
  for (int i = 0; i < count; ++i) X509_free(roots[i]);
  // A null buffer here covers unreadable text, too many roots and a failed allocation alike.
  if (anchors.certificates == nullptr || !ParseTrustAnchors(anchors)) {
    ReleaseTrustAnchors(anchors);
    return false;
  }
  return true;
}

ManifestCheck CheckJpegManifest(const SealKeys &keys, const uint8_t *still, size_t length) {
  // Owns the joined store and releases it on return, after CheckStore has finished with its views
  // into it.
  JpegManifestStore found;
  switch (FindJpegManifestStore(still, length, found)) {
    case StoreSearch::Absent: return ManifestCheck{};
    case StoreSearch::Malformed: return Failed(kClaimMalformed);
    case StoreSearch::NoMemory: return Failed(kGeneralError);
    case StoreSearch::Found: break;
  }
  Asset asset;
  asset.bytes = still;
  asset.length = length;
  // Exclusions may lie only within this range, so a manifest cannot leave picture data outside its
  // own segments unhashed.
  asset.excludableStart = found.segmentsStart;
  asset.excludableEnd = found.segmentsEnd;
  return CheckStore(keys, found.store, found.bytes, asset);
}

ManifestCheck CheckSidecarManifest(const SealKeys &keys, const uint8_t *store, size_t n,
                                   const uint8_t *assetSha256, uint64_t) {
  if (n > kMostSidecarStoreBytes) return Failed(kClaimMalformed);
  Asset asset;
  // Leaving asset.bytes null makes CheckExclusionsHash use this digest, which must cover the whole
  // still.
  asset.sha256 = assetSha256;
  return CheckStore(keys, store, n, asset);
}

std::string ManifestSidecarPath(const char *stillPath) {
  std::string path(stillPath);
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot counts only within the last path component and not as its first character: "a/b.jpg"
  // gives "a/b.c2pa", while "a.d/b" gives "a.d/b.c2pa" and "a/.b" gives "a/.b.c2pa".
  const bool hasExtension =
      dot != std::string::npos && dot > 0 &&
      (slash == std::string::npos || dot > slash + 1);
  if (hasExtension) path.erase(dot);
  return path + ".c2pa";
}

}  // namespace quarn
