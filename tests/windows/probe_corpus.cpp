// The Linux partner of the Windows test program's probe: writes what the
// Linux library makes of every file in a folder of hostile inputs, one line
// each, for scripts/test-windows.sh to compare with each DLL's lines.
//
//   probe_corpus DIR OUT
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "QuarnWatermark.h"
#include "hostile_probe.h"

namespace {

// The exports of the Linux library, called directly.
struct DirectCalls {
  const unsigned char *ExtractJpg(const char *path, int *w, int *h, int *tamper) const {
    return QuarnExtractWatermark_Jpg(path, w, h, tamper);
  }
  const unsigned char *ExtractBmp(const char *path, int *w, int *h, int *tamper) const {
    return QuarnExtractWatermark_Bmp(path, w, h, tamper);
  }
  int Verify(const char *path, QuarnVerdict *verdict) const {
    return QuarnVerifyStill(path, verdict);
  }
  int Map(const char *path, QuarnVerdict *verdict, QuarnTamperMap *map) const {
    return QuarnMapStill(path, verdict, map);
  }
};

void RecordNotice(const char *caption, const char *text, void *context) {
  static_cast<quarn::exchange::ProbeOutcome *>(context)->notices.push_back(
      std::string(caption) + ": " + text);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: probe_corpus DIR OUT\n");
    return 2;
  }
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(argv[1])) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  FILE *lines = std::fopen(argv[2], "w");
  if (lines == nullptr || names.empty()) {
    std::fprintf(stderr, "probe_corpus: no files in %s, or %s cannot be written\n", argv[1],
                 argv[2]);
    return 1;
  }
  quarn::exchange::ProbeOutcome outcome;
  for (const std::string &name : names) {
    quarn::exchange::PrepareProbe(outcome);
    // On Windows the notices are the DLL's message boxes.
    QuarnSetNoticeHandler(RecordNotice, &outcome);
    quarn::exchange::ProbeFile(DirectCalls{}, (std::string(argv[1]) + "/" + name).c_str(),
                               outcome);
    QuarnSetNoticeHandler(nullptr, nullptr);
    std::fputs(quarn::exchange::ProbeLine(name, outcome).c_str(), lines);
  }
  return std::fclose(lines) == 0 ? 0 : 1;
}
