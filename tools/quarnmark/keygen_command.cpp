// quarnmark keygen: makes a key for sealing stills and a signer of Content
// Credentials.
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "seal_key_files.h"
#include "signer_files.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

constexpr const char *kKeygenHelp =
    "usage: quarnmark keygen NAME\n"
    "\n"
    "Makes an Ed25519 key for sealing stills: NAME.key, the secret key (mode\n"
    "0600; keep it to yourself), and NAME.pub, its public key. Seal with\n"
    "'embed --seal-key NAME.key'; check with 'verify --trust NAME.pub'.\n"
    "Prints the key's fingerprint, as 'verify' shows it for the stills it\n"
    "sealed.\n"
    "\n"
    "Makes a signer of Content Credentials as well: a local root and a\n"
    "signing certificate under it, in the profile C2PA verifiers demand.\n"
    "NAME.signer.key is the signer's private key (mode 0600), NAME.chain.pem\n"
    "its certificate, NAME.root.pem the root that a verifier is given to\n"
    "trust. The root's key is not kept. An existing NAME.key or\n"
    "NAME.signer.key is never replaced.\n"
    "\n"
    "Exit status: 0 the key was made; 1 it could not be written; 2 a usage error.\n";

}  // namespace

// Makes the seal pair first and the signer second, and prints only once both are written, so the
// output never names files that the handler below has removed.
int RunKeygen(const std::vector<std::string> &arguments, const std::string &) {
  if (AsksForHelp(arguments)) {
    std::fputs(kKeygenHelp, stdout);
    return kExitOk;
  }
  std::vector<std::string> operands;
  ArgumentReader reader(arguments);
  std::string option;
  if (reader.NextOption(option, operands)) throw UsageError("keygen: unknown option " + option);
  // NAME is a prefix to which each suffix is appended: "cam" gives cam.key, cam.pub and
  // cam.signer.key.
  if (operands.size() != 1) throw UsageError("keygen needs one NAME");
  const std::string &name = operands[0];
  // Stays outside the try: if this throws because NAME.key already exists, the clean-up below must
  // not run, or it would delete the user's earlier key.
  const SealPublicKey key = WriteKeyPair(name);
  try {
    WriteSignerFiles(name);
  } catch (const ToolError &) {
    // Reached only after WriteKeyPair has returned, so both files removed here were made by this
    // run. The error is then thrown on, which keeps its message and exit status.
    std::remove((name + ".key").c_str());  // all of keygen's files or none
    std::remove((name + ".pub").c_str());
    throw;
  }
  std::printf("wrote %s.key (secret) and %s.pub\nkey %s\n", name.c_str(), name.c_str(),
              KeyFingerprint(key).c_str());
  std::printf("wrote %s.signer.key (secret), %s.chain.pem and %s.root.pem (to trust)\n",
              name.c_str(), name.c_str(), name.c_str());
  return kExitOk;
}

}  // namespace quarnmark
