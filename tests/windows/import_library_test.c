/* A C caller of the DLL as an application would write one: compiled against
   the public header, linked with the import library, no GetProcAddress. It
   runs beside QuarnWatermark.dll and its Logo.bmp and saves and checks a BMP
   and a JPEG still through every name that the header declares.

     import_library_test.exe FOLDER      (a folder to write the stills into) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QuarnWatermark.h"

static int passed = 0, failed = 0;

static void check(int ok, const char *what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAILED: %s\n", what);
  }
}

static unsigned char *make_frame(int width, int height) {
  unsigned char *frame = malloc((size_t)width * height * 3);
  int i;
  for (i = 0; i < width * height * 3; ++i) {
    frame[i] = (unsigned char)((i * 7 + (i / 97) * 13 + (i % 11) * 29) & 0xFF);
  }
  return frame;
}

static void round_trip(int jpeg, int loadlib, const char *path) {
  const int width = 96, height = 64;
  unsigned char *frame = make_frame(width, height);
  const unsigned char *bits, *again;
  int w = 0, h = 0, tamper = -1;
  unsigned char written;
  if (jpeg) {
    written = loadlib ? QuarnEmbedWatermark_Jpg_LoadLib(frame, width, height, 0, 1, 85, path)
                      : QuarnEmbedWatermark_Jpg(frame, width, height, 0, 1, 85, path);
    bits = QuarnExtractWatermark_Jpg(path, &w, &h, &tamper);
  } else {
    written = loadlib ? QuarnEmbedWatermark_Bmp_LoadLib(frame, width, height, 0, 1, path)
                      : QuarnEmbedWatermark_Bmp(frame, width, height, 0, 1, path);
    bits = QuarnExtractWatermark_Bmp(path, &w, &h, &tamper);
  }
  check(written == 1, "the still is saved");
  check(bits != NULL && tamper == 0 && w == 32 && h == 32, "the still gives a logo, tamper 0");
  /* The default logo has both colours. */
  if (bits != NULL) {
    int ones = 0, i;
    for (i = 0; i < 1024; ++i) ones += bits[i];
    check(ones > 0 && ones < 1024, "the logo has strokes and background");
  }
  again = jpeg ? QuarnExtractWatermark_Jpg(path, &w, &h, &tamper)
               : QuarnExtractWatermark_Bmp(path, &w, &h, &tamper);
  check(again == bits, "the second extraction returns the same pointer");
  {
    QuarnVerdict verdict;
    verdict.size = (int)sizeof verdict;
    check(QuarnVerifyStill(path, &verdict) == 1 && verdict.tamper == tamper &&
              verdict.format == (jpeg ? QUARN_FORMAT_JPEG : QUARN_FORMAT_BMP),
          "the detailed verdict agrees with the extractor");
  }
  free(frame);
}

int main(int argc, char **argv) {
  char path[1024];
  if (argc != 2) {
    fprintf(stderr, "usage: import_library_test FOLDER\n");
    return 2;
  }
  snprintf(path, sizeof path, "%s\\import.bmp", argv[1]);
  round_trip(0, 0, path);
  round_trip(0, 1, path);
  snprintf(path, sizeof path, "%s\\import.jpg", argv[1]);
  round_trip(1, 0, path);
  round_trip(1, 1, path);
  {
    /* Sealed stills read as unsealed ones do. */
    unsigned char seed[32];
    memset(seed, 0x3C, sizeof seed);
    check(QuarnSetTrustedKeys(NULL, 0) == 1, "QuarnSetTrustedKeys(NULL, 0)");
    check(QuarnSetSealKey(seed, 32) == 1, "QuarnSetSealKey takes a 32-byte seed");
    round_trip(1, 0, path);
    snprintf(path, sizeof path, "%s\\import.bmp", argv[1]);
    round_trip(0, 0, path);
    check(QuarnSetSealKey(NULL, 0) == 1, "QuarnSetSealKey(NULL) turns sealing off");
  }
  printf("import_library_test: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
