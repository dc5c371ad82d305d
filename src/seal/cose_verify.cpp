#include "seal/cose_verify.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "module/module_memory.h"
#include "seal/byte_sink.h"
#include "seal/cbor_reader.h"
#include "seal/claim_signer.h"
#include "seal/signing_profile.h"

namespace quarn {

namespace {

constexpr uint64_t kCoseSign1Tag = 18;
constexpr int64_t kCoseAlgorithmLabel = 1;
constexpr int64_t kCoseX5ChainLabel = 33;

constexpr char kValidated[] = "claimSignature.validated";
constexpr char kMismatch[] = "claimSignature.mismatch";
constexpr char kUnsupported[] = "algorithm.unsupported";
constexpr char kInvalid[] = "signingCredential.invalid";
constexpr char kExpired[] = "signingCredential.expired";
constexpr char kTrusted[] = "signingCredential.trusted";
constexpr char kUntrusted[] = "signingCredential.untrusted";

struct Chain {
  X509 *list[kMaxChainCertificates] = {};
  int count = 0;
  Chain() = default;
  Chain(const Chain &) = delete;
  Chain &operator=(const Chain &) = delete;
  ~Chain() {
    for (int i = 0; i < count; ++i) X509_free(list[i]);
  }
};

// The x5chain's DER certificates as the manifest holds them, signer first.
struct ChainBytes {
  const uint8_t *der[kMaxChainCertificates] = {};
  int32_t bytes[kMaxChainCertificates] = {};
  int count = 0;
};

// x5chain: one certificate as a byte string, or an array of them, signer
// first. False when it is neither, or holds none or too many.
bool FindChainBytes(const cbor_item_t *x5chain, ChainBytes &found) {
  size_t n = 0;
  const cbor_item_t *const *items = ArrayItems(x5chain, n);
  const cbor_item_t *const single[] = {x5chain};
  if (items == nullptr) {
    items = single;
    n = 1;
  }
  if (n == 0 || n > size_t(kMaxChainCertificates)) return false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t *der = nullptr;
    size_t bytes = 0;
    if (!BytesOf(items[i], der, bytes) || bytes == 0 || bytes > size_t(INT32_MAX)) return false;
    found.der[found.count] = der;
    found.bytes[found.count++] = int32_t(bytes);
  }
  return true;
}

// Each certificate read from DER that fills its string exactly. False when
// one does not read.
bool ReadChain(const ChainBytes &found, Chain &chain) {
  for (int i = 0; i < found.count; ++i) {
    const uint8_t *end = found.der[i];
    X509 *certificate = d2i_X509(nullptr, &end, long(found.bytes[i]));
    if (certificate == nullptr) return false;
    chain.list[chain.count++] = certificate;
    if (end != found.der[i] + found.bytes[i]) return false;
  }
  return true;
}

void SignerName(X509 *certificate, char *name, size_t room) {
  X509_NAME *subject = X509_get_subject_name(certificate);
  if (X509_NAME_get_text_by_NID(subject, NID_commonName, name, int(room)) < 0 &&
      X509_NAME_get_text_by_NID(subject, NID_organizationName, name, int(room)) < 0) {
    name[0] = '\0';
  }
}

// ["Signature1", protected, external_aad h'', payload]: what COSE_Sign1
// signs, its payload the claim, detached from the structure (C2PA).
bool SigStructure(const uint8_t *header, size_t headerBytes, const uint8_t *claim,
                  size_t claimBytes, ByteSink &out) {
  static constexpr char kContext[] = "Signature1";
  uint8_t head[9];
  const auto put = [&](size_t n) { out.Append(head, n); };
  put(cbor_encode_array_start(4, head, sizeof head));
  put(cbor_encode_string_start(sizeof kContext - 1, head, sizeof head));
  out.Append(kContext, sizeof kContext - 1);
  put(cbor_encode_bytestring_start(headerBytes, head, sizeof head));
  out.Append(header, headerBytes);
  put(cbor_encode_bytestring_start(0, head, sizeof head));
  put(cbor_encode_bytestring_start(claimBytes, head, sizeof head));
  out.Append(claim, claimBytes);
  return !out.failed();
}

struct Scheme {
  int algorithm;
  int keyType;          // EVP_PKEY_*
  const char *group;    // an ECDSA key's curve
  const EVP_MD *(*digest)();
};

const Scheme kSchemes[] = {
    {kCoseEdDsa, EVP_PKEY_ED25519, nullptr, nullptr},
    {kCoseEs256, EVP_PKEY_EC, "prime256v1", EVP_sha256},
    {kCoseEs384, EVP_PKEY_EC, "secp384r1", EVP_sha384},
    {kCoseEs512, EVP_PKEY_EC, "secp521r1", EVP_sha512},
    {kCosePs256, EVP_PKEY_RSA, nullptr, EVP_sha256},
    {kCosePs384, EVP_PKEY_RSA, nullptr, EVP_sha384},
    {kCosePs512, EVP_PKEY_RSA, nullptr, EVP_sha512},
};

const Scheme *SchemeOf(int64_t algorithm) {
  for (const Scheme &scheme : kSchemes) {
    if (scheme.algorithm == algorithm) return &scheme;
  }
  return nullptr;
}

bool KeyFits(const Scheme &scheme, EVP_PKEY *key) {
  const int type = EVP_PKEY_get_base_id(key);
  if (scheme.keyType == EVP_PKEY_RSA) return type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS;
  if (type != scheme.keyType) return false;
  if (scheme.group == nullptr) return true;
  char group[32];
  size_t n = 0;
  return EVP_PKEY_get_group_name(key, group, sizeof group, &n) == 1 &&
         std::strcmp(group, scheme.group) == 0;
}

// COSE's ECDSA signature, r and s at the curve's width, as the DER that
// libcrypto verifies. 0 when its length is not twice the width.
int EcdsaDer(EVP_PKEY *key, const uint8_t *raw, size_t n, uint8_t *der, size_t room) {
  const size_t width = size_t(EVP_PKEY_get_bits(key) + 7) / 8;
  if (n != 2 * width) return 0;
  ECDSA_SIG *signature = ECDSA_SIG_new();
  BIGNUM *r = BN_bin2bn(raw, int(width), nullptr);
  BIGNUM *s = BN_bin2bn(raw + width, int(width), nullptr);
  int length = 0;
  if (signature != nullptr && r != nullptr && s != nullptr &&
      ECDSA_SIG_set0(signature, r, s) == 1) {
    r = s = nullptr;  // the signature owns them now
    if (i2d_ECDSA_SIG(signature, nullptr) <= int(room)) {
      uint8_t *out = der;
      length = i2d_ECDSA_SIG(signature, &out);
    }
  }
  BN_free(r);
  BN_free(s);
  ECDSA_SIG_free(signature);
  return length > 0 ? length : 0;
}

bool Verify(const Scheme &scheme, EVP_PKEY *key, const ByteSink &toBeSigned,
            const uint8_t *signature, size_t n) {
  uint8_t der[160];
  if (scheme.keyType == EVP_PKEY_EC) {
    const int length = EcdsaDer(key, signature, n, der, sizeof der);
    if (length == 0) return false;
    signature = der;
    n = size_t(length);
  }
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  EVP_PKEY_CTX *keyContext = nullptr;
  const EVP_MD *digest = scheme.digest != nullptr ? scheme.digest() : nullptr;
  bool verified = context != nullptr &&
                  EVP_DigestVerifyInit(context, &keyContext, digest, nullptr, key) == 1;
  if (verified && scheme.keyType == EVP_PKEY_RSA) {
    verified = EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) == 1 &&
               EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST) == 1 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, digest) == 1;
  }
  verified = verified && EVP_DigestVerify(context, signature, n, toBeSigned.data(),
                                          toBeSigned.size()) == 1;
  EVP_MD_CTX_free(context);
  return verified;
}

