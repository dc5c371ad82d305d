// The shared library as a host loads it: its export table, its start-up
// beside Logo.bmp, and the BMP pair called through the exported names.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "support/loaded_library.h"

namespace quarn::testing {
namespace {

// Checks the names twice: through the pointers the loader resolved, and through the symbol table
// that nm prints, where an unexpected extra export shows up too.
TEST(Library, ExportsExactlyItsNamesWithTheSecondNamesAsAliases) {
  std::vector<uint8_t> logo = DefaultLogoFile();
  LoadedLibrary lib(&logo);
  ASSERT_NE(nullptr, lib.embedJpg);
  ASSERT_NE(nullptr, lib.extractJpg);
  ASSERT_NE(nullptr, lib.embedBmp);
  ASSERT_NE(nullptr, lib.extractBmp);
  ASSERT_NE(nullptr, lib.setNoticeHandler);
  ASSERT_NE(nullptr, lib.setSealKey);
  ASSERT_NE(nullptr, lib.setTrustedKeys);
  ASSERT_NE(nullptr, lib.verifyStill);
  // Equal addresses prove that both names lead to the same function and not to a wrapper.
  EXPECT_EQ(lib.embedJpg, lib.embedJpgLoadLib);
  EXPECT_EQ(lib.embedBmp, lib.embedBmpLoadLib);
  EXPECT_EQ(nullptr, lib.Symbol("QuarnExtractWatermark_Jpg_LoadLib"));
  EXPECT_EQ(nullptr, lib.Symbol("QuarnExtractWatermark_Bmp_LoadLib"));

  std::string command = "nm -D --defined-only '" + BuiltLibraryPath() + "'";
  std::FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], kind[8], name[400];
    // The field widths are one less than the arrays, leaving room for the terminating zero. Lines
    // without all three fields, address, kind and name, are skipped.
    if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) names.insert(name);
  }
  // pclose returns the command's exit status, so a failed nm is reported here and not as a
  // puzzling difference between the sets.
  ASSERT_EQ(0, pclose(pipe));
  EXPECT_EQ((std::set<std::string>{"QuarnEmbedWatermark_Jpg", "QuarnEmbedWatermark_Jpg_LoadLib",
                                   "QuarnExtractWatermark_Jpg", "QuarnEmbedWatermark_Bmp",
                                   "QuarnEmbedWatermark_Bmp_LoadLib", "QuarnExtractWatermark_Bmp",
                                   "QuarnSetNoticeHandler", "QuarnSetSealKey",
                                   "QuarnSetTrustedKeys", "QuarnSetSigner", "QuarnVerifyStill",
                                   "QuarnMapStill", "QuarnSetTrustAnchors",
                                   "QuarnSetThreads"}),
            names);
}

TEST(Library, SavesAndChecksBmpStillsFromBothFrameFormats) {
  std::vector<uint8_t> logo = DefaultLogoFile();
  LoadedLibrary lib(&logo);
  const std::vector<uint8_t> expected = DefaultLogoBits();
  const int w = 96, h = 64;
  const std::vector<uint8_t> frames[] = {MakePhotoFrame(w, h), MakePhotoYuy2(w, h)};
  for (int packed : {0, 1}) {
    // Only the lowest byte of a flag counts: 256 is false, 1 and 255 true.
    for (int bottomUp : {0, 1, 255, 256}) {
      // The loop value packed picks the frame, while the call gets 255 or 256 for it, so that the
      // low-byte rule is tried on both flags.
      std::string path = lib.File("still.bmp");
      ASSERT_EQ(1, lib.embedBmp(frames[packed].data(), w, h, packed == 1 ? 255 : 256,
                                bottomUp, path.c_str()));
      int width = 0, height = 0, tamper = -1;
      const unsigned char *bits = lib.extractBmp(path.c_str(), &width, &height, &tamper);
      ASSERT_NE(nullptr, bits) << packed << "/" << bottomUp;
      EXPECT_EQ(32, width);
      EXPECT_EQ(32, height);
      EXPECT_EQ(0, tamper);
      EXPECT_EQ(expected, std::vector<uint8_t>(bits, bits + 1024));

      std::vector<uint8_t> file = ReadBytes(path);
      // The second name is called with plain 0 or 1 flags and must write the same bytes: bottomUp
      // 256 has low byte 0 and becomes false, 255 becomes true.
      ASSERT_EQ(1, lib.embedBmpLoadLib(frames[packed].data(), w, h, packed,
                                       (bottomUp & 0xFF) != 0, path.c_str()));
      EXPECT_EQ(ReadBytes(path), file) << "flag " << bottomUp;

      // Any changed pixel byte is seen.
      file[54 + 3000] ^= 1;
      // The altered byte lies 3000 bytes into the pixels, after the 14-byte file header and the
      // 40-byte info header.
      WriteBytes(path, file);
      const unsigned char *again = lib.extractBmp(path.c_str(), &width, &height, &tamper);
      // The result buffer is reused between calls, so a host must copy the bits it wants to keep.
      // A changed still returns bits as well; only tamper tells it apart.
      EXPECT_EQ(bits, again) << "the same ResultBits every time";
      EXPECT_EQ(1, tamper);
    }
  }
}

