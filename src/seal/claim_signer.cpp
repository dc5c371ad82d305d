/*
 * Turns a PEM chain and key into a ClaimSigner and signs claims with it. SetClaimSigner parses
 * both texts, checks that they belong together and fit the profile, then keeps the chain as packed
 * DER and the key in guarded memory; a refusal at any step leaves no signer set. SignClaim opens
 * the key memory only while the key is read and returns signatures in COSE's fixed-width form,
 * with 0 for failure. Signings with one signer must not overlap, because the first to finish
 * closes the key memory to the other.
 */
#include "seal/claim_signer.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sodium.h>

#include <cstring>

#include "module/module_memory.h"

namespace quarn {

namespace {

// A key given as PEM is taken as it is: an encrypted one is refused, never
// asked a passphrase for on a terminal.
int NoPassphrase(char *, int, int, void *) { return -1; }

// Owns the parsed certificates, so each early return frees them. The extra slot lets a chain of
// full length arrive with its root, which ReadChain then drops.
struct Certificates {
  X509 *list[kMaxChainCertificates + 1] = {};
  int count = 0;
  ~Certificates() {
    for (int i = 0; i < count; ++i) X509_free(list[i]);
  }
};

SignerRefusal ReadChain(const char *pem, Certificates &certificates) {
  BIO *bio = BIO_new_mem_buf(pem, -1);
  if (bio == nullptr) return SignerRefusal::OutOfMemory;
  SignerRefusal refusal = SignerRefusal::None;
  while (X509 *certificate = PEM_read_bio_X509(bio, nullptr, NoPassphrase, nullptr)) {
    if (certificates.count == kMaxChainCertificates + 1) {
      X509_free(certificate);
      refusal = SignerRefusal::ChainTooLong;
      break;
    }
    certificates.list[certificates.count++] = certificate;
  }
  ERR_clear_error();  // the end of the PEM text reads as an error
  BIO_free(bio);
  if (refusal != SignerRefusal::None) return refusal;
  if (certificates.count == 0) return SignerRefusal::NoCertificate;
  // A self-signed root at the end is the verifier's anchor, not part of
  // what goes into the signature.
  X509 *last = certificates.list[certificates.count - 1];
  // A lone self-signed certificate stays, since it is the signer's own. Leaf, intermediate and
  // root come out as two.
  if (certificates.count > 1 && X509_check_issued(last, last) == X509_V_OK) {
    X509_free(last);
    // Lowering the count also keeps the destructor from freeing the root again.
    --certificates.count;
  }
  // Still one too many when the list was filled and its last certificate was no root.
  return certificates.count > kMaxChainCertificates ? SignerRefusal::ChainTooLong
                                                    : SignerRefusal::None;
}

// Gives the COSE algorithm for the key, or 0 for a type or curve that is not supported. An EC key
// is told apart by its curve's name.
int KeyAlgorithm(EVP_PKEY *key) {
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519) return kCoseEdDsa;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return 0;
  char group[32];
  size_t n = 0;
  if (EVP_PKEY_get_group_name(key, group, sizeof group, &n) != 1) return 0;
  if (std::strcmp(group, "prime256v1") == 0) return kCoseEs256;
  if (std::strcmp(group, "secp384r1") == 0) return kCoseEs384;
  return 0;
}

SignerRefusal KeepChain(const Certificates &certificates, ClaimSigner &signer) {
  int total = 0;
  for (int i = 0; i < certificates.count; ++i) {
    // With no output buffer, i2d_X509 only reports the length, so the first pass sizes one
    // allocation for the whole chain.
    const int n = i2d_X509(certificates.list[i], nullptr);
    if (n <= 0) return SignerRefusal::OutOfMemory;
    signer.certificateBytes[i] = n;
    total += n;
  }
  signer.chain = static_cast<uint8_t *>(AllocateBytes(size_t(total)));
  if (signer.chain == nullptr) return SignerRefusal::OutOfMemory;
  uint8_t *out = signer.chain;
  // Each call moves out past what it wrote, which packs the certificates end to end;
  // certificateBytes is what splits them again.
  for (int i = 0; i < certificates.count; ++i) i2d_X509(certificates.list[i], &out);
  signer.certificateCount = certificates.count;
  return SignerRefusal::None;
}

// An Ed25519 key is kept as libsodium's secret key (the seed, then the
// public key), which signs as it is, with the same deterministic signature
// as libcrypto's; an ECDSA key as DER, made into a libcrypto key for each
// signature.
SignerRefusal KeepKey(EVP_PKEY *key, int algorithm, ClaimSigner &signer) {
  const bool ed25519 = algorithm == kCoseEdDsa;
  const int n = ed25519 ? int(crypto_sign_SECRETKEYBYTES) : i2d_PrivateKey(key, nullptr);
  if (n <= 0) return SignerRefusal::OutOfMemory;
  auto *secret = static_cast<uint8_t *>(AllocateSecretBytes(size_t(n)));
  if (secret == nullptr) return SignerRefusal::NoSecretMemory;
  bool kept = false;
  if (ed25519) {
    uint8_t seed[crypto_sign_SEEDBYTES];
    uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
    size_t seedBytes = sizeof seed;
    // libcrypto gives the bare 32-byte seed, from which libsodium derives the 64-byte secret key.
    kept = EVP_PKEY_get_raw_private_key(key, seed, &seedBytes) == 1 &&
           seedBytes == sizeof seed && crypto_sign_seed_keypair(publicKey, secret, seed) == 0;
    // The stack copy is wiped whether or not the key was kept.
    sodium_memzero(seed, sizeof seed);
  } else {
    uint8_t *out = secret;
    kept = i2d_PrivateKey(key, &out) == n;
  }
  if (!kept) {
    ReleaseSecretBytes(secret);
    return SignerRefusal::OutOfMemory;
  }
  // The key stays unreadable between signatures; the signing functions lift this for a moment.
  sodium_mprotect_noaccess(secret);
  signer.key = secret;
  signer.keyBytes = n;
  return SignerRefusal::None;
}

SignerResult Refused(SignerRefusal refusal, ProfileFault profile = ProfileFault::None) {
  return SignerResult{refusal, profile};
}

// The digest an ECDSA key signs with.
const EVP_MD *AlgorithmDigest(int algorithm) {
  // Ed25519 keys do not come here: SignClaim sends them to SignEd25519, which takes the message
  // undigested.
  return algorithm == kCoseEs384 ? EVP_sha384() : EVP_sha256();
}

// ECDSA's DER signature as COSE has it: r and s, each at the curve's width.
size_t RawEcdsaSignature(const uint8_t *der, size_t n, size_t width,
                         uint8_t *out) {
  const uint8_t *p = der;
  ECDSA_SIG *signature = d2i_ECDSA_SIG(nullptr, &p, long(n));
  if (signature == nullptr) return 0;
  // DER integers vary in length, so each is padded with leading zeros to width: for P-256, r fills
  // bytes 0 to 31 and s bytes 32 to 63. A number too large for width fails.
  const bool fits =
      BN_bn2binpad(ECDSA_SIG_get0_r(signature), out, int(width)) == int(width) &&
      BN_bn2binpad(ECDSA_SIG_get0_s(signature), out + width, int(width)) == int(width);
  ECDSA_SIG_free(signature);
  return fits ? 2 * width : 0;
}

// Ed25519 (RFC 8032, pure) with libsodium straight from the kept key: no
// libcrypto key is made, and nothing of the key leaves locked memory.
size_t SignEd25519(const ClaimSigner &signer, const uint8_t *toBeSigned, size_t n,
                   uint8_t *signature) {
  // libsodium reads a fixed number of key bytes, so the length must match exactly.
  if (signer.keyBytes != int32_t(crypto_sign_SECRETKEYBYTES)) return 0;
  sodium_mprotect_readonly(signer.key);
  const bool signed_ =
      crypto_sign_detached(signature, nullptr, toBeSigned, n, signer.key) == 0;
  sodium_mprotect_noaccess(signer.key);
  return signed_ ? crypto_sign_BYTES : 0;
}

}  // namespace