const char *ProfileCode(X509 *certificate) {
  const ProfileFault fault = CheckSigningProfile(certificate);
  if (fault == ProfileFault::None) return nullptr;
  if (fault == ProfileFault::NotValidNow &&
      X509_cmp_current_time(X509_get0_notAfter(certificate)) <= 0) {
    return kExpired;
  }
  return kInvalid;
}

// When a set of certificates is valid all at once, in UTC seconds: from
// the latest notBefore until before the earliest notAfter, as the
// certificate library judges "valid now".
struct Window {
  int64_t from = INT64_MIN;
  int64_t until = INT64_MAX;
  bool known = true;  // false when a time did not read
};

bool PosixSeconds(const ASN1_TIME *time, int64_t &seconds) {
  tm at = {};
  tm epoch = {};
  epoch.tm_year = 70;
  epoch.tm_mday = 1;
  int days = 0;
  int rest = 0;
  if (time == nullptr || ASN1_TIME_to_tm(time, &at) != 1 ||
      OPENSSL_gmtime_diff(&days, &rest, &epoch, &at) != 1) {
    return false;
  }
  seconds = int64_t{days} * 86400 + rest;
  return true;
}

void Narrow(Window &window, X509 *certificate) {
  int64_t notBefore = 0;
  int64_t notAfter = 0;
  if (!PosixSeconds(X509_get0_notBefore(certificate), notBefore) ||
      !PosixSeconds(X509_get0_notAfter(certificate), notAfter)) {
    window.known = false;
    return;
  }
  if (notBefore > window.from) window.from = notBefore;
  if (notAfter < window.until) window.until = notAfter;
}

