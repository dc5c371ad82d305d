// File names are bytes; JSON, CSV and HTML are UTF-8 text. A name that is
// not valid UTF-8 is shown with each byte that breaks it replaced.
#pragma once

#include <string>

namespace quarnmark {

// Whether text is well-formed UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsUtf8(const std::string &text);

// text with every byte that is not part of a well-formed sequence replaced
// by U+FFFD.
std::string ValidUtf8(const std::string &text);

}  // namespace quarnmark
