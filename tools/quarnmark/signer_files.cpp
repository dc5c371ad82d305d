/*
 * Makes a local signing identity with libcrypto and loads one into the engine's ClaimSigner.
 * WriteSignerFiles creates a self-signed root, then a signer certificate issued by it, and writes
 * the signer's key, its chain and the root as three PEM files. The root's private key is never
 * written and goes when the function returns, so no further signer can be issued under that root.
 * UseSignerFiles reads back just the chain and the key, under the names SignerFileNames gives to
 * both sides.
 */
#include "signer_files.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "file_bytes.h"
#include "platform/program_platform.h"
#include "seal/claim_signer.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

// Far more than a key or a chain of a few certificates takes.
constexpr size_t kMostPemBytes = 64 * 1024;
constexpr long kDay = 24L * 60 * 60;
// Counting 366 days a year covers leap years. The span in seconds, 3660 x 86400 = 316224000, still
// fits a 32-bit long, which X509_gmtime_adj takes.
constexpr long kRootDays = 10 * 366;
constexpr long kSignerDays = 2 * 366;

// With these deleters, a throw from Fail partway through releases the keys and certificates made
// so far.
struct KeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509 *certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Since it never returns, callers use their results after it without another check.
[[noreturn]] void Fail(const std::string &what) {
  throw ToolError("keygen: " + what + " failed in libcrypto", kExitFailed);
}

Key NewKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) Fail("making an Ed25519 key");
  return key;
}

// Adds one extension from its text form. The context is what "hash" and "keyid:always" are worked
// out from: the first needs the certificate's public key already set, the second the issuer's own
// subject key identifier already added.
void AddExtension(X509 *certificate, X509 *issuer, int nid, const char *value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  const bool added = extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not it was added; freeing null
  // does nothing.
  X509_EXTENSION_free(extension);
  if (!added) Fail(std::string("adding ") + OBJ_nid2sn(nid));
}

// A v3 certificate for subject's key, with a random serial, valid from now
// for days; issuer null makes it self-signed.
Certificate NewCertificate(EVP_PKEY *subjectKey, const char *commonName, long days,
                           X509 *issuer) {
  Certificate certificate(X509_new());
  X509 *c = certificate.get();
  if (c == nullptr || X509_set_version(c, X509_VERSION_3) != 1) Fail("starting a certificate");
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) Fail("drawing a serial number");
  serial[0] &= 0x7F;  // a positive serial
  BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
  // X509_get_serialNumber gives the certificate's own field, so the number is written in place.
  const bool numbered = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c));
  BN_free(number);
  // This is the certificate's own name, filled in place by the calls below. A self-signed
  // certificate copies it as its issuer, so both entries must be added before
  // X509_set_issuer_name.
  X509_NAME *name = X509_get_subject_name(c);
  // Validity begins a minute in the past, so that a checker whose clock runs slightly behind
  // accepts a fresh certificate.
  if (!numbered || X509_gmtime_adj(X509_getm_notBefore(c), -60) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(c), days * kDay) == nullptr ||
      X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char *>("QuarnWatermark"), -1,
                                 -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name) != 1 ||
      X509_set_pubkey(c, subjectKey) != 1) {
    Fail("filling a certificate");
  }
  return certificate;
}

// Writes object as PEM to a new file at path, straight from libcrypto's
// secure memory, which it wipes when freed: no copy of a key is left in
// freed memory.
void WritePem(const std::string &path, int (*write)(BIO *, void *), void *object,
              bool ownerOnly) {
  BIO *bio = BIO_new(BIO_s_secmem());
  if (bio == nullptr || write(bio, object) != 1) {
    BIO_free(bio);
    Fail("writing PEM");
  }
  char *text = nullptr;
  // The text still belongs to the BIO, so the file must be written before BIO_free.
  const long n = BIO_get_mem_data(bio, &text);
  std::string error;
  const bool written = quarn::PlatformWriteNewFile(path, text, size_t(n), ownerOnly, error);
  BIO_free(bio);
  if (!written) throw ToolError(path + ": " + error, kExitFailed);
}

