#include "seal_key_files.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "file_bytes.h"
#include "platform/program_platform.h"
#include "seal/seal_keys.h"
#include "seal/seal_signature.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

constexpr const char *kSeedTag = "quarn-seal-key ";
constexpr const char *kPublicTag = "quarn-seal-pub ";
constexpr size_t kTagBytes = 15;
constexpr size_t kHexDigits = 64;
// The tag, the digits and a newline.
constexpr size_t kKeyLineBytes = kTagBytes + kHexDigits + 1;
// What tells a root certificate file from a key file, and the most of it
// read: far more than the anchors the engine keeps.
constexpr const char *kCertificateBegin = "-----BEGIN CERTIFICATE-----";
constexpr size_t kMostRootsBytes = size_t{1} << 20;

// Key text lives only in buffers like this one, wiped when it dies, so that
// no copy of a seed is left behind in freed memory.
struct KeyLine {
  // One byte more than the 80 of a full line: room for the terminator when writing, and for
  // noticing a longer file when reading.
  char text[kKeyLineBytes + 1] = {};
  size_t length = 0;
  ~KeyLine() { sodium_memzero(text, sizeof text); }
};

void FormatKeyLine(const char *tag, const uint8_t *key, KeyLine &line) {
  std::memcpy(line.text, tag, kTagBytes);
  // Also writes a terminating zero, right where the newline belongs, so the newline has to be
  // stored afterwards.
  sodium_bin2hex(line.text + kTagBytes, kHexDigits + 1, key, kHexDigits / 2);
  line.text[kKeyLineBytes - 1] = '\n';
  line.length = kKeyLineBytes;
}

SealPublicKey PublicKeyOf(const SealSeed &seed) {
  SealPublicKey publicKey{};
  uint8_t secretKey[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(publicKey.data(), secretKey, seed.data());
  sodium_memzero(secretKey, sizeof secretKey);
  return publicKey;
}

// Writes a new file only: an existing one is never replaced.
void WriteNewFile(const std::string &path, const KeyLine &line, bool ownerOnly) {
  std::string error;
  if (!quarn::PlatformWriteNewFile(path, line.text, line.length, ownerOnly, error)) {
    throw ToolError(path + ": " + error, kExitFailed);
  }
}

// The N bytes of a key file with the given tag.
template <size_t N>
std::array<uint8_t, N> ReadKeyFile(const std::string &path, const char *tag,
                                   const char *what) {
  KeyLine line;
  std::string error;
  if (!TryReadFileInto(path, line.text, sizeof line.text, line.length, error)) {
    throw UsageError(path + ": " + error);
  }
  std::array<uint8_t, N> key{};
  size_t keyBytes = 0;
  const bool decoded =
      (line.length == kKeyLineBytes - 1 ||
       (line.length == kKeyLineBytes && line.text[kKeyLineBytes - 1] == '\n')) &&
      std::memcmp(line.text, tag, kTagBytes) == 0 &&
      sodium_hex2bin(key.data(), N, line.text + kTagBytes, kHexDigits, nullptr, &keyBytes,
                     nullptr) == 0 &&
      keyBytes == N;
  if (!decoded) {
    sodium_memzero(key.data(), key.size());
    throw UsageError(path + ": not a " + what + " ('" + tag + "' and 64 hex digits)");
  }
  return key;
}

}  // namespace

SealPublicKey WriteKeyPair(const std::string &name) {
  if (!quarn::SealLibraryReady()) throw ToolError("libsodium cannot start", kExitFailed);
  KeyLine seedLine, publicLine;
  SealPublicKey publicKey{};
  {
    SealSeed seed;
    randombytes_buf(seed.data(), seed.size());
    publicKey = PublicKeyOf(seed);
    FormatKeyLine(kSeedTag, seed.data(), seedLine);
    FormatKeyLine(kPublicTag, publicKey.data(), publicLine);
    sodium_memzero(seed.data(), seed.size());
  }
  WriteNewFile(name + ".key", seedLine, true);
  try {
    WriteNewFile(name + ".pub", publicLine, false);
  } catch (const ToolError &) {
    std::remove((name + ".key").c_str());  // no key without its public half
    throw;
  }
  return publicKey;
}

std::string KeyFingerprint(const SealPublicKey &key) {
  char fingerprint[quarn::kSealFingerprintChars + 1];
  quarn::SealFingerprint(key.data(), fingerprint);
  return fingerprint;
}

SealPublicKey ReadAnyKey(const std::string &path) {
  KeyLine line;
  std::string error;
  if (!TryReadFileInto(path, line.text, sizeof line.text, line.length, error)) {
    throw UsageError(path + ": " + error);
  }
  if (line.length >= kTagBytes && std::memcmp(line.text, kSeedTag, kTagBytes) == 0) {
    SealSeed seed = ReadSealSeed(path);
    const SealPublicKey key = PublicKeyOf(seed);
    sodium_memzero(seed.data(), seed.size());
    return key;
  }
  return ReadKeyFile<quarn::kSealPublicKeyBytes>(path, kPublicTag, "public key file");
}

SealSeed ReadSealSeed(const std::string &path) {
  SealSeed seed = ReadKeyFile<quarn::kSealSeedBytes>(path, kSeedTag, "seal key file");
  // As ssh does: a secret that others could have read is no longer one.
  unsigned mode = 0;
  if (quarn::PlatformOpenToOthers(path, mode)) {
    sodium_memzero(seed.data(), seed.size());
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    throw UsageError(path + ": permissions " + octal +
                     " are too open: a secret key file must be readable by its owner "
                     "only (chmod 600 " + path + ")");
  }
  return seed;
}

TrustFiles ReadTrustFiles(const std::vector<std::string> &paths) {
  TrustFiles trust;
  std::vector<SealPublicKey> &keys = trust.keys;
  for (const std::string &path : paths) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
      const std::vector<uint8_t> text = ReadFileBytes(path, kMostRootsBytes);
      const std::string pem(text.begin(), text.end());
      if (pem.find(kCertificateBegin) != std::string::npos) {
        trust.rootsPem += pem + "\n";
      } else {
        keys.push_back(ReadKeyFile<quarn::kSealPublicKeyBytes>(path, kPublicTag, "public key file"));
      }
      continue;
    }
    // In name order, so that a folder always gives the same list.
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
      if (entry.path().extension() == ".pub") files.push_back(entry.path().string());
    }
    if (error) throw UsageError(path + ": " + error.message());
    if (files.empty()) throw UsageError(path + ": a folder without .pub files");
    std::sort(files.begin(), files.end());
    for (const std::string &file : files) {
      keys.push_back(ReadKeyFile<quarn::kSealPublicKeyBytes>(file, kPublicTag, "public key file"));
    }
  }
  if (keys.size() > size_t(quarn::kMaxTrustedKeys)) {
    throw UsageError("--trust gives more than " + std::to_string(quarn::kMaxTrustedKeys) + " keys");
  }
  return trust;
}

}  // namespace quarnmark