// An untrusted chain stays untrusted while its own certificates are valid,
// unless an anchor not yet valid becomes so: the window ends there.
void NarrowByPendingAnchors(Window &window, X509_STORE *store, int64_t now) {
  if (store == nullptr) return;
  STACK_OF(X509) *roots = X509_STORE_get1_all_certs(store);
  if (roots == nullptr) {
    window.known = false;
    return;
  }
  for (int i = 0; i < sk_X509_num(roots); ++i) {
    int64_t notBefore = 0;
    if (!PosixSeconds(X509_get0_notBefore(sk_X509_value(roots, i)), notBefore)) {
      window.known = false;
    } else if (notBefore > now && notBefore < window.until) {
      window.until = notBefore;
    }
  }
  sk_X509_pop_free(roots, X509_free);
}

// Whether the chain reaches an anchor: the intermediates as x5chain gives
// them, the anchors as the trusted roots (an anchor need not be
// self-signed: a site may trust its intermediate), at the current time.
// The window is narrowed to when that answer holds.
bool ReachesAnchor(const Chain &chain, const TrustAnchors &anchors, int64_t now,
                   Window &window) {
  for (int i = 0; i < chain.count; ++i) Narrow(window, chain.list[i]);
  auto *store = static_cast<X509_STORE *>(anchors.parsed);
  STACK_OF(X509) *intermediates = sk_X509_new_null();
  X509_STORE_CTX *context = X509_STORE_CTX_new();
  bool ready = store != nullptr && intermediates != nullptr && context != nullptr;
  for (int i = 1; ready && i < chain.count; ++i) {
    ready = sk_X509_push(intermediates, chain.list[i]) > 0;
  }
  bool trusted = false;
  if (ready && X509_STORE_CTX_init(context, store, chain.list[0], intermediates) == 1) {
    X509_STORE_CTX_set_flags(context, X509_V_FLAG_PARTIAL_CHAIN);
    trusted = X509_verify_cert(context) == 1;
  }
  if (trusted) {
    STACK_OF(X509) *path = X509_STORE_CTX_get0_chain(context);
    for (int i = 0; i < sk_X509_num(path); ++i) Narrow(window, sk_X509_value(path, i));
  } else {
    NarrowByPendingAnchors(window, store, now);
  }
  X509_STORE_CTX_free(context);
  sk_X509_free(intermediates);  // the certificates stay the chain's
  return trusted;
}

