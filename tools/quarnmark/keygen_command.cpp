// quarnmark keygen: makes a key for sealing stills.
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "seal_key_files.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

constexpr const char *kKeygenHelp =
    "usage: quarnmark keygen NAME\n"
    "\n"
    "Makes an Ed25519 key for sealing stills: NAME.key, the secret key (mode\n"
    "0600; keep it to yourself), and NAME.pub, its public key. Seal with\n"
    "'embed --seal-key NAME.key'; check with 'verify --trust NAME.pub'. An\n"
    "existing NAME.key is never replaced. Prints the key's fingerprint, as\n"
    "'verify' shows it for the stills it sealed.\n"
    "\n"
    "Exit status: 0 the key was made; 1 it could not be written; 2 a usage error.\n";

}  // namespace

int RunKeygen(const std::vector<std::string> &arguments, const std::string &) {
  if (AsksForHelp(arguments)) {
    std::fputs(kKeygenHelp, stdout);
    return kExitOk;
  }
  std::vector<std::string> operands;
  ArgumentReader reader(arguments);
  std::string option;
  if (reader.NextOption(option, operands)) throw UsageError("keygen: unknown option " + option);
  if (operands.size() != 1) throw UsageError("keygen needs one NAME");
  const SealPublicKey key = WriteKeyPair(operands[0]);
  std::printf("wrote %s.key (secret) and %s.pub\nkey %s\n", operands[0].c_str(),
              operands[0].c_str(), KeyFingerprint(key).c_str());
  return kExitOk;
}

}  // namespace quarnmark
