/*
 * Judges whether a certificate may sign claims, using OpenSSL's parsed view of it. The tests run
 * in a fixed order and the first one that fails names the fault, so a certificate with several
 * defects reports just one. The extended key usage comes last, in a helper that walks the purpose
 * list. Whether the certificate chains to an anchor is not decided here.
 */
#include "seal/signing_profile.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>

namespace quarn {

namespace {

constexpr const char *kSigningPurposes[] = {
    "1.3.6.1.5.5.7.3.4",      // emailProtection
    "1.3.6.1.5.5.7.3.36",     // documentSigning
    "1.3.6.1.4.1.62558.2.1",  // C2PA claim signing
};
constexpr char kAnyPurpose[] = "2.5.29.37.0";

ProfileFault CheckPurposes(X509 *certificate) {
  // Null also covers an extension that does not parse or occurs twice. The result is ours to free.
  auto *usages = static_cast<EXTENDED_KEY_USAGE *>(
      X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr));
  if (usages == nullptr) return ProfileFault::NoSigningPurpose;
  bool signing = false;
  bool any = false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages); ++i) {
    char oid[80];
    // The final 1 forces dotted digits; without it OpenSSL may write a name, which would match
    // none of the strings above.
    if (OBJ_obj2txt(oid, sizeof oid, sk_ASN1_OBJECT_value(usages, i), 1) <= 0) {
      continue;
    }
    any = any || std::strcmp(oid, kAnyPurpose) == 0;
    for (const char *purpose : kSigningPurposes) {
      signing = signing || std::strcmp(oid, purpose) == 0;
    }
  }
  EXTENDED_KEY_USAGE_free(usages);
  // emailProtection beside anyExtendedKeyUsage sets both flags and is refused.
  return signing && !any ? ProfileFault::None : ProfileFault::NoSigningPurpose;
}

}  // namespace

const char *DescribeProfileFault(ProfileFault fault) {
  switch (fault) {
    case ProfileFault::None: return "";
    case ProfileFault::NotVersion3: return "not an X.509 v3 certificate";
    case ProfileFault::NotValidNow: return "not valid now";
    case ProfileFault::CertificateAuthority: return "a CA certificate, or no basic constraints";
    case ProfileFault::NoDigitalSignature: return "no digitalSignature key usage";
    case ProfileFault::NoAuthorityKeyId: return "no authority key identifier";
    case ProfileFault::NoSigningPurpose:
      return "no emailProtection, documentSigning or C2PA signing extended key usage";
  }
  return "outside the signing profile";
}

ProfileFault CheckSigningProfile(X509 *certificate) {
  if (X509_get_version(certificate) != X509_VERSION_3) return ProfileFault::NotVersion3;
  // The comparison returns 0 for a time it cannot read, so both tests include 0 to refuse it.
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) >= 0 ||
      X509_cmp_current_time(X509_get0_notAfter(certificate)) <= 0) {
    return ProfileFault::NotValidNow;
  }
  // Reading the flags also caches the extensions; a certificate whose
  // extensions do not parse is marked invalid.
  const uint32_t flags = X509_get_extension_flags(certificate);
  // Without basic constraints EXFLAG_CA is clear as well, so EXFLAG_BCONS needs its own test.
  if ((flags & EXFLAG_INVALID) != 0 || (flags & EXFLAG_BCONS) == 0 ||
      (flags & EXFLAG_CA) != 0) {
    return ProfileFault::CertificateAuthority;
  }
  // OpenSSL reports all usage bits set when the extension is absent, so its presence is tested
  // first.
  if ((flags & EXFLAG_KUSAGE) == 0 ||
      (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) == 0) {
    return ProfileFault::NoDigitalSignature;
  }
  if (X509_get0_authority_key_id(certificate) == nullptr) {
    return ProfileFault::NoAuthorityKeyId;
  }
  return CheckPurposes(certificate);
}

}  // namespace quarn
