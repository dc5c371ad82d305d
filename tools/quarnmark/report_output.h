// How a still's verdict and logo are shown: a line of text, a JSON object,
// a drawing for the terminal or a PNG.
#pragma once

#include <string>
#include <vector>

#include "still_check.h"

namespace quarnmark {

// The verdict's stable name: "intact", "altered", "not-watermarked",
// "unverifiable" or "error".
const char *VerdictName(const StillReport &report);

// The verdict's reason in words ("intact" for an intact still), or the
// system's own words for a file that cannot be read.
std::string ReasonText(const StillReport &report);

// "intact", "altered (REASON)", "not watermarked (REASON)",
// "unverifiable (REASON)" or "error: REASON".
std::string VerdictText(const StillReport &report);

// The seal's state in words: "absent", "valid", "untrusted", "malformed",
// "digest mismatch" or "bad signature".
std::string SealState(const StillReport &report);

// "seal valid, key FINGERPRINT, signed YYYY-MM-DD HH:MM:SS UTC", "seal
// absent", "seal malformed" and so on.
std::string SealText(const StillReport &report);

// The manifest's state in words: "absent", "trusted", "untrusted" or
// "invalid".
std::string ManifestState(const StillReport &report);

// "manifest trusted, signer NAME [CODE CODE ...]": the Content Credentials
// manifest's state, its signer when one was read and its status codes.
std::string ManifestText(const StillReport &report);

// "FILE: " followed by the verdict text and, when the still could be read:
// "; " and the seal text when it carries a seal, or when one is required
// and it carries no manifest; "; " and the manifest text when it carries a
// manifest.
std::string VerdictLine(const StillReport &report);

// The version of JsonLine's fields: raised when a field changes meaning or
// goes, not when one is added.
constexpr int kJsonSchema = 1;

// One JSON object on one line: schema (kJsonSchema), file (with each byte
// of a name that is not UTF-8 replaced by U+FFFD, and then fileHex, the
// name's bytes in hex), passed (Accepted: the verdict under the trust
// policy, which the exit status follows), format, verdict, reason, reasonName,
// tamper, logoMatches, the evidence, seal, sealFingerprint, sealSignedAt,
// manifest, manifestCodes (an array) and manifestSigner (null when none),
// when the votes decided any position, logo and unknown, and when the still
// was mapped, map (MapJson).
std::string JsonLine(const StillReport &report);

// The map as a JSON object: columns, rows, alteredCells, cells (one string
// a row of cells, top first: '#' altered, '.' checked and not, '-' nothing
// to check) and rectangles (pixels, with their cells and score).
std::string MapJson(const StillMap &map);

// The 32 rows of the logo, top row first: '1' dark, '0' light, '?' for a
// position no vote decided. The verdict holds the bottom row first, so row
// r is bytes (31 - r) x 32 on.
std::vector<std::string> LogoRows(const StillReport &report);

// The logo in half-block characters, two logo rows per text line; a cell
// with an undecided position is shaded.
std::string DrawLogo(const StillReport &report);

// The logo as a 32 x 32 grayscale PNG: black where the mark is, white
// around it, mid-gray where no vote decided.
void WriteLogoPng(const std::string &path, const StillReport &report);

}  // namespace quarnmark
