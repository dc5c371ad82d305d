// What a build's exports make of a hostile file: the line that the Windows
// test program writes for each DLL and its Linux partner for the Linux
// library, so that the builds are held to each other on the fuzzers' corpus
// and the committed regression cases. An extractor's bits are only checked
// to be bits: the noise of an altered still differs between processes, and
// so do the positions that no vote decided, which keep what the previous
// call left. The verdict's logo stands for them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "QuarnWatermark.h"

namespace quarn::exchange {

struct ProbeOutcome {
  const unsigned char *jpegBits, *bmpBits;
  int jpegTamper, bmpTamper;
  int verified, mapped;  // the results of QuarnVerifyStill and QuarnMapStill
  QuarnVerdict verdict;
  QuarnTamperMap map;
  std::vector<std::string> notices;  // "caption: text", in order
};

// The fields of a verdict and a map that hold no address.
inline void PrepareProbe(ProbeOutcome &outcome) {
  outcome = ProbeOutcome{};
  outcome.verdict.size = sizeof outcome.verdict;
  outcome.map.size = sizeof outcome.map;
}

// Runs the four checking exports on path through calls, whose members are
// shaped as the exports: ExtractJpg, ExtractBmp, Verify and Map.
template <typename Calls>
void ProbeFile(const Calls &calls, const char *path, ProbeOutcome &o) {
  int width = 0, height = 0;
  o.jpegBits = calls.ExtractJpg(path, &width, &height, &o.jpegTamper);
  o.bmpBits = calls.ExtractBmp(path, &width, &height, &o.bmpTamper);
  o.verified = calls.Verify(path, &o.verdict);
  QuarnVerdict again{};
  again.size = sizeof again;
  o.mapped = calls.Map(path, &again, &o.map);
}

inline std::string DescribeBits(const unsigned char *bits, int tamper) {
  if (bits == nullptr) return "none";
  for (int i = 0; i < 1024; ++i) {
    if (bits[i] > 1) return "not-bits";
  }
  return tamper == 0 ? "bits" : "noise";
}

// The logo a verdict gives, as a short hash.
inline std::string DescribeLogo(const unsigned char *logo) {
  uint32_t hash = 2166136261u;
  for (int i = 0; i < 1024; ++i) hash = (hash ^ logo[i]) * 16777619u;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
  return text;
}

inline std::string ProbeLine(const std::string &name, const ProbeOutcome &o) {
  const QuarnVerdict &v = o.verdict;
  char text[512];
  std::snprintf(text, sizeof text,
                "%s: jpg %d %s; bmp %d %s; verdict %d %d/%d %s \"%s\" tamper %d logo %d %s "
                "carriers %lld voted %d min %d median %d mismatched %d rotation %d "
                "quality %d seal %d; map %d %d %dx%d %d cells %d rects",
                name.c_str(), o.jpegTamper, DescribeBits(o.jpegBits, o.jpegTamper).c_str(),
                o.bmpTamper, DescribeBits(o.bmpBits, o.bmpTamper).c_str(), o.verified,
                v.format, v.verdict, v.reasonName, v.reasonText, v.tamper, v.logoMatches,
                DescribeLogo(v.logo).c_str(),
                v.carriers, v.positionsVoted, v.minVotes, v.medianVotes,
                v.mismatchedPositions, v.rotation, v.quality, v.seal, o.mapped,
                o.map.mapped, o.map.width, o.map.height, o.map.alteredCells,
                o.map.rectCount);
  std::string line = text;
  for (const std::string &notice : o.notices) line += "; notice " + notice;
  return line + "\n";
}

}  // namespace quarn::exchange