void ReleaseKey(void *key) { EVP_PKEY_free(static_cast<EVP_PKEY *>(key)); }

// The last signer holds for this chain: the same bytes, checked within
// the window of the certificates its verdicts rest on.
bool HoldsFor(const VerifiedSigner &last, const ChainBytes &found, int64_t now) {
  if (last.key == nullptr || last.certificateCount != found.count || now < last.validFrom ||
      now >= last.validUntil) {
    return false;
  }
  const uint8_t *der = last.chain;
  for (int i = 0; i < found.count; ++i) {
    if (last.certificateBytes[i] != found.bytes[i] ||
        std::memcmp(der, found.der[i], size_t(found.bytes[i])) != 0) {
      return false;
    }
    der += found.bytes[i];
  }
  return true;
}

// Keeps the signer for the next check; without memory nothing is kept,
// and the next check reads the chain again.
void KeepSigner(VerifiedSigner &last, const ChainBytes &found, EVP_PKEY *key, bool trusted,
                const Window &window, const char *signer) {
  size_t total = 0;
  for (int i = 0; i < found.count; ++i) total += size_t(found.bytes[i]);
  auto *chain = static_cast<uint8_t *>(AllocateBytes(total));
  if (chain == nullptr || EVP_PKEY_up_ref(key) != 1) {
    ReleaseBytes(chain);
    return;
  }
  last.chain = chain;
  for (int i = 0; i < found.count; ++i) {
    std::memcpy(chain, found.der[i], size_t(found.bytes[i]));
    chain += found.bytes[i];
    last.certificateBytes[i] = found.bytes[i];
  }
  last.certificateCount = found.count;
  last.key = key;
  last.releaseKey = ReleaseKey;
  last.trusted = trusted;
  last.validFrom = window.from;
  last.validUntil = window.until;
  std::memcpy(last.signer, signer, sizeof last.signer);
}

// The signer's key (a reference of the caller's) and whether it is
// trusted, from the last signer when it holds, else read from the chain
// and kept. False, with the credential's findings, when the chain does not
// read or its signer is outside the profile.
bool FindSigner(const ChainBytes &found, const TrustAnchors &anchors,
                SignatureFindings &findings, EVP_PKEY *&key, bool &trusted) {
  VerifiedSigner &last = anchors.lastSigner;
  const int64_t now = std::time(nullptr);
  if (HoldsFor(last, found, now) && EVP_PKEY_up_ref(static_cast<EVP_PKEY *>(last.key)) == 1) {
    key = static_cast<EVP_PKEY *>(last.key);
    trusted = last.trusted;
    std::memcpy(findings.signer, last.signer, sizeof findings.signer);
    return true;
  }
  ReleaseVerifiedSigner(last);
  Chain chain;
  if (!ReadChain(found, chain)) {
    findings.signature = nullptr;
    findings.credential = kInvalid;
    return false;
  }
  SignerName(chain.list[0], findings.signer, sizeof findings.signer);
  // The credential comes first: a certificate outside the profile signs
  // nothing a verifier may trust, whatever its chain, and its signature is
  // not weighed (as the reference SDK reports it).
  findings.credential = ProfileCode(chain.list[0]);
  if (findings.credential != nullptr) {
    findings.signature = nullptr;
    findings.trust = kUntrusted;
    return false;
  }
  Window window;
  trusted = ReachesAnchor(chain, anchors, now, window);
  key = X509_get0_pubkey(chain.list[0]);
  if (key == nullptr || EVP_PKEY_up_ref(key) != 1) {
    key = nullptr;
    return true;
  }
  if (window.known) KeepSigner(last, found, key, trusted, window, findings.signer);
  return true;
}

