/*
 * Turns a finished StillReport into a line of text, a JSON object, a terminal drawing or a PNG.
 * The text and the JSON take their words from the same name functions, so a state reads alike in
 * both but for its hyphens. VerdictLine joins the verdict, seal and manifest texts; JsonLine
 * appends its fields in a fixed order and passes free text through JsonString. Whatever shows the
 * logo reads it through PixelAt, which alone knows how the verdict stores the rows.
 */
#include "report_output.h"

#include <cstdio>
#include <chrono>

#include "png_file.h"
#include "utf8_text.h"

namespace quarnmark {

namespace {

using quarn::kLogoSide;

// 0 light, 1 dark, QUARN_LOGO_UNKNOWN undecided.
unsigned char PixelAt(const StillReport &report, int row, int column) {
  // Flips the rows, as the verdict holds the bottom one first: with a side of 32, row 0 column 5
  // is byte 31 x 32 + 5 = 997.
  return report.verdict.logo[(kLogoSide - 1 - row) * kLogoSide + column];
}

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : ValidUtf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The names carry their own quotes, so that the fallback can be a bare JSON null.
const char *FormatName(int format) {
  switch (format) {
    case QUARN_FORMAT_JPEG: return "\"jpeg\"";
    case QUARN_FORMAT_BMP: return "\"bmp\"";
    default: break;
  }
  return "null";
}

// Unsigned, so that the shift gives an index from 0 to 15: byte 0xE9 becomes "e9".
std::string HexOf(const std::string &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Starts with a comma, so it can only follow a field already written to the same object.
std::string Field(const char *name, long long value) {
  return std::string(", \"") + name + "\": " + std::to_string(value);
}

// The stable names of the seal states, as the JSON gives them.
const char *SealName(int seal) {
  switch (seal) {
    case QUARN_SEAL_VALID: return "valid";
    case QUARN_SEAL_UNTRUSTED: return "untrusted";
    case QUARN_SEAL_MALFORMED: return "malformed";
    case QUARN_SEAL_DIGEST_MISMATCH: return "digest-mismatch";
    case QUARN_SEAL_BAD_SIGNATURE: return "bad-signature";
    default: break;
  }
  return "absent";
}

// The stable names of the manifest states, as the JSON gives them.
const char *ManifestName(int manifest) {
  switch (manifest) {
    case QUARN_MANIFEST_TRUSTED: return "trusted";
    case QUARN_MANIFEST_UNTRUSTED: return "untrusted";
    case QUARN_MANIFEST_INVALID: return "invalid";
    default: break;
  }
  return "absent";
}

// The verdict's space-separated status codes as a JSON array.
std::string CodesJson(const char *codes) {
  std::string out = "[";
  std::string code;
  // The loop also handles the terminator, which flushes the last code before the break. Empty
  // codes are dropped, so two spaces in a row add nothing and an empty string gives []. An out
  // longer than its opening bracket means that a comma is due.
  for (const char *c = codes;; ++c) {
    if (*c != ' ' && *c != '\0') {
      code += *c;
      continue;
    }
    if (!code.empty()) out += (out.size() > 1 ? ", " : "") + JsonString(code);
    code.clear();
    if (*c == '\0') break;
  }
  return out + "]";
}

}  // namespace

const char *VerdictName(const StillReport &report) {
  switch (report.verdict.verdict) {
    case QUARN_VERDICT_INTACT: return "intact";
    case QUARN_VERDICT_ALTERED: return "altered";
    case QUARN_VERDICT_NOT_WATERMARKED: return "not-watermarked";
    case QUARN_VERDICT_UNVERIFIABLE: return "unverifiable";
    default: break;
  }
  // QUARN_VERDICT_ERROR has no case of its own and ends here, with any value not listed.
  return "error";
}

std::string ReasonText(const StillReport &report) {
  // The system's words win whenever there are any; the verdict's own text is used only without
  // them.
  return report.systemReason.empty() ? report.verdict.reasonText : report.systemReason;
}

std::string SealState(const StillReport &report) {
  std::string state = SealName(report.verdict.seal);
  // Text output shows the JSON name with spaces for hyphens: "digest-mismatch" reads "digest
  // mismatch".
  for (char &c : state) c = c == '-' ? ' ' : c;
  return state;
}

std::string SealText(const StillReport &report) {
  const QuarnVerdict &v = report.verdict;
  std::string text = "seal " + SealState(report);
  // The fingerprint decides for the signing time too: without one, neither is shown.
  if (v.sealFingerprint[0] != '\0') {
    text += std::string(", key ") + v.sealFingerprint;
    // The calendar of the C++ library, the same on every system.
    using namespace std::chrono;
    const sys_seconds when{seconds{v.sealSignedAt}};
    // Rounding down, not toward zero, keeps the time of day from going negative before 1970: -1
    // second gives day -1 and 23:59:59, that is 1969-12-31 23:59:59.
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{when - day};
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02u %02lld:%02lld:%02lld UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    text += std::string(", signed ") + stamp;
  }
  return text;
}

std::string ManifestState(const StillReport &report) {
  return ManifestName(report.verdict.manifest);
}

std::string ManifestText(const StillReport &report) {
  const QuarnVerdict &v = report.verdict;
  std::string text = std::string("manifest ") + ManifestName(v.manifest);
  if (v.manifestSigner[0] != '\0') text += std::string(", signer ") + v.manifestSigner;
  if (v.manifestCodes[0] != '\0') text += std::string(" [") + v.manifestCodes + "]";
  return text;
}

std::string VerdictText(const StillReport &report) {
  const std::string reason = ReasonText(report);
  switch (report.verdict.verdict) {
    case QUARN_VERDICT_INTACT: return "intact";
    case QUARN_VERDICT_ALTERED: return "altered (" + reason + ")";
    case QUARN_VERDICT_NOT_WATERMARKED: return "not watermarked (" + reason + ")";
    case QUARN_VERDICT_UNVERIFIABLE: return "unverifiable (" + reason + ")";
    default: break;
  }
  return "error: " + reason;
}

std::string VerdictLine(const StillReport &report) {
  const QuarnVerdict &v = report.verdict;
  std::string line = report.file + ": " + VerdictText(report);
  // An error line ends here, without seal or manifest.
  if (v.verdict == QUARN_VERDICT_ERROR) return line;
  const bool manifest = v.manifest != QUARN_MANIFEST_ABSENT;
  // A missing seal is worth a mention only when one was required and no manifest is there: the
  // line then ends in "seal absent".
  if (v.seal != QUARN_SEAL_ABSENT || (report.sealRequired && !manifest)) {
    line += "; " + SealText(report);
  }
  if (manifest) line += "; " + ManifestText(report);
  return line;
}

std::string JsonLine(const StillReport &report) {
  const QuarnVerdict &v = report.verdict;
  const bool intact = v.verdict == QUARN_VERDICT_INTACT;
  std::string out = "{\"schema\": " + std::to_string(kJsonSchema) +
                    ", \"file\": " + JsonString(report.file);
  // JsonString replaces invalid bytes, so two different names could look the same in "file"; the
  // hex keeps them apart.
  if (!IsUtf8(report.file)) out += ", \"fileHex\": \"" + HexOf(report.file) + "\"";
  out += std::string(", \"passed\": ") + (Accepted(report) ? "true" : "false") +
         ", \"format\": " + FormatName(v.format) + ", \"verdict\": \"" +
         VerdictName(report) + "\"" +
         ", \"reason\": " + (intact ? "null" : JsonString(ReasonText(report))) +
         ", \"reasonName\": " + JsonString(v.reasonName) + Field("tamper", v.tamper) +
         ", \"logoMatches\": " + (v.logoMatches != 0 ? "true" : "false");
  out += Field("carriers", v.carriers) + Field("positionsVoted", v.positionsVoted) +
         Field("minVotes", v.minVotes) + Field("medianVotes", v.medianVotes) +
         Field("mismatchedPositions", v.mismatchedPositions);
  // These two fields are left out altogether for other formats. Within a JPEG, a negative rotation
  // or a quality of 0 is given as null.
  if (v.format == QUARN_FORMAT_JPEG) {
    out += ", \"rotation\": " + (v.rotation < 0 ? std::string("null") : std::to_string(v.rotation));
    out += ", \"quality\": " + (v.quality == 0 ? std::string("null") : std::to_string(v.quality));
  }
  out += std::string(", \"seal\": \"") + SealName(v.seal) + "\", \"sealFingerprint\": " +
         (v.sealFingerprint[0] == '\0' ? std::string("null") : JsonString(v.sealFingerprint)) +
         ", \"sealSignedAt\": " +
         (v.sealFingerprint[0] == '\0' ? std::string("null") : std::to_string(v.sealSignedAt));
  out += std::string(", \"manifest\": \"") + ManifestName(v.manifest) +
         "\", \"manifestCodes\": " + CodesJson(v.manifestCodes) + ", \"manifestSigner\": " +
         (v.manifestSigner[0] == '\0' ? std::string("null") : JsonString(v.manifestSigner));
  if (HasLogo(report)) {
    out += ", \"logo\": [";
    std::vector<std::string> rows = LogoRows(report);
    for (size_t r = 0; r < rows.size(); ++r) {
      out += (r == 0 ? "\"" : ", \"") + rows[r] + "\"";
    }
    // Lists the undecided positions as [row, column] pairs, counted from the top left like the
    // strings in "logo", since both go through PixelAt.
    out += "], \"unknown\": [";
    bool first = true;
    for (int row = 0; row < kLogoSide; ++row) {
      for (int column = 0; column < kLogoSide; ++column) {
        if (PixelAt(report, row, column) != QUARN_LOGO_UNKNOWN) continue;
        out += (first ? "[" : ", [") + std::to_string(row) + ", " + std::to_string(column) + "]";
        first = false;
      }
    }
    out += "]";
  }
  if (report.mapped) out += ", \"map\": " + MapJson(report.map);
  return out + "}";
}

// Also used by JsonLine as the value of "map", so it must stay a complete object on one line.
std::string MapJson(const StillMap &kept) {
  const quarn::TamperMap &map = kept.map;
  std::string out = "{\"columns\": " + std::to_string(map.columns) + Field("rows", map.rows) +
                    Field("alteredCells", quarn::CountAlteredCells(map)) +
                    ", \"savedAgain\": " + (map.savedAgain ? "true" : "false") +
                    ", \"cannotLocalise\": " + (map.cannotLocalise ? "true" : "false") +
                    ", \"cells\": [";
  for (int r = 0; r < map.rows; ++r) {
    std::string row;
    for (int c = 0; c < map.columns; ++c) {
      // Cells lie row by row with the top row first, so nothing is flipped as it is for the logo:
      // with 10 columns, row 2 column 3 is cell 23.
      const quarn::TamperCell &cell = map.cells[r * map.columns + c];
      // The altered test comes first, so '.' and '-' are told apart only among cells that are not
      // altered, by whether anything was checked.
      row += quarn::IsAlteredCell(cell) ? '#' : cell.checked > 0 ? '.' : '-';
    }
    out += (r == 0 ? "\"" : ", \"") + row + "\"";
  }
  out += "], \"rectangles\": [";
  for (size_t i = 0; i < kept.rects.size(); ++i) {
    const quarn::TamperRect &rect = kept.rects[i];
    char score[16];
    std::snprintf(score, sizeof score, "%.3f", rect.score);
    out += std::string(i == 0 ? "" : ", ") + "{\"x\": " + std::to_string(rect.x) +
           Field("y", rect.y) + Field("width", rect.width) + Field("height", rect.height) +
           Field("cells", rect.cells) + ", \"score\": " + score + "}";
  }
  return out + "]}";
}

std::vector<std::string> LogoRows(const StillReport &report) {
  // Indexed by the pixel value itself, so pixels must be 0, 1 or 2, and QUARN_LOGO_UNKNOWN must be
  // 2 to give '?'. The table in WriteLogoPng relies on the same values.
  static const char kCharacters[] = {'0', '1', '?'};
  std::vector<std::string> rows(kLogoSide, std::string(kLogoSide, '0'));
  for (int row = 0; row < kLogoSide; ++row) {
    for (int column = 0; column < kLogoSide; ++column) {
      rows[row][column] = kCharacters[PixelAt(report, row, column)];
    }
  }
  return rows;
}

std::string DrawLogo(const StillReport &report) {
  // Index: upper pixel dark counts 2, lower pixel dark counts 1.
  static const char *const kCells[4] = {" ", "\u2584", "\u2580", "\u2588"};
  std::string out;
  // Each text line takes two rows, so kLogoSide must be even: with an odd side, row + 1 would run
  // past the last row.
  for (int row = 0; row < kLogoSide; row += 2) {
    for (int column = 0; column < kLogoSide; ++column) {
      const unsigned char upper = PixelAt(report, row, column);
      const unsigned char lower = PixelAt(report, row + 1, column);
      if (upper == QUARN_LOGO_UNKNOWN || lower == QUARN_LOGO_UNKNOWN) {
        // Light shade when nothing in the cell is known to be dark.
        out += upper == 1 || lower == 1 ? "\u2592" : "\u2591";
      } else {
        // Both pixels are 0 or 1 here, as undecided ones were handled above. Upper dark and lower
        // light gives 2 x 1 + 0 = 2, the upper half block.
        out += kCells[2 * upper + lower];
      }
    }
    out += '\n';
  }
  return out;
}

void WriteLogoPng(const std::string &path, const StillReport &report) {
  // Light, dark and undecided, in the order of the pixel values.
  static const uint8_t kGray[] = {255, 0, 128};
  std::vector<uint8_t> gray(kLogoSide * kLogoSide);
  for (int row = 0; row < kLogoSide; ++row) {
    for (int column = 0; column < kLogoSide; ++column) {
      // Stored top row first and without padding, as WriteGrayPng expects.
      gray[row * kLogoSide + column] = kGray[PixelAt(report, row, column)];
    }
  }
  WriteGrayPng(path, kLogoSide, kLogoSide, gray);
}

}  // namespace quarnmark
