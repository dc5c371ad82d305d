/*
 * Turns the arguments of a batch into one flat list of still names. GatherStills walks the
 * operands, hands folders to AddStillsUnder when recursing, then lets AddListed append the names
 * of the list file. Only files met inside folders are tested by their first bytes; named and
 * listed ones go in as given.
 */
#include "batch_inputs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "file_bytes.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

namespace fs = std::filesystem;

bool StartsAsStill(const fs::path &file) {
  unsigned char start[2] = {};
  size_t length = 0;
  std::string ignored;
  // Inside a folder, a file that cannot be read or holds fewer than two bytes is skipped without
  // an error.
  if (!TryReadFileInto(file.string(), start, sizeof start, length, ignored) || length < 2) {
    return false;
  }
  return (start[0] == 0xFF && start[1] == 0xD8) || (start[0] == 'B' && start[1] == 'M');
}

void AddStillsUnder(const std::string &folder, std::vector<std::string> &stills) {
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, error), end;
  for (; !error && walk != end; walk.increment(error)) {
    // Kept apart from error, so an entry whose kind cannot be told is skipped while the walk goes
    // on; a failed step of the walk itself ends the loop and throws below.
    std::error_code kindError;
    if (walk->is_regular_file(kindError) && StartsAsStill(walk->path())) {
      found.push_back(walk->path().string());
    }
  }
  if (error) throw UsageError(folder + ": " + error.message());
  // Directory order is unspecified, so sorting makes runs repeatable; only this folder's finds are
  // sorted, which leaves earlier operands in place.
  std::sort(found.begin(), found.end());
  stills.insert(stills.end(), found.begin(), found.end());
}

void AddListed(const BatchInputs &inputs, std::vector<std::string> &stills) {
  const std::vector<uint8_t> list = ReadFileBytes(inputs.filesFrom);
  const char end = inputs.nulSeparated ? '\0' : '\n';
  std::string name;
  for (uint8_t byte : list) {
    if (static_cast<char>(byte) != end) {
      name += static_cast<char>(byte);
      continue;
    }
    if (!name.empty()) stills.push_back(name);
    name.clear();
  }
  // The last name may lack its terminator.
  if (!name.empty()) stills.push_back(name);
}

}  // namespace

std::vector<std::string> GatherStills(const BatchInputs &inputs) {
  std::vector<std::string> stills;
  for (const std::string &operand : inputs.operands) {
    std::error_code error;
    if (inputs.recurse && operand != kStandardInput && fs::is_directory(operand, error)) {
      AddStillsUnder(operand, stills);
    } else {
      stills.push_back(operand);
    }
  }
  if (!inputs.filesFrom.empty()) AddListed(inputs, stills);
  const auto fromInput = std::count(inputs.operands.begin(), inputs.operands.end(),
                                    std::string(kStandardInput)) +
                         (inputs.filesFrom == kStandardInput ? 1 : 0);
  if (fromInput > 1) throw UsageError("standard input ('-') can be read only once");
  return stills;
}

}  // namespace quarnmark