void CheckSigned(const cbor_item_t *sign1, const uint8_t *claim, size_t claimBytes,
                 const TrustAnchors &anchors, SignatureFindings &findings) {
  size_t parts = 0;
  cbor_item_t **items = ArrayItems(sign1, parts);
  const uint8_t *header = nullptr;
  size_t headerBytes = 0;
  const uint8_t *signature = nullptr;
  size_t signatureBytes = 0;
  findings.signature = kMismatch;
  if (parts != 4 || !BytesOf(items[0], header, headerBytes) || !cbor_isa_map(items[1]) ||
      !BytesOf(items[3], signature, signatureBytes)) {
    return;
  }
  const CborItem protectedHeader(LoadCbor(header, headerBytes));
  int64_t algorithm = 0;
  if (!IntegerOf(MapValue(protectedHeader.get(), kCoseAlgorithmLabel), algorithm)) return;
  const Scheme *scheme = SchemeOf(algorithm);
  if (scheme == nullptr) {
    findings.signature = kUnsupported;
    return;
  }
  findings.algorithm = int(algorithm);
  const cbor_item_t *x5chain = MapValue(protectedHeader.get(), kCoseX5ChainLabel);
  if (x5chain == nullptr) x5chain = MapValue(items[1], kCoseX5ChainLabel);
  ChainBytes found;
  EVP_PKEY *key = nullptr;
  bool trusted = false;
  if (!FindChainBytes(x5chain, found)) {
    findings.signature = nullptr;
    findings.credential = kInvalid;
    return;
  }
  if (!FindSigner(found, anchors, findings, key, trusted)) return;
  ByteSink toBeSigned;
  if (key != nullptr && KeyFits(*scheme, key) &&
      SigStructure(header, headerBytes, claim, claimBytes, toBeSigned) &&
      Verify(*scheme, key, toBeSigned, signature, signatureBytes)) {
    findings.signature = kValidated;
  }
  EVP_PKEY_free(key);
  // Whether the signer is trusted is its own finding, whatever became of
  // the signature.
  findings.trust = trusted ? kTrusted : kUntrusted;
}

void ReleaseStore(void *store) { X509_STORE_free(static_cast<X509_STORE *>(store)); }

}  // namespace

bool ParseTrustAnchors(TrustAnchors &anchors) {
  X509_STORE *store = X509_STORE_new();
  bool parsed = store != nullptr;
  const uint8_t *der = anchors.certificates;
  const uint8_t *end = der + anchors.bytes;
  for (int i = 0; parsed && i < anchors.count; ++i) {
    X509 *anchor = d2i_X509(nullptr, &der, long(end - der));
    parsed = anchor != nullptr && X509_STORE_add_cert(store, anchor) == 1;
    X509_free(anchor);  // the store keeps its own reference
  }
  ERR_clear_error();
  if (!parsed) {
    X509_STORE_free(store);
    return false;
  }
  anchors.parsed = store;
  anchors.releaseParsed = ReleaseStore;
  return true;
}

SignatureFindings CheckClaimSignature(const uint8_t *cose, size_t coseBytes,
                                      const uint8_t *claim, size_t claimBytes,
                                      const TrustAnchors &anchors) {
  SignatureFindings findings;
  findings.signature = kMismatch;
  // COSE_Sign1_Tagged: tag 18, then the structure. The tag's head is read
  // here, since libcbor 0.8 takes a tag number from 6 to 20 held in the
  // head itself for a reserved value; the structure is libcbor's to read.
  size_t head = 0;
  if (coseBytes >= 1 && cose[0] == 0xC0 + kCoseSign1Tag) {
    head = 1;
  } else if (coseBytes >= 2 && cose[0] == 0xD8 && cose[1] == kCoseSign1Tag) {
    head = 2;
  }
  if (head != 0) {
    const CborItem sign1(LoadCbor(cose + head, coseBytes - head));
    CheckSigned(sign1.get(), claim, claimBytes, anchors, findings);
  }
  ERR_clear_error();
  return findings;
}

}  // namespace quarn
