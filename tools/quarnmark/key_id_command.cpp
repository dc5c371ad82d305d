// quarnmark key-id: the fingerprint of a key, as verdicts name the signer.
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "seal/seal_keys.h"
#include "seal_key_files.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

constexpr const char *kKeyIdHelp =
    "usage: quarnmark key-id FILE...\n"
    "\n"
    "Prints 'FILE: FINGERPRINT' for each key file: a NAME.pub, or the NAME.key\n"
    "it belongs to. The fingerprint (32 hex digits) is the one 'verify' shows\n"
    "after 'seal valid, key' for a still sealed with that key.\n"
    "\n"
    "Exit status: 0 every file is a key; 2 a usage error, or a file that is not\n"
    "a key or cannot be read.\n";

}  // namespace

// Reading stops at the first file that throws, so the fingerprints of the files before it are
// already printed and those after it are never reached.
int RunKeyId(const std::vector<std::string> &arguments, const std::string &) {
  if (AsksForHelp(arguments)) {
    std::fputs(kKeyIdHelp, stdout);
    return kExitOk;
  }
  std::vector<std::string> files;
  ArgumentReader reader(arguments);
  std::string option;
  // NextOption collects the operands into files on its way, and since key-id has no options beyond
  // help, one it hands back is an error.
  if (reader.NextOption(option, files)) throw UsageError("key-id: unknown option " + option);
  if (files.empty()) throw UsageError("key-id needs a key FILE");
  // Checked after the arguments, so that a usage error is reported as such even where the library
  // cannot start.
  if (!quarn::SealLibraryReady()) throw ToolError("libsodium cannot start", kExitFailed);
  for (const std::string &file : files) {
    std::printf("%s: %s\n", file.c_str(), KeyFingerprint(ReadAnyKey(file)).c_str());
  }
  return kExitOk;
}

}  // namespace quarnmark
