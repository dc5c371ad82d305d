// The C2PA reference SDK as the tests' oracle (tests/c2pa/sdk.mjs in Node),
// and chains made by Debian's openssl command (tests/c2pa/make-chain.sh).
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "support/test_support.h"

namespace quarn::testing {

// What the SDK says of the JPEG still at path, checked against the roots in
// the PEM file anchors: {"state": "Trusted" | "Valid" | "Invalid" | "error",
// "success": [codes], "failure": [codes], ...}.
nlohmann::json SdkReads(const std::string &path, const std::string &anchors);

// Whether the SDK's list ("success" or "failure") holds code.
bool SdkSays(const nlohmann::json &read, const char *list, const std::string &code);

// A chain that openssl made in a folder of its own, as PEM text.
struct MadeChain {
  TempDir dir;
  std::string root, chain, key;
  std::string RootPath() const { return dir.File("root.pem"); }
};

// KEY ed25519, es256, es384 or ps256; the variants are make-chain.sh's.
std::unique_ptr<MadeChain> MakeChain(const std::string &key, const std::string &variant);

// Has the SDK's Builder sign the JPEG still at path into signedPath with
// made's chain and key, by algorithm (ed25519, es256, es384 or ps256); the
// chain in the COSE protected header, or with unprotectedChain in the
// unprotected one.
void SdkSigns(const std::string &path, const std::string &signedPath, const MadeChain &made,
              const std::string &algorithm, bool unprotectedChain = false);

}  // namespace quarn::testing
