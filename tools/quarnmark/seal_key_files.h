// The tool's key files: NAME.key holds the 32-byte seed of an Ed25519
// signing key, NAME.pub its public key, each as one line of text:
//   quarn-seal-key <64 hex digits>
//   quarn-seal-pub <64 hex digits>
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "seal/seal_record.h"

namespace quarnmark {

using SealSeed = std::array<uint8_t, quarn::kSealSeedBytes>;
using SealPublicKey = std::array<uint8_t, quarn::kSealPublicKeyBytes>;

// Makes a fresh key and writes NAME.key (mode 0600) and NAME.pub. Refuses
// to replace an existing NAME.key; throws ToolError. Gives the public key.
SealPublicKey WriteKeyPair(const std::string &name);

// The key's fingerprint as a verdict gives it: 32 hex digits.
std::string KeyFingerprint(const SealPublicKey &key);

// The public key of a NAME.pub file, or of the NAME.key file it is made
// from; throws ToolError (status 2) for a file that is neither.
SealPublicKey ReadAnyKey(const std::string &path);

// The seed from a NAME.key file; throws ToolError (status 2) for a file
// that is not one, and for one that others than its owner may read or
// write, as ssh does. The caller wipes the seed after use.
SealSeed ReadSealSeed(const std::string &path);

// What verify --trust names: key files, folders of them, and root
// certificates (PEM, told from a key file by their content).
struct TrustFiles {
  std::vector<SealPublicKey> keys;
  std::string rootsPem;  // every certificate file given, end to end
};

// The public keys of each NAME.pub given and of every .pub file in each
// folder given, and the text of each PEM certificate file given; throws
// ToolError (status 2) for a file that is neither and for a folder without
// any .pub file.
TrustFiles ReadTrustFiles(const std::vector<std::string> &paths);

}  // namespace quarnmark
