/*
 * Turns the --matrix option's text into the enum that selects conversion constants.
 */
#include "yuy2_matrix.h"

#include "tool_error.h"

namespace quarnmark {

Yuy2Matrix ParseYuy2Matrix(const std::string &name) {
  // The match is exact and case-sensitive, so "BT601" reaches the throw.
  if (name == "bt601") return Yuy2Matrix::Bt601;
  if (name == "bt709") return Yuy2Matrix::Bt709;
  throw UsageError("--matrix must be bt601 or bt709, not '" + name + "'");
}

}  // namespace quarnmark
