/*
 * Builds shell commands for the Node script and the chain script, runs them and hands back JSON or
 * PEM text. A command that fails is recorded through EXPECT, which does not stop the test, so
 * callers must be ready for empty or partial results.
 */
#include "support/reference_sdk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quarn::testing {

namespace {

// A file that cannot be opened gives an empty string, not an exception.
std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

nlohmann::json SdkReads(const std::string &path, const std::string &anchors) {
  const std::string command =
      "node " QUARN_C2PA_ORACLE "/sdk.mjs read '" + path + "' '" + anchors + "'";
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(nullptr, pipe) << command;
  if (pipe == nullptr) return nlohmann::json::object();
  std::string out;
  char piece[4096];
  while (std::fgets(piece, sizeof piece, pipe) != nullptr) out += piece;
  EXPECT_EQ(0, pclose(pipe)) << command;
  // With exceptions off, output that is not JSON parses to a discarded value, which is no object,
  // so SdkSays answers false for it.
  return nlohmann::json::parse(out, nullptr, false);
}

bool SdkSays(const nlohmann::json &read, const char *list, const std::string &code) {
  if (!read.is_object()) return false;
  // A list that the SDK left out counts as an empty one.
  for (const auto &entry : read.value(list, nlohmann::json::array())) {
    if (entry == code) return true;
  }
  return false;
}

std::unique_ptr<MadeChain> MakeChain(const std::string &key, const std::string &variant) {
  auto made = std::make_unique<MadeChain>();
  const std::string command = "bash " QUARN_C2PA_ORACLE "/make-chain.sh " + key + " " +
                              variant + " '" + made->dir.path().string() + "'";
  EXPECT_EQ(0, std::system(command.c_str())) << command;
  made->root = ReadText(made->dir.File("root.pem"));
  made->chain = ReadText(made->dir.File("chain.pem"));
  made->key = ReadText(made->dir.File("signer.key"));
  return made;
}

void SdkSigns(const std::string &path, const std::string &signedPath, const MadeChain &made,
              const std::string &algorithm, bool unprotectedChain) {
  // Signs with the files in made's folder, not with its strings chain and key, so changing those
  // strings has no effect here.
  const std::string command = "node " QUARN_C2PA_ORACLE "/sdk.mjs sign '" + path + "' '" +
                              signedPath + "' '" + made.dir.File("chain.pem") + "' '" +
                              made.dir.File("signer.key") + "' " + algorithm +
                              (unprotectedChain ? " unprotected" : "");
  EXPECT_EQ(0, std::system(command.c_str())) << command;
}

}  // namespace quarn::testing
