/*
 * Shows a still's tamper map as a marked picture, as a character drawing or as lines of text. The
 * pictures go through MarkMapRow, which marks a single row, so a whole decoded picture and a JPEG
 * streamed row by row get the same marks. WriteMapPng picks between the two by the still's first
 * bytes. Both ways compare the picture's size with the map's before marking, because MarkMapRow
 * indexes cells and pixels without checks of its own.
 */
#include "tamper_picture.h"

#include <algorithm>
#include <cstdio>

#include "file_bytes.h"
#include "picture_input.h"
#include "picture_rows.h"
#include "png_file.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

void Paint(uint8_t *row, int x) {
  uint8_t *pixel = row + static_cast<size_t>(x) * 3;
  pixel[0] = 0;
  pixel[1] = 255;
  pixel[2] = 255;
}

// Row y of a picture the map's size, width pixels of B, G, R: its altered
// cells tinted red, then the parts of the outlines that cross it in yellow.
void MarkMapRow(uint8_t *row, int y, int width, const quarn::TamperMap &map,
                const std::vector<quarn::TamperRect> &rects) {
  // Cells are stored row by row. With cells 8 pixels a side, y = 17 falls in cell row 2, so its
  // cells start at 2 * columns.
  const quarn::TamperCell *cells = map.cells + (y / quarn::kTamperCellSide) * map.columns;
  for (int x = 0; x < width; ++x) {
    if (!quarn::IsAlteredCell(cells[x / quarn::kTamperCellSide])) continue;
    uint8_t *pixel = row + static_cast<size_t>(x) * 3;
    // Half the pixel, half red: the picture stays readable under it.
    pixel[0] = static_cast<uint8_t>(pixel[0] / 2);
    pixel[1] = static_cast<uint8_t>(pixel[1] / 2);
    // Red cannot overflow: 255 / 2 + 128 is 255, and a value of 200 becomes 228.
    pixel[2] = static_cast<uint8_t>(pixel[2] / 2 + 128);
  }
  // Two pixels wide, inside the rectangle's bounds.
  for (const quarn::TamperRect &rect : rects) {
    const int right = rect.x + rect.width - 1, bottom = rect.y + rect.height - 1;
    if (y < rect.y || y > bottom) continue;
    // For rect.y = 10 and a height of 5, bottom is 14: rows 10, 11, 13 and 14 are painted across
    // and row 12 gets just its sides. The min and max keep a rectangle one pixel high inside its
    // bounds.
    const bool edge = y <= std::min(rect.y + 1, bottom) || y >= std::max(bottom - 1, rect.y);
    if (edge) {
      for (int x = rect.x; x <= right; ++x) Paint(row, x);
      continue;
    }
    // For rect.x = 8 and a width of 16, right is 23: this paints 8 and 23, then 9 and 22. In a
    // rectangle one pixel wide they all fall on the same pixel.
    for (int t = 0; t < 2; ++t) {
      Paint(row, std::min(rect.x + t, right));
      Paint(row, std::max(right - t, rect.x));
    }
  }
}

// The still's own bytes: those read from standard input, or its file's.
std::vector<uint8_t> StillBytes(const StillReport &report) {
  // CheckStill fills bytes for standard input, which cannot be read twice; a named file is read
  // again here.
  return report.bytes.empty() ? ReadFileBytes(report.file) : report.bytes;
}

Picture MarkedPicture(const StillReport &report, const std::vector<uint8_t> &bytes) {
  Picture picture = DecodePicture(report.file, bytes);
  if (picture.width != report.map.map.width || picture.height != report.map.map.height) {
    throw ToolError(report.file + ": its picture is not the size its map is of", kExitFailed);
  }
  MarkTamperMap(picture, report.map.map, report.map.rects);
  return picture;
}

