// How a still's verdict and logo are shown: a line of text, a JSON object,
// a drawing for the terminal or a PNG.
#pragma once

#include <string>
#include <vector>

#include "still_check.h"

namespace quarnmark {

// "intact", "altered (REASON)", "not watermarked (REASON)" or
// "error: REASON".
std::string VerdictText(const StillReport &report);

// "FILE: intact", "FILE: altered (REASON)", "FILE: not watermarked (REASON)"
// or "FILE: error: REASON".
std::string VerdictLine(const StillReport &report);

// One JSON object on one line, keys file, format, verdict, reason and, when
// intact, logo.
std::string JsonLine(const StillReport &report);

// The 32 rows of the logo, top row first, '1' dark. ResultBits hold the
// bottom row first, so row r is bytes (31 - r) x 32 on.
std::vector<std::string> LogoRows(const StillReport &report);

// The logo in half-block characters, two logo rows per text line.
std::string DrawLogo(const StillReport &report);

// The logo as a 32 x 32 grayscale PNG, black where the mark is.
void WriteLogoPng(const std::string &path, const StillReport &report);

}  // namespace quarnmark
