/*
 * Turns checked stills into a batch's results: running counts, a summary line, a CSV table and an
 * HTML page. CountReport sorts a report into the counts that SummaryLine words, and HtmlReport
 * runs both itself over the reports it is given. MapThumbnailPng makes the pictures that
 * HtmlReport takes by index, an empty one standing for no picture. Text goes through CsvField or
 * HtmlText, which first pass it through ValidUtf8 and then escape it for its format.
 */
#include "batch_report.h"

#include <sodium.h>

#include <algorithm>

#include "png_file.h"
#include "report_output.h"
#include "tamper_picture.h"
#include "utf8_text.h"

namespace quarnmark {

namespace {

// Each output pixel is the mean of the source pixels its area covers.
Picture ScaledDown(const Picture &picture, int maxSide) {
  const int side = std::max(picture.width, picture.height);
  if (side <= maxSide) return picture;
  Picture out;
  // The longer side becomes maxSide and the other follows in proportion: 1920x1080 with maxSide
  // 320 gives 320x180. The 64-bit product cannot overflow, and a very thin picture, such as
  // 4000x5, keeps one row instead of rounding down to none.
  out.width = std::max(1, static_cast<int>(int64_t{picture.width} * maxSide / side));
  out.height = std::max(1, static_cast<int>(int64_t{picture.height} * maxSide / side));
  out.bgr.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    // One row's bottom is the next row's top, so no source row is skipped or counted twice: 5 rows
    // reduced to 2 are split as 0-1 and 2-4. Columns are split in the same way below.
    const int top = static_cast<int>(int64_t{y} * picture.height / out.height);
    const int bottom = std::max(
        top + 1, static_cast<int>(int64_t{y + 1} * picture.height / out.height));
    for (int x = 0; x < out.width; ++x) {
      const int left = static_cast<int>(int64_t{x} * picture.width / out.width);
      const int right = std::max(
          left + 1, static_cast<int>(int64_t{x + 1} * picture.width / out.width));
      uint64_t sum[3] = {0, 0, 0};
      for (int sy = top; sy < bottom; ++sy) {
        const uint8_t *row =
            picture.bgr.data() + (static_cast<size_t>(sy) * picture.width + left) * 3;
        for (int sx = left; sx < right; ++sx, row += 3) {
          for (int c = 0; c < 3; ++c) sum[c] += row[c];
        }
      }
      const uint64_t area = static_cast<uint64_t>(bottom - top) * (right - left);
      uint8_t *pixel = out.bgr.data() + (static_cast<size_t>(y) * out.width + x) * 3;
      // Adding half the area rounds to the nearest value: a sum of 7 over 4 pixels gives 2, where
      // plain division would give 1.
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((sum[c] + area / 2) / area);
    }
  }
  return out;
}

// Only a still that is not intact has a reason to give.
std::string Reason(const StillReport &report) {
  return report.verdict.verdict == QUARN_VERDICT_INTACT ? std::string() : ReasonText(report);
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a "b",c becomes "a ""b"",c".
std::string CsvField(const std::string &text) {
  const std::string valid = ValidUtf8(text);
  if (valid.find_first_of(",\"\r\n") == std::string::npos) return valid;
  std::string out = "\"";
  for (char c : valid) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The double quote is escaped too, because the result also goes into the double-quoted alt
// attribute. Bytes of multi-byte characters match none of the cases and pass through unchanged.
std::string HtmlText(const std::string &text) {
  std::string out;
  for (char c : ValidUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Base64(const std::vector<uint8_t> &bytes) {
  // The encoded length includes a terminating zero, which sodium_bin2base64 needs room for: 3
  // bytes need 5 characters here, 4 of them text.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

// No script, no fetch: the page shows its rows in any browser, offline.
constexpr const char *kHtmlHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "img-src data:; style-src 'unsafe-inline'\">\n"
    "<title>quarnmark report</title>\n<style>\n"
    "body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border-bottom: 1px solid #ccc; padding: 4px 10px; text-align: left;"
    " vertical-align: top; }\n"
    "td.file { font-family: monospace; overflow-wrap: anywhere; min-width: 16em;"
    " max-width: 36em; }\n"
    ".intact { color: #17692a; } .altered { color: #b3120a; font-weight: bold; }\n"
    ".not-watermarked, .unverifiable { color: #8a5a00; } .error { color: #6b1f8a; }\n"
    "img { display: block; max-width: 320px; image-rendering: pixelated; }\n"
    "</style>\n</head>\n<body>\n";

}  // namespace

// Any verdict without a case of its own counts as an error, so the five verdict counts add up to
// checked. passed is counted separately, since an intact still need not be accepted.
void CountReport(const StillReport &report, BatchCounts &counts) {
  ++counts.checked;
  switch (report.verdict.verdict) {
    case QUARN_VERDICT_INTACT: ++counts.intact; break;
    case QUARN_VERDICT_ALTERED: ++counts.altered; break;
    case QUARN_VERDICT_NOT_WATERMARKED: ++counts.notWatermarked; break;
    case QUARN_VERDICT_UNVERIFIABLE: ++counts.unverifiable; break;
    default: ++counts.errors; break;
  }
  if (Accepted(report)) ++counts.passed;
}

// The error count is printed even when zero, so it closes the list and the parts before it can all
// end in a comma.
std::string SummaryLine(const BatchCounts &counts, bool sealRequired) {
  std::string line = std::to_string(counts.checked) + " checked: " +
                     std::to_string(counts.intact) + " intact, " +
                     std::to_string(counts.altered) + " altered, " +
                     std::to_string(counts.notWatermarked) + " not watermarked, ";
  if (counts.unverifiable > 0) line += std::to_string(counts.unverifiable) + " unverifiable, ";
  line += std::to_string(counts.errors) + (counts.errors == 1 ? " error" : " errors");
  if (sealRequired) line += "; " + std::to_string(counts.passed) + " passed";
  return line;
}

std::vector<uint8_t> MapThumbnailPng(const StillReport &report, int maxSide) {
  if (!report.mapped) return {};
  // The map is drawn at full size before scaling, so its marks are averaged together with the
  // picture.
  return EncodePicturePng(ScaledDown(MarkedMapPicture(report), maxSide));
}

// Rows end in CRLF, the header included. The verdict name and the true or false are written
// without quoting; the other fields go through CsvField.
std::string CsvTable(const std::vector<StillReport> &reports) {
  std::string out = "file,verdict,passed,reason,reasonName,seal,sealFingerprint\r\n";
  for (const StillReport &report : reports) {
    out += CsvField(report.file) + "," + VerdictName(report) + "," +
           (Accepted(report) ? "true" : "false") + "," + CsvField(Reason(report)) + "," +
           CsvField(report.verdict.reasonName) + "," + CsvField(SealState(report)) + "," +
           CsvField(report.verdict.sealFingerprint) + "\r\n";
  }
  return out;
}

std::string HtmlReport(const std::vector<StillReport> &reports,
                       const std::vector<std::vector<uint8_t>> &thumbnails,
                       bool sealRequired) {
  BatchCounts counts;
  // Counted afresh from the same reports, so the summary agrees with the rows below it.
  for (const StillReport &report : reports) CountReport(report, counts);
  std::string out = kHtmlHead;
  out += "<h1>quarnmark report</h1>\n<p id=\"summary\">" +
         HtmlText(SummaryLine(counts, sealRequired)) + "</p>\n";
  out += "<table>\n<thead><tr><th>#</th><th>File</th><th>Verdict</th><th>Reason</th>"
         "<th>Seal</th><th>Where altered</th></tr></thead>\n<tbody>\n";
  for (size_t i = 0; i < reports.size(); ++i) {
    const StillReport &report = reports[i];
    // Serves as the cell's text and also as its CSS class, so the colours apply only while the
    // names match the classes in kHtmlHead. "(not passed)" is added just for an intact still that
    // was not accepted, as the other verdicts already say so.
    const std::string verdict = VerdictName(report);
    out += "<tr class=\"still\"><td>" + std::to_string(i + 1) + "</td><td class=\"file\">" +
           HtmlText(report.file) + "</td><td class=\"" + verdict + "\">" + verdict +
           (Accepted(report) || report.verdict.verdict != QUARN_VERDICT_INTACT
                ? ""
                : " (not passed)") +
           "</td><td>" + HtmlText(Reason(report)) + "</td><td>" +
           HtmlText(SealText(report)) + "</td><td>";
    // thumbnails may be shorter than reports; a still without an entry gets an empty cell.
    if (i < thumbnails.size() && !thumbnails[i].empty()) {
      // The PNG is embedded as a data: address, the one image source the page's content security
      // policy allows.
      out += "<img alt=\"map of " + HtmlText(report.file) + "\" src=\"data:image/png;base64," +
             Base64(thumbnails[i]) + "\">";
    }
    out += "</td></tr>\n";
  }
  return out + "</tbody>\n</table>\n</body>\n</html>\n";
}

}  // namespace quarnmark