// This and WritePrivateKey fit WritePem's untyped callback. The compiler cannot check the pairing,
// so the object passed must be of the type the function casts to.
int WriteCertificate(BIO *bio, void *certificate) {
  return PEM_write_bio_X509(bio, static_cast<X509 *>(certificate));
}
int WritePrivateKey(BIO *bio, void *key) {
  // No cipher is given, so the key is stored without a passphrase; WriteSignerFiles therefore asks
  // for an owner-only file.
  return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY *>(key), nullptr, nullptr, 0,
                                  nullptr, nullptr);
}

}  // namespace

SignerNames SignerFileNames(const std::string &name) {
  return {name + ".chain.pem", name + ".signer.key"};
}

// WriteSignerFiles spells out the same ending itself, so the two must change together.
std::string RootFileName(const std::string &name) { return name + ".root.pem"; }

void UseSignerFiles(quarn::ClaimSigner &signer, const std::string &name) {
  const SignerNames files = SignerFileNames(name);
  const std::vector<uint8_t> chain = ReadFileBytes(files.chain, kMostPemBytes);
  // The key's text lives only here, wiped whatever happens.
  struct KeyText {
    // One byte more than the read limit and zero-filled, so the text ends in a null even when the
    // file fills the limit.
    char text[kMostPemBytes + 1] = {};
    ~KeyText() { OPENSSL_cleanse(text, sizeof text); }
  } key;
  size_t length = 0;
  std::string reason;
  if (!TryReadFileInto(files.key, key.text, kMostPemBytes, length, reason)) {
    throw UsageError(files.key + ": " + reason);
  }
  // The bytes read carry no terminator, which the string adds for c_str.
  const std::string chainText(chain.begin(), chain.end());
  if (quarn::SetClaimSigner(signer, chainText.c_str(), key.text).refusal !=
      quarn::SignerRefusal::None) {
    throw UsageError(files.key + ": the engine refuses this signer and its chain");
  }
}

void WriteSignerFiles(const std::string &name) {
  const Key rootKey = NewKey();
  const Certificate root = NewCertificate(rootKey.get(), "QuarnWatermark local root", kRootDays, nullptr);
  AddExtension(root.get(), root.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(root.get(), root.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must be there before the signer's certificate is made, whose authority key identifier is taken
  // from it.
  AddExtension(root.get(), root.get(), NID_subject_key_identifier, "hash");
  // Signing comes after the last extension, because the signature covers them all. Ed25519 takes
  // no separate digest, hence the null, and success is the signature's length, not 1.
  if (X509_sign(root.get(), rootKey.get(), nullptr) <= 0) Fail("signing the root");

  // The profile: CA:FALSE, digitalSignature, an authority key identifier
  // and the emailProtection purpose.
  const Key signerKey = NewKey();
  const Certificate signer = NewCertificate(signerKey.get(), "QuarnWatermark signer", kSignerDays, root.get());
  AddExtension(signer.get(), root.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(signer.get(), root.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(signer.get(), root.get(), NID_ext_key_usage, "emailProtection");
  AddExtension(signer.get(), root.get(), NID_subject_key_identifier, "hash");
  AddExtension(signer.get(), root.get(), NID_authority_key_identifier, "keyid:always");
  // The root's key signs here, not the signer's own, which is what makes the chain.
  if (X509_sign(signer.get(), rootKey.get(), nullptr) <= 0) Fail("signing the signer's certificate");

  const SignerNames names = SignerFileNames(name);
  // Written outside the try: if this fails because the file exists, the cleanup below must not
  // remove that older key.
  WritePem(names.key, WritePrivateKey, signerKey.get(), true);
  // Tells a chain file made here from one that was already there and made the write fail; only the
  // former may be removed.
  bool chainWritten = false;
  try {
    WritePem(names.chain, WriteCertificate, signer.get(), false);
    chainWritten = true;
    WritePem(name + ".root.pem", WriteCertificate, root.get(), false);
  } catch (const ToolError &) {
    // No key without its chain and root; a file that was there stays.
    std::remove(names.key.c_str());
    if (chainWritten) std::remove(names.chain.c_str());
    throw;
  }
}

}  // namespace quarnmark
