// quarnmark run as a user runs it, from the shell, in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quarn::testing {

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

inline std::string Quoted(const std::string &argument) {
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string ReadText(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Quarnmark : public ::testing::Test {
 protected:
  // Runs the tool with the arguments; input, when given, is a file that
  // becomes its standard input; limits, when given, the shell's ulimit
  // options for the run ("-v 786432").
  RunResult Run(const std::vector<std::string> &arguments, const std::string &input = "",
                const std::string &limits = "") {
    std::string command = (limits.empty() ? "" : "ulimit " + limits + " && ") +
                          Quoted(QUARNMARK_PATH);
    for (const std::string &argument : arguments) command += " " + Quoted(argument);
    const std::string out = dir_.File("stdout"), err = dir_.File("stderr");
    command += " >" + Quoted(out) + " 2>" + Quoted(err);
    command += " <" + (input.empty() ? std::string("/dev/null") : Quoted(input));
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
  }

  std::string File(const std::string &name) const { return dir_.File(name); }

  // The stills as the demo leaves them: two originals and their altered
  // copies.
  std::string MakeDemoStills() {
    RunResult demo = Run({"demo", File("demo")});
    EXPECT_EQ(0, demo.status) << demo.out << demo.err;
    return File("demo");
  }

  // pipe.jpg, a FIFO, and socket.jpg, a bound local socket, in the folder:
  // files that a reader opening them plainly would wait on or fail at.
  void MakeFifoAndSocket() {
    ASSERT_EQ(0, mkfifo(File("pipe.jpg").c_str(), 0644));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = File("socket.jpg");
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address));
    close(fd);  // the socket file stays
  }

  TempDir dir_;
};

}  // namespace quarn::testing
