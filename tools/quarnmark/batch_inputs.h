// Which stills a batch checks: the files named, those listed in a file, and
// with recursion the stills found in folders, told by their content.
#pragma once

#include <string>
#include <vector>

namespace quarnmark {

struct BatchInputs {
  std::vector<std::string> operands;  // files, folders (with recurse), "-"
  std::string filesFrom;              // a file listing more ("-": standard input)
  bool nulSeparated = false;          // the list's names end in NUL, not newline
  bool recurse = false;
};

// The operands in order, each folder (with recurse) replaced by the stills
// under it in name order: regular files that start as a JPEG (FF D8) or a
// BMP ("BM") does, whatever their names. Then the names of filesFrom, empty
// ones skipped. A folder without recurse stays, and its check says why.
// Throws a usage error for a list or folder that cannot be read, and when
// standard input is asked for twice.
std::vector<std::string> GatherStills(const BatchInputs &inputs);

}  // namespace quarnmark
