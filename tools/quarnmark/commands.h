// The subcommands. Each takes the arguments after its name and returns the
// exit status; failures are thrown as ToolError.
#pragma once

#include <string>
#include <vector>

namespace quarnmark {

int RunEmbed(const std::vector<std::string> &arguments);
int RunVerify(const std::vector<std::string> &arguments);
int RunDemo(const std::vector<std::string> &arguments);

}  // namespace quarnmark