// A host that sets a key gets sealed stills, which the extraction functions
// read exactly as unsealed ones.
TEST(Library, ReadsSealedStillsLikeUnsealedOnes) {
  std::vector<uint8_t> logo = DefaultLogoFile();
  LoadedLibrary lib(&logo);
  const std::vector<uint8_t> seed(32, 0x42), longer(33, 0x42);
  // A seal key has exactly 32 bytes; 33 and 31 are refused. For trusted keys a negative count is
  // refused, while null with count 0 is accepted.
  EXPECT_EQ(0, lib.setSealKey(longer.data(), 33));
  EXPECT_EQ(0, lib.setSealKey(seed.data(), 31));
  EXPECT_EQ(0, lib.setTrustedKeys(seed.data(), -1));
  EXPECT_EQ(1, lib.setTrustedKeys(nullptr, 0));
  ASSERT_EQ(1, lib.setSealKey(seed.data(), 32));
  // Large enough that every logo bit has carriers in the JPEG still.
  const int w = 320, h = 240;
  const std::vector<uint8_t> frame = MakePhotoFrame(w, h);
  const std::string jpg = lib.File("still.jpg"), bmp = lib.File("still.bmp");
  ASSERT_EQ(1, lib.embedJpg(frame.data(), w, h, 0, 0, 80, jpg.c_str()));
  ASSERT_EQ(1, lib.embedBmpLoadLib(frame.data(), w, h, 0, 0, bmp.c_str()));
  // The BMP's seal lies in a file of its own beside the still, whereas the JPEG carries its seal
  // inside the stream.
  EXPECT_TRUE(std::filesystem::exists(bmp + ".seal"));
  const std::vector<uint8_t> jpgBytes = ReadBytes(jpg);
  ASSERT_GT(jpgBytes.size(), 40u);
  // The start marker takes bytes 0 and 1, the JFIF segment 2 + 16 bytes up to 19. The next marker
  // is therefore 0xFF at 20 with its code at 21, here 0xEF for APP15.
  EXPECT_EQ(0xEF, jpgBytes[21]) << "the seal segment follows the JFIF header";

  const std::vector<uint8_t> expected = DefaultLogoBits();
  // Both stills must give the untouched logo with tamper 0, so sealing may not disturb the
  // watermark in either format.
  for (auto [extract, path] : {std::pair{lib.extractJpg, jpg}, std::pair{lib.extractBmp, bmp}}) {
    int width = 0, height = 0, tamper = -1;
    const unsigned char *bits = extract(path.c_str(), &width, &height, &tamper);
    ASSERT_NE(nullptr, bits) << path;
    EXPECT_EQ(0, tamper) << path;
    EXPECT_EQ(expected, std::vector<uint8_t>(bits, bits + 1024)) << path;
  }

  // With sealing off again the quantization tables follow the JFIF header.
  ASSERT_EQ(1, lib.setSealKey(nullptr, 0));
  ASSERT_EQ(1, lib.embedJpgLoadLib(frame.data(), w, h, 0, 0, 80, jpg.c_str()));
  // 0xDB is the code of a quantization table segment, now found where the seal segment was.
  EXPECT_EQ(0xDB, ReadBytes(jpg)[21]);
}

