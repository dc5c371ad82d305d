#include "tamper_picture.h"

#include <algorithm>
#include <cstdio>

#include "picture_input.h"
#include "png_file.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

void Paint(Picture &picture, int x, int y, uint8_t b, uint8_t g, uint8_t r) {
  uint8_t *pixel = picture.bgr.data() + (static_cast<size_t>(y) * picture.width + x) * 3;
  pixel[0] = b;
  pixel[1] = g;
  pixel[2] = r;
}

}  // namespace

void MarkTamperMap(Picture &picture, const quarn::TamperMap &map,
                   const std::vector<quarn::TamperRect> &rects) {
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const int cell = (y / quarn::kTamperCellSide) * map.columns + x / quarn::kTamperCellSide;
      if (!quarn::IsAlteredCell(map.cells[cell])) continue;
      uint8_t *pixel = picture.bgr.data() + (static_cast<size_t>(y) * picture.width + x) * 3;
      // Half the pixel, half red: the picture stays readable under it.
      pixel[0] = static_cast<uint8_t>(pixel[0] / 2);
      pixel[1] = static_cast<uint8_t>(pixel[1] / 2);
      pixel[2] = static_cast<uint8_t>(pixel[2] / 2 + 128);
    }
  }
  for (const quarn::TamperRect &rect : rects) {
    const int right = rect.x + rect.width - 1, bottom = rect.y + rect.height - 1;
    for (int t = 0; t < 2; ++t) {
      for (int x = rect.x; x <= right; ++x) {
        Paint(picture, x, std::min(rect.y + t, bottom), 0, 255, 255);
        Paint(picture, x, std::max(bottom - t, rect.y), 0, 255, 255);
      }
      for (int y = rect.y; y <= bottom; ++y) {
        Paint(picture, std::min(rect.x + t, right), y, 0, 255, 255);
        Paint(picture, std::max(right - t, rect.x), y, 0, 255, 255);
      }
    }
  }
}

std::string DrawTamperMap(const quarn::TamperMap &map, int maxWidth) {
  const int step = std::max(1, (map.columns + maxWidth - 1) / maxWidth);
  std::string out;
  for (int top = 0; top < map.rows; top += 2 * step) {
    for (int left = 0; left < map.columns; left += step) {
      char shown = ' ';
      for (int r = top; r < std::min(top + 2 * step, map.rows); ++r) {
        for (int c = left; c < std::min(left + step, map.columns); ++c) {
          const quarn::TamperCell &cell = map.cells[r * map.columns + c];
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
  Picture picture = report.bytes.empty() ? ReadPicture(report.file)
                                         : DecodePicture(report.file, report.bytes);
  if (picture.width != report.map.map.width || picture.height != report.map.map.height) {
    throw ToolError(report.file + ": its picture is not the size its map is of", kExitFailed);
  }
  MarkTamperMap(picture, report.map.map, report.map.rects);
  return picture;
}

void WriteMapPng(const std::string &path, const StillReport &report) {
  WritePicturePng(path, MarkedMapPicture(report));
}

}  // namespace quarnmark
