// quarnmark: saves frames as watermarked stills and checks stills from the
// shell, on the same engine that the library exports.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "cpu/cpu_features.h"
#include "notice_capture.h"
#include "platform/platform.h"
#include "tool_error.h"
#include "tool_logo.h"

namespace {

constexpr const char *kHelp =
    "usage: quarnmark embed [OPTIONS] INPUT OUTPUT   save a watermarked still\n"
    "       quarnmark verify [OPTIONS] FILE...       check stills\n"
    "       quarnmark keygen NAME                    make a seal key and a signer\n"
    "       quarnmark key-id FILE...                 a key's fingerprint\n"
    "       quarnmark demo [DIR]                     the whole job on a frame of its own\n"
    "       quarnmark --version\n"
    "\n"
    "'quarnmark help COMMAND' tells more.\n";

int Dispatch(const std::string &command, const std::vector<std::string> &arguments,
             const std::string &defaultLogo) {
  // "help COMMAND" is "COMMAND --help".
  if (command == "help" && arguments.size() == 1 && arguments[0] != "help") {
    return Dispatch(arguments[0], {"--help"}, defaultLogo);
  }
  if (command == "help" && arguments.empty()) {
    std::fputs(kHelp, stdout);
    return quarnmark::kExitOk;
  }
  if (command == "embed") return quarnmark::RunEmbed(arguments, defaultLogo);
  if (command == "verify") return quarnmark::RunVerify(arguments, defaultLogo);
  if (command == "key-id") return quarnmark::RunKeyId(arguments, defaultLogo);
  if (command == "keygen") return quarnmark::RunKeygen(arguments, defaultLogo);
  if (command == "demo") return quarnmark::RunDemo(arguments, defaultLogo);
  if (command == "--help" || command == "-h") {
    std::fputs(kHelp, stdout);
    return quarnmark::kExitOk;
  }
  if (command == "--version") {
    std::puts("quarnmark " QUARN_VERSION);
    return quarnmark::kExitOk;
  }
  throw quarnmark::UsageError("unknown command '" + command +
                              "' (try 'quarnmark --help')");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs(kHelp, stderr);
    return quarnmark::kExitUsage;
  }
  quarn::ChooseCpuLevel();
  // Codec notices go to standard error on every platform: the library's
  // own way on Windows, a modal box, would hold a shell command until
  // someone dismissed it.
  quarn::PlatformSetNoticeHandler(quarnmark::ShowToolNotice, nullptr);
  try {
    return Dispatch(argv[1], std::vector<std::string>(argv + 2, argv + argc),
                    quarnmark::DefaultLogoPath(argv[0]));
  } catch (const quarnmark::ToolError &error) {
    std::fprintf(stderr, "quarnmark: %s\n", error.what());
    return error.status;
  } catch (const std::bad_alloc &) {
    std::fputs("quarnmark: out of memory\n", stderr);
    return quarnmark::kExitFailed;
  }
}
