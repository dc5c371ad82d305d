/*
 * A host program: saves one frame as a JPEG and a BMP still through the
 * library's exported functions, checks both, and prints what it found.
 *
 *   save_and_check FOLDER
 *
 * Exit status 0 when both stills were written, read back intact and carry
 * the same logo.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <QuarnWatermark.h>

enum { WIDTH = 320, HEIGHT = 240, LOGO_BYTES = 32 * 32 };

#if !defined(_WIN32)
static void PrintNotice(const char *caption, const char *text, void *context) {
  (void)context;
  fprintf(stderr, "notice: %s: %s\n", caption, text);
}
#endif

/* A gradient with grain, top row first: B, G, R per pixel. */
static unsigned char *MakeFrame(void) {
  unsigned char *frame = malloc((size_t)WIDTH * HEIGHT * 3);
  unsigned seed = 12345;
  if (frame == NULL) return NULL;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      unsigned char *pixel = frame + ((size_t)y * WIDTH + x) * 3;
      seed = seed * 1103515245u + 12345u;
      int grain = (int)((seed >> 16) % 41) - 20;
      int base[3] = {60 + x / 2, 40 + y / 2, 200 - (x + y) / 4};
      for (int c = 0; c < 3; ++c) {
        int v = base[c] + grain;
        pixel[c] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return frame;
}

/* Copies the logo out: the library's bytes change with the next call. */
static int Check(const char *kind, const char *path, int isJpeg,
                 unsigned char *logo) {
  int width = 0, height = 0, tamper = -1;
  const unsigned char *bits =
      isJpeg ? QuarnExtractWatermark_Jpg(path, &width, &height, &tamper)
             : QuarnExtractWatermark_Bmp(path, &width, &height, &tamper);
  printf("%s %s: %s, logo %dx%d, tamper %d\n", kind, path,
         bits == NULL ? "not a still of the library's" : "read", width, height,
         tamper);
  if (bits == NULL || tamper != 0) return 0;
  memcpy(logo, bits, LOGO_BYTES);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
#if !defined(_WIN32)
  QuarnSetNoticeHandler(PrintNotice, NULL);
#endif
  char jpeg[4096], bmp[4096];
  snprintf(jpeg, sizeof jpeg, "%s/example.jpg", argv[1]);
  snprintf(bmp, sizeof bmp, "%s/example.bmp", argv[1]);

  unsigned char *frame = MakeFrame();
  if (frame == NULL) return 1;
  /* The frame's rows stand top first: the JPEG writer keeps that order with
     the row-order flag 0, the BMP writer with it 1. */
  int saved = QuarnEmbedWatermark_Jpg(frame, WIDTH, HEIGHT, 0, 0, 85, jpeg) &&
              QuarnEmbedWatermark_Bmp(frame, WIDTH, HEIGHT, 0, 1, bmp);
  free(frame);
  if (!saved) {
    fprintf(stderr, "cannot save the stills in %s\n", argv[1]);
    return 1;
  }

  unsigned char fromJpeg[LOGO_BYTES], fromBmp[LOGO_BYTES];
  int intact = Check("JPEG", jpeg, 1, fromJpeg) && Check("BMP", bmp, 0, fromBmp);
  int same = intact && memcmp(fromJpeg, fromBmp, LOGO_BYTES) == 0;
  printf("%s\n", same ? "both stills intact, same logo" : "FAILED");
  return same ? 0 : 1;
}
