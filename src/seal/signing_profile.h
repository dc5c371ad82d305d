// The certificate profile that Content Credentials verifiers demand of a
// claim's signer: what a certificate must be for its signatures to count.
#pragma once

#include <openssl/x509.h>

namespace quarn {

enum class ProfileFault {
  None,
  NotVersion3,
  NotValidNow,         // before its notBefore or after its notAfter
  CertificateAuthority,// CA:TRUE, or no basic constraints at all
  NoDigitalSignature,  // key usage missing or without digitalSignature
  NoAuthorityKeyId,
  NoSigningPurpose,    // no EKU, anyExtendedKeyUsage, or none of the three
};

// "" for None; otherwise what is wrong, e.g. "no authority key identifier".
const char *DescribeProfileFault(ProfileFault fault);

// X.509 v3, valid now, CA:FALSE, key usage digitalSignature, an authority
// key identifier, and an extended key usage of emailProtection,
// documentSigning or the C2PA signing purpose, without anyExtendedKeyUsage.
ProfileFault CheckSigningProfile(X509 *certificate);

}  // namespace quarn
