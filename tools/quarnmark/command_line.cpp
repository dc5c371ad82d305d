/*
 * Walks a subcommand's arguments with one forward cursor and turns option text into checked
 * numbers. NextOption is built on AtOption and Take; ValueOf takes the argument right behind the
 * option just returned, so a caller must ask for it before calling NextOption again. Bad text ends
 * in a UsageError.
 */
#include "command_line.h"

#include <charconv>

#include "tool_error.h"

namespace quarnmark {

bool ArgumentReader::AtOption() {
  if (optionsEnded_ || Done()) return false;
  const std::string &next = arguments_[next_];
  if (next == "--") {
    optionsEnded_ = true;
    ++next_;
    return false;
  }
  // A lone "-" has size 1 and so counts as an operand.
  return next.size() > 1 && next[0] == '-';
}

bool ArgumentReader::NextOption(std::string &option, std::vector<std::string> &operands) {
  while (!Done()) {
    if (AtOption()) {
      option = Take();
      return true;
    }
    if (!Done()) operands.push_back(Take());  // AtOption may have taken a "--"
  }
  return false;
}

std::string ArgumentReader::ValueOf(const std::string &option) {
  if (Done()) throw UsageError(option + " needs a value");
  // Taken without a look at its first character: "--quality -5" hands "-5" on as the value.
  return Take();
}

int ParseNumber(const std::string &text, int low, int high, const std::string &what) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that doesn't fit, so "75x" yields 75 with end short of
  // the text's end and is refused.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
      value < low || value > high) {
    throw UsageError(what + " must be a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not '" + text + "'");
  }
  return value;
}

void ParseSize(const std::string &text, int &width, int &height) {
  // Split at the first x: "640x480x2" leaves "480x2" as the height, which ParseNumber refuses.
  size_t x = text.find('x');
  if (x == std::string::npos) {
    throw UsageError("--size must be WIDTHxHEIGHT, not '" + text + "'");
  }
  constexpr int kLargestSide = 1 << 30;
  width = ParseNumber(text.substr(0, x), 1, kLargestSide, "the width in --size");
  height = ParseNumber(text.substr(x + 1), 1, kLargestSide, "the height in --size");
}

bool AsksForHelp(const std::vector<std::string> &arguments) {
  for (const std::string &argument : arguments) {
    if (argument == "--") return false;
    if (argument == "--help" || argument == "-h") return true;
  }
  return false;
}

}  // namespace quarnmark