bool StartCredentialsLibrary() {
  // Must run before other libcrypto calls, since the first one to initialize the library would
  // register its exit handler.
  return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}

const char *DescribeSignerRefusal(SignerRefusal refusal) {
  switch (refusal) {
    case SignerRefusal::None: return "";
    case SignerRefusal::NoCertificate: return "the chain holds no PEM certificate";
    case SignerRefusal::ChainTooLong: return "the chain holds more than 8 certificates";
    case SignerRefusal::NoKey: return "the key is no unencrypted PEM private key";
    case SignerRefusal::KeyAlgorithm: return "the key is neither Ed25519 nor ECDSA P-256 or P-384";
    case SignerRefusal::KeyMismatch: return "the key is not the signer certificate's";
    case SignerRefusal::Profile: return "the signer certificate is outside the signing profile";
    case SignerRefusal::NoSecretMemory: return "no locked memory for the key";
    case SignerRefusal::OutOfMemory: return "out of memory";
  }
  return "refused";
}

SignerResult SetClaimSigner(ClaimSigner &signer, const char *chainPem,
                            const char *keyPem) {
  // The old signer goes first, so a refusal below leaves none set, and two null texts simply clear
  // it.
  ReleaseClaimSigner(signer);
  if (chainPem == nullptr && keyPem == nullptr) return {};
  if (chainPem == nullptr) return Refused(SignerRefusal::NoCertificate);
  if (keyPem == nullptr) return Refused(SignerRefusal::NoKey);
  Certificates certificates;
  if (const SignerRefusal refusal = ReadChain(chainPem, certificates);
      refusal != SignerRefusal::None) {
    return Refused(refusal);
  }
  BIO *bio = BIO_new_mem_buf(keyPem, -1);
  if (bio == nullptr) return Refused(SignerRefusal::OutOfMemory);
  EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, NoPassphrase, nullptr);
  BIO_free(bio);
  ERR_clear_error();
  if (key == nullptr) return Refused(SignerRefusal::NoKey);
  SignerResult result;
  const int algorithm = KeyAlgorithm(key);
  // The signer's certificate has to come first in the chain text, because the key and the profile
  // are checked against it alone.
  X509 *certificate = certificates.list[0];
  if (algorithm == 0) {
    result = Refused(SignerRefusal::KeyAlgorithm);
  } else if (X509_check_private_key(certificate, key) != 1) {
    result = Refused(SignerRefusal::KeyMismatch);
  } else if (const ProfileFault fault = CheckSigningProfile(certificate);
             fault != ProfileFault::None) {
    result = Refused(SignerRefusal::Profile, fault);
  } else if (const SignerRefusal refusal = KeepChain(certificates, signer);
             refusal != SignerRefusal::None) {
    result = Refused(refusal);
  } else if (const SignerRefusal kept = KeepKey(key, algorithm, signer);
             kept != SignerRefusal::None) {
    result = Refused(kept);
  }
  ERR_clear_error();
  EVP_PKEY_free(key);
  if (result.refusal != SignerRefusal::None) {
    // KeepChain may already have stored its allocation when KeepKey fails, so the partly filled
    // signer is released.
    ReleaseClaimSigner(signer);
  } else {
    signer.algorithm = algorithm;
  }
  return result;
}

