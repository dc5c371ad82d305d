#include "report_output.h"

#include <cstdio>

#include "png_file.h"

namespace quarnmark {

namespace {

using quarn::kLogoSide;

bool Dark(const StillReport &report, int row, int column) {
  return report.logo[(kLogoSide - 1 - row) * kLogoSide + column] != 0;
}

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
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

const char *FormatName(StillFormat format) {
  switch (format) {
    case StillFormat::Jpeg: return "\"jpeg\"";
    case StillFormat::Bmp: return "\"bmp\"";
    case StillFormat::Unknown: break;
  }
  return "null";
}

const char *VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Intact: return "intact";
    case Verdict::Altered: return "altered";
    case Verdict::NotWatermarked: return "not-watermarked";
    case Verdict::Error: break;
  }
  return "error";
}

}  // namespace

std::string VerdictText(const StillReport &report) {
  switch (report.verdict) {
    case Verdict::Intact: return "intact";
    case Verdict::Altered: return "altered (" + report.reason + ")";
    case Verdict::NotWatermarked: return "not watermarked (" + report.reason + ")";
    case Verdict::Error: break;
  }
  return "error: " + report.reason;
}

std::string VerdictLine(const StillReport &report) {
  return report.file + ": " + VerdictText(report);
}

std::string JsonLine(const StillReport &report) {
  std::string out = "{\"file\": " + JsonString(report.file) +
                    ", \"format\": " + FormatName(report.format) +
                    ", \"verdict\": \"" + VerdictName(report.verdict) + "\"" +
                    ", \"reason\": " +
                    (report.verdict == Verdict::Intact ? "null" : JsonString(report.reason));
  if (report.verdict == Verdict::Intact) {
    out += ", \"logo\": [";
    std::vector<std::string> rows = LogoRows(report);
    for (size_t r = 0; r < rows.size(); ++r) {
      out += (r == 0 ? "\"" : ", \"") + rows[r] + "\"";
    }
    out += "]";
  }
  return out + "}";
}

std::vector<std::string> LogoRows(const StillReport &report) {
  std::vector<std::string> rows(kLogoSide, std::string(kLogoSide, '0'));
  for (int row = 0; row < kLogoSide; ++row) {
    for (int column = 0; column < kLogoSide; ++column) {
      if (Dark(report, row, column)) rows[row][column] = '1';
    }
  }
  return rows;
}

std::string DrawLogo(const StillReport &report) {
  // Index: upper pixel dark counts 2, lower pixel dark counts 1.
  static const char *const kCells[4] = {" ", "\u2584", "\u2580", "\u2588"};
  std::string out;
  for (int row = 0; row < kLogoSide; row += 2) {
    for (int column = 0; column < kLogoSide; ++column) {
      out += kCells[2 * Dark(report, row, column) + Dark(report, row + 1, column)];
    }
    out += '\n';
  }
  return out;
}

void WriteLogoPng(const std::string &path, const StillReport &report) {
  std::vector<uint8_t> gray(kLogoSide * kLogoSide);
  for (int row = 0; row < kLogoSide; ++row) {
    for (int column = 0; column < kLogoSide; ++column) {
      gray[row * kLogoSide + column] = Dark(report, row, column) ? 0 : 255;
    }
  }
  WriteGrayPng(path, kLogoSide, kLogoSide, gray);
}

}  // namespace quarnmark
