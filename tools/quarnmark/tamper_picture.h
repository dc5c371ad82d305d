// How a still's tamper map is shown: its picture with the altered cells
// tinted and the altered regions outlined, or a drawing for the terminal.
#pragma once

#include <string>
#include <vector>

#include "picture.h"
#include "still_check.h"
#include "tamper/tamper_map.h"

namespace quarnmark {

// Tints the picture's altered cells red and outlines each rectangle in
// yellow, two pixels wide, inside its bounds. The picture and the map are
// of one size.
void MarkTamperMap(Picture &picture, const quarn::TamperMap &map,
                   const std::vector<quarn::TamperRect> &rects);

// The map in at most maxWidth characters a line: one character for a block
// of cells (twice as tall as wide, as terminal characters are), '#' where a
// cell in it is altered, '.' where its cells were checked and are not, ' '
// where none had anything to check.
std::string DrawTamperMap(const quarn::TamperMap &map, int maxWidth);

// "altered cells: N of M" and a line for each region: "  region X,Y WxH
// pixels, N cells, score S".
std::string RegionLines(const StillMap &map);

// The still's own picture, read as any picture is, marked with its map.
// Throws ToolError.
Picture MarkedMapPicture(const StillReport &report);

// That picture written as a PNG. Throws ToolError.
void WriteMapPng(const std::string &path, const StillReport &report);

}  // namespace quarnmark