size_t ClaimSignatureBytes(const ClaimSigner &signer) {
  // Two numbers of 48 bytes for P-384, two of 32 for P-256; an Ed25519 signature is 64 bytes as
  // well. An unsigned layout relies on this matching what SignClaim returns.
  return signer.algorithm == kCoseEs384 ? 96 : 64;
}

size_t SignClaim(const ClaimSigner &signer, const uint8_t *toBeSigned,
                 size_t n, uint8_t *signature) {
  if (signer.key == nullptr) return 0;
  if (signer.algorithm == kCoseEdDsa) return SignEd25519(signer, toBeSigned, n, signature);
  sodium_mprotect_readonly(signer.key);
  // d2i_AutoPrivateKey advances the pointer it is given, so it gets a copy.
  const uint8_t *p = signer.key;
  EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, signer.keyBytes);
  // The parsed key holds its own copy, so the memory can close before signing starts.
  sodium_mprotect_noaccess(signer.key);
  if (key == nullptr) return 0;
  size_t length = 0;
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  // DER adds tags, lengths and sign bytes: up to 104 bytes for P-384 against 96 raw.
  uint8_t der[kMostClaimSignatureBytes + 16];
  size_t derLength = sizeof der;
  if (context != nullptr &&
      EVP_DigestSignInit(context, nullptr, AlgorithmDigest(signer.algorithm),
                         nullptr, key) == 1 &&
      EVP_DigestSign(context, der, &derLength, toBeSigned, n) == 1) {
    length = RawEcdsaSignature(der, derLength, ClaimSignatureBytes(signer) / 2, signature);
  }
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  OPENSSL_cleanse(der, sizeof der);
  // Errors left in this thread's queue could be mistaken for those of a later libcrypto call.
  ERR_clear_error();
  // A length of 0 covers each failure above, and ClaimSignature takes it as a failed signing.
  return length == ClaimSignatureBytes(signer) ? length : 0;
}

}  // namespace quarn