// A JPEG still's picture, decoded, marked and written a row at a time: a
// hostile still of a few megabytes may declare 65500 x 65500 pixels.
void WriteJpegMapPng(const std::string &path, const std::vector<uint8_t> &stream,
                     const StillReport &report) {
  const quarn::TamperMap &map = report.map.map;
  std::string message;
  JpegRows rows;
  // The decoder is started and its size compared before the PNG is begun, so a still that fails
  // either test does not get as far as the output path.
  if (!rows.Start(stream.data(), stream.size(), quarn::kMapMemoryBound, message)) {
    throw ToolError(report.file + ": its picture cannot be decoded (" + message + ")",
                    kExitFailed);
  }
  if (rows.width() != map.width || rows.height() != map.height) {
    throw ToolError(report.file + ": its picture is not the size its map is of", kExitFailed);
  }
  std::vector<uint8_t> row(static_cast<size_t>(map.width) * 3);
  PngRows png;
  if (!png.Start(path, map.width, map.height, message)) {
    throw ToolError(path + ": cannot write PNG (" + message + ")", kExitFailed);
  }
  // Read hands over the next row in order, so y must advance by one with each call for the marks
  // to fall on the right pixels. One row buffer serves decoding, marking and writing.
  for (int y = 0; y < map.height; ++y) {
    if (!rows.Read(row.data(), message)) {
      throw ToolError(report.file + ": its picture cannot be decoded (" + message + ")",
                      kExitFailed);
    }
    MarkMapRow(row.data(), y, map.width, map, report.map.rects);
    if (!png.Write(row.data(), message)) {
      throw ToolError(path + ": cannot write PNG (" + message + ")", kExitFailed);
    }
  }
  if (!png.Finish(message)) throw ToolError(path + ": cannot write PNG (" + message + ")", kExitFailed);
}

}  // namespace

void MarkTamperMap(Picture &picture, const quarn::TamperMap &map,
                   const std::vector<quarn::TamperRect> &rects) {
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    MarkMapRow(picture.bgr.data() + y * stride, y, picture.width, map, rects);
  }
}

std::string DrawTamperMap(const quarn::TamperMap &map, int maxWidth) {
  // Rounds up so that a line fits: 240 columns at a maxWidth of 100 give (240 + 99) / 100 = 3
  // cells a character, 80 characters a line. maxWidth must be above zero.
  const int step = std::max(1, (map.columns + maxWidth - 1) / maxWidth);
  std::string out;
  for (int top = 0; top < map.rows; top += 2 * step) {
    for (int left = 0; left < map.columns; left += step) {
      char shown = ' ';
      // The min cuts blocks short at the map's bottom and right edges, where the rows or columns
      // are no multiple of the block.
      for (int r = top; r < std::min(top + 2 * step, map.rows); ++r) {
        for (int c = left; c < std::min(left + step, map.columns); ++c) {
          const quarn::TamperCell &cell = map.cells[r * map.columns + c];
          // One altered cell decides the block: '#' replaces '.', while '.' replaces nothing but a
          // blank.
          if (quarn::IsAlteredCell(cell)) {
            shown = '#';
          } else if (cell.checked > 0 && shown == ' ') {
            shown = '.';
          }
        }
      }
      out += shown;
    }
    out += '\n';
  }
  return out;
}

std::string RegionLines(const StillMap &kept) {
  const quarn::TamperMap &map = kept.map;
  char line[160];
  std::snprintf(line, sizeof line, "altered cells: %lld of %lld\n",
                static_cast<long long>(quarn::CountAlteredCells(map)),
                static_cast<long long>(map.columns) * map.rows);
  std::string out = line;
  // cannotLocalise is tested first, so a map with both flags set gets just the first of the two
  // lines.
  if (map.cannotLocalise) {
    out += "saved again as a whole: an edit cannot be told from the re-save, nothing marked\n";
  } else if (map.savedAgain) {
    out += "saved again as a whole: marked only where the re-save cannot explain it\n";
  }
  for (const quarn::TamperRect &rect : kept.rects) {
    std::snprintf(line, sizeof line, "  region %d,%d %dx%d pixels, %d cells, score %.2f\n",
                  rect.x, rect.y, rect.width, rect.height, rect.cells, rect.score);
    out += line;
  }
  return out;
}

Picture MarkedMapPicture(const StillReport &report) {
  return MarkedPicture(report, StillBytes(report));
}

void WriteMapPng(const std::string &path, const StillReport &report) {
  const std::vector<uint8_t> bytes = StillBytes(report);
  // A BMP still's picture is as large as its file.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    WriteJpegMapPng(path, bytes, report);
  } else {
    WritePicturePng(path, MarkedPicture(report, bytes));
  }
}

}  // namespace quarnmark
