// The tool's Content Credentials signer: a local root and a signing
// certificate under it, in the profile C2PA verifiers demand, as PEM files
//   NAME.signer.key  the signer's Ed25519 private key (mode 0600)
//   NAME.chain.pem   the signer's certificate, what goes into each still
//   NAME.root.pem    the root, for verifiers to trust
// The root's own key signs the signer's certificate and is then dropped: a
// new signer takes a new keygen, or a site's own authority.
#pragma once

#include <string>

#include "module/seal_key_store.h"

namespace quarnmark {

// Makes the three files, never replacing an existing NAME.signer.key;
// throws ToolError. On a failure no file of the three is left.
void WriteSignerFiles(const std::string &name);

// The files a signer is set from: NAME.chain.pem and NAME.signer.key.
struct SignerNames {
  std::string chain, key;
};
SignerNames SignerFileNames(const std::string &name);

// NAME.root.pem, the root to trust.
std::string RootFileName(const std::string &name);

// Sets signer from NAME.chain.pem and NAME.signer.key, the key's text wiped
// after use; throws ToolError (status 2) for files that cannot be read or
// a signer the engine refuses.
void UseSignerFiles(quarn::ClaimSigner &signer, const std::string &name);

}  // namespace quarnmark
