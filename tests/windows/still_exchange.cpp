// One side of the file exchange between the builds: writes the exchange
// stills through the public header, or checks the stills that another build
// wrote. Built for Linux by scripts/test-windows.sh against the Linux
// library, and for Windows against each DLL's import library.
//
//   still_exchange write DIR   saves every exchange still into DIR
//   still_exchange check DIR   each still in DIR gives the logo, tamper 0
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QuarnWatermark.h"
#include "exchange_stills.h"

namespace {

int gPassed = 0;
int gFailed = 0;

void Check(bool ok, const std::string &what) {
  if (ok) {
    ++gPassed;
  } else {
    ++gFailed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

void WriteAll(const std::string &dir) {
  for (const auto &still : quarn::exchange::ExchangeCases()) {
    std::vector<uint8_t> frame = quarn::exchange::FrameFor(still);
    std::string path = dir + "/" + still.name;  // Windows takes "/" too
    unsigned char written =
        still.jpeg ? QuarnEmbedWatermark_Jpg(frame.data(), still.width, still.height,
                                             still.packed, still.bottomUp,
                                             quarn::exchange::kJpegQuality, path.c_str())
                   : QuarnEmbedWatermark_Bmp(frame.data(), still.width, still.height,
                                             still.packed, still.bottomUp, path.c_str());
    Check(written == 1, "the library saves " + still.name);
  }
}

void CheckAll(const std::string &dir) {
  const std::vector<uint8_t> logo = quarn::exchange::DefaultLogoBits();
  for (const auto &still : quarn::exchange::ExchangeCases()) {
    std::string path = dir + "/" + still.name;  // Windows takes "/" too
    int width = 0, height = 0, tamper = -1;
    const unsigned char *bits =
        still.jpeg ? QuarnExtractWatermark_Jpg(path.c_str(), &width, &height, &tamper)
                   : QuarnExtractWatermark_Bmp(path.c_str(), &width, &height, &tamper);
    Check(bits != nullptr && tamper == 0 && width == 32 && height == 32,
          "the library verifies " + still.name);
    Check(bits != nullptr && std::memcmp(bits, logo.data(), 1024) == 0,
          "the library reads the logo from " + still.name);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || (std::strcmp(argv[1], "write") != 0 &&
                    std::strcmp(argv[1], "check") != 0)) {
    std::fprintf(stderr, "usage: still_exchange write|check DIR\n");
    return 2;
  }
  if (std::strcmp(argv[1], "write") == 0) {
    WriteAll(argv[2]);
  } else {
    CheckAll(argv[2]);
  }
  std::printf("still_exchange %s: %d passed, %d failed\n", argv[1], gPassed, gFailed);
  return gFailed == 0 ? 0 : 1;
}