TEST(Library, WithoutAUsableLogoEveryCallFailsAtOnce) {
  std::vector<uint8_t> truecolour = DefaultLogoFile();
  // Byte 28 is the low byte of the BMP header's bits per pixel: 14 bytes of file header, then
  // offset 14 in the info header.
  truecolour[28] = 24;
  std::vector<uint8_t> cut = DefaultLogoFile();
  // A full logo has 2102 bytes: 54 of headers, 1024 of palette and 1024 for 32 x 32 one-byte
  // pixels. This one lacks its last pixel.
  cut.pop_back();
  const struct {
    const char *what;
    const std::vector<uint8_t> *logo;
    const char *cause;  // what the first call's notice says of the logo
  } cases[] = {{"missing", nullptr, "is missing or cannot be read"},
               {"24-bit", &truecolour, "is not an 8-bit BMP"},
               {"2101 bytes", &cut, "is shorter than"}};

  std::vector<uint8_t> frame = MakePhotoFrame(64, 48);
  for (const auto &c : cases) {
    // Each case has its own LoadedLibrary, because the notice about the logo is expected once,
    // from the first call.
    LoadedLibrary lib(c.logo);
    std::vector<std::string> notices;
    lib.setNoticeHandler(
        [](const char *caption, const char *text, void *context) {
          static_cast<std::vector<std::string> *>(context)->push_back(std::string(caption) +
                                                                      ": " + text);
        },
        &notices);
    std::string still = lib.File("still");
    EXPECT_EQ(0, lib.embedBmp(frame.data(), 64, 48, 0, 0, still.c_str())) << c.what;
    EXPECT_EQ(0, lib.embedJpg(frame.data(), 64, 48, 0, 0, 75, still.c_str())) << c.what;
    EXPECT_FALSE(std::filesystem::exists(still)) << c.what;

    // Puts a readable file at the path, so the extractions below do not fail merely because the
    // still is absent.
    WriteBytes(still, std::vector<uint8_t>(10000, 1));
    int width = 0, height = 0, tamper = -1;
    EXPECT_EQ(nullptr, lib.extractJpg(still.c_str(), &width, &height, &tamper)) << c.what;
    EXPECT_EQ(1, tamper);
    EXPECT_EQ(32, width);
    EXPECT_EQ(32, height);
    // Reset to -1 to show that extractBmp writes the value itself. Without a logo it reports 0,
    // where extractJpg reports 1; both still give the 32 x 32 size.
    tamper = -1;
    EXPECT_EQ(nullptr, lib.extractBmp(still.c_str(), &width, &height, &tamper)) << c.what;
    EXPECT_EQ(0, tamper);
    QuarnVerdict verdict;
    // The size goes in before the call, and the other fields are left for verifyStill to fill. It
    // returns 1 even here: the trouble is told by the verdict, not the return value.
    verdict.size = sizeof verdict;
    EXPECT_EQ(1, lib.verifyStill(still.c_str(), &verdict)) << c.what;
    EXPECT_EQ(QUARN_VERDICT_ERROR, verdict.verdict) << c.what;
    EXPECT_STREQ("library-unusable", verdict.reasonName) << c.what;
    // The first call said why, naming the logo it tried; the others are quiet.
    ASSERT_EQ(1u, notices.size()) << c.what;
    // rfind with position 0 can match only at the start, so a result of 0 means that the notice
    // begins with this text.
    EXPECT_EQ(0u, notices[0].rfind("QuarnWatermark: QuarnWatermark cannot start: its logo ", 0))
        << notices[0];
    EXPECT_NE(std::string::npos, notices[0].find(lib.File("Logo.bmp"))) << notices[0];
    EXPECT_NE(std::string::npos, notices[0].find(c.cause)) << notices[0];
  }
}

}  // namespace
}  // namespace quarn::testing

namespace quarn::testing {
namespace {

TEST(Library, FindsItsLogoThroughASymbolicLink) {
  // An installed library is loaded through versioned links in another
  // folder; its logo lies beside the real file.
  TempDir real, links;
  // The library and its logo share one folder, and the other holds just the link. A search beside
  // the path given to dlopen would find no logo.
  std::filesystem::copy_file(BuiltLibraryPath(), real.File("libQuarnWatermark.so.1.0.0"));
  WriteBytes(real.File("Logo.bmp"), DefaultLogoFile());
  std::filesystem::create_symlink(real.File("libQuarnWatermark.so.1.0.0"),
                                  links.File("libQuarnWatermark.so.1"));
  void *handle = dlopen(links.File("libQuarnWatermark.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, handle) << dlerror();
  auto embed = reinterpret_cast<EmbedBmpFn>(dlsym(handle, "QuarnEmbedWatermark_Bmp"));
  std::vector<uint8_t> frame = MakePhotoFrame(32, 32);
  // Success shows that the logo was found, since embedding without a usable one returns 0.
  EXPECT_EQ(1, embed(frame.data(), 32, 32, 0, 0, links.File("still.bmp").c_str()));
  dlclose(handle);
}

}  // namespace
}  // namespace quarn::testing
