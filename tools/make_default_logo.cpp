// Writes the default Logo.bmp that the build places beside the library.
#include <cstdio>

#include "logo_file.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_default_logo OUTPUT.bmp\n");
    return 2;
  }
  // The temporary index vector lives until the end of this statement, long enough for its values
  // to be copied into the file.
  std::vector<uint8_t> file =
      quarn::tools::MakeLogoFile(quarn::tools::DefaultLogoIndices().data());
  std::FILE *out = std::fopen(argv[1], "wb");
  bool ok = out != nullptr &&
            std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // Closing flushes buffered bytes, so a write error may first show here.
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "make_default_logo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
