// The subcommands. Each takes the arguments after its name and the logo to
// use without --logo, and returns the exit status; failures are thrown as
// ToolError.
#pragma once

#include <string>
#include <vector>

namespace quarnmark {

int RunEmbed(const std::vector<std::string> &arguments, const std::string &defaultLogo);
int RunVerify(const std::vector<std::string> &arguments, const std::string &defaultLogo);
int RunKeyId(const std::vector<std::string> &arguments, const std::string &defaultLogo);
int RunKeygen(const std::vector<std::string> &arguments, const std::string &defaultLogo);
int RunDemo(const std::vector<std::string> &arguments, const std::string &defaultLogo);

}  // namespace quarnmark
