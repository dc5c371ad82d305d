// Walking a subcommand's arguments. Options and operands may mix; "--" ends
// the options, so a file named "-x" can still be given.
#pragma once

#include <string>
#include <vector>

namespace quarnmark {

class ArgumentReader {
 public:
  explicit ArgumentReader(std::vector<std::string> arguments)
      : arguments_(std::move(arguments)) {}

  bool Done() const { return next_ >= arguments_.size(); }

  // True when the next argument is an option; consumes a "--".
  bool AtOption();

  std::string Take() { return arguments_[next_++]; }

  // Moves the operands before the next option into operands and returns
  // true with that option in option; false once the arguments are used up.
  bool NextOption(std::string &option, std::vector<std::string> &operands);

  // The value following option; a usage error when there is none.
  std::string ValueOf(const std::string &option);

 private:
  std::vector<std::string> arguments_;
  size_t next_ = 0;
  bool optionsEnded_ = false;
};

// A whole decimal number in low..high; a usage error naming `what` else.
int ParseNumber(const std::string &text, int low, int high, const std::string &what);

// "WxH" with both sides positive.
void ParseSize(const std::string &text, int &width, int &height);

// True when any argument before a "--" asks for help.
bool AsksForHelp(const std::vector<std::string> &arguments);

}  // namespace quarnmark
