// The DLL as a Windows caller sees it, run under Wine by scripts/test-windows.sh.
//
//   wine_tests.exe DLL WORK LINUX_STILLS OUT_STILLS [ROOT_DRIVE]
//   wine_tests.exe probe DLL WORK CORPUS OUT
//
// DLL is the built QuarnWatermark.dll, WORK an empty folder for the test's
// own files, LINUX_STILLS the exchange stills that the Linux library wrote
// (checked here), OUT_STILLS the folder that receives the DLL's exchange
// stills (checked by the Linux library afterwards), ROOT_DRIVE an optional
// drive root such as "Q:\" to load the DLL from. All Windows paths. The
// probe writes to OUT what the DLL makes of every file in CORPUS, its
// message boxes recorded, the lines of tests/windows/probe_corpus.cpp.
//
// Every call into the DLL goes through a function pointer from
// GetProcAddress. In the 32-bit program CallStdcall makes each call on a
// stack misaligned on purpose and checks that the callee removed exactly its
// arguments; 64-bit Windows has one calling convention with an aligned stack,
// and the 64-bit program passes each int with garbage in the upper half of
// its register or slot.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "QuarnWatermark.h"
#include "exchange_stills.h"
#include "hostile_probe.h"
#include "logo_file.h"

#if defined(__i386__)
// Declared for the 32-bit program only. count is in 4-byte words while pad is in bytes, and Call
// works out pad from the misalignment it wants. After the call *stackDelta is expected to be 0,
// the sign that fn removed exactly the words pushed for it.
extern "C" uint32_t CallStdcall(const void *fn, const uint32_t *args, int count,
                                int pad, int32_t *stackDelta);
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Plain ints without locking, so two threads must not reach Check at the same time.
// ExtractOnNewThread waits for its thread before going on, and SaveOverAndOver counts failures in
// a counter of its own.
int gPassed = 0;
int gFailed = 0;

// Hands ok back so that a caller can guard steps which depend on it, such as waiting for a thread
// only once it has started. A failure does not end the run.
bool Check(bool ok, const std::string &what) {
  if (ok) {
    ++gPassed;
  } else {
    ++gFailed;
    std::printf("FAILED: %s\n", what.c_str());
    // Flushed at once, so that the message is already out if a later call brings the process down.
    std::fflush(stdout);
  }
  return ok;
}

// ---- files ---------------------------------------------------------------

std::string Join(const std::string &folder, const std::string &name) {
  // back() needs a folder that is not empty. A drive root such as "Q:\" already ends in the
  // separator and gets no second one.
  return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

bool WriteBytes(const std::string &path, const Bytes &bytes) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose writes out what is still buffered, so a full disk may show up only here. It stands
  // first in the expression so that the file is closed even when fwrite fell short.
  return std::fclose(out) == 0 && ok;
}

Bytes ReadBytes(const std::string &path) {
  Bytes bytes;
  FILE *in = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty result as an empty file. Comparisons with
  // expected bytes then fail, and a caller that must tell a real still from nothing has to check
  // the size itself.
  if (in == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(in);
  return bytes;
}

// A folder holding a copy of the DLL and, unless logo is null, a Logo.bmp.
std::string FolderWithDll(const std::string &folder, const std::string &dll,
                          const Bytes *logo) {
  // The result is ignored because the folder may exist already, as a drive root does. A folder
  // that is really missing shows up in the copy below, which overwrites an older DLL of an earlier
  // run.
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string copy = Join(folder, "QuarnWatermark.dll");
  Check(CopyFileA(dll.c_str(), copy.c_str(), FALSE) != 0, "copy the DLL to " + folder);
  if (logo != nullptr) Check(WriteBytes(Join(folder, "Logo.bmp"), *logo), "write a Logo.bmp");
  return copy;
}

Bytes DefaultLogoFile() {
  return quarn::tools::MakeLogoFile(quarn::tools::DefaultLogoIndices().data());
}

// ---- the exports, called as a careless caller would -----------------------

// The exported names of each function: decorated for __stdcall in the 32-bit
// DLL, plain in the 64-bit one.
#if defined(__i386__)
#define QUARN_EXPORT_NAME(plain, decorated) decorated
#else
#define QUARN_EXPORT_NAME(plain, decorated) plain
#endif
constexpr const char *kEmbedJpgName = QUARN_EXPORT_NAME("QuarnEmbedWatermark_Jpg", "_QuarnEmbedWatermark_Jpg@28");
constexpr const char *kExtractJpgName = QUARN_EXPORT_NAME("QuarnExtractWatermark_Jpg", "_QuarnExtractWatermark_Jpg@16");
constexpr const char *kEmbedBmpName = QUARN_EXPORT_NAME("QuarnEmbedWatermark_Bmp", "_QuarnEmbedWatermark_Bmp@24");
constexpr const char *kExtractBmpName = QUARN_EXPORT_NAME("QuarnExtractWatermark_Bmp", "_QuarnExtractWatermark_Bmp@16");
constexpr const char *kSetSealKeyName = QUARN_EXPORT_NAME("QuarnSetSealKey", "_QuarnSetSealKey@8");
constexpr const char *kSetTrustedKeysName = QUARN_EXPORT_NAME("QuarnSetTrustedKeys", "_QuarnSetTrustedKeys@8");
constexpr const char *kSetSignerName = QUARN_EXPORT_NAME("QuarnSetSigner", "_QuarnSetSigner@8");
constexpr const char *kVerifyStillName = QUARN_EXPORT_NAME("QuarnVerifyStill", "_QuarnVerifyStill@8");
constexpr const char *kMapStillName = QUARN_EXPORT_NAME("QuarnMapStill", "_QuarnMapStill@12");
constexpr const char *kSetNoticeHandlerName =
    QUARN_EXPORT_NAME("QuarnSetNoticeHandler", "_QuarnSetNoticeHandler@8");
constexpr const char *kSetTrustAnchorsName =
    QUARN_EXPORT_NAME("QuarnSetTrustAnchors", "_QuarnSetTrustAnchors@4");
constexpr const char *kSetThreadsName = QUARN_EXPORT_NAME("QuarnSetThreads", "_QuarnSetThreads@4");

struct Exports {
  const void *embedJpg = nullptr;
  const void *embedJpgLoadLib = nullptr;  // QuarnEmbedWatermark_Jpg_LoadLib
  const void *extractJpg = nullptr;
  const void *embedBmp = nullptr;
  const void *embedBmpLoadLib = nullptr;  // QuarnEmbedWatermark_Bmp_LoadLib
  const void *extractBmp = nullptr;
  const void *setSealKey = nullptr;
  const void *setTrustedKeys = nullptr;
  const void *setSigner = nullptr;
  const void *verifyStill = nullptr;
  const void *mapStill = nullptr;
  const void *setNoticeHandler = nullptr;
  const void *setTrustAnchors = nullptr;
  const void *setThreads = nullptr;
};

// One argument slot: 4 bytes in the 32-bit program, 8 in the 64-bit one.
// A 64-bit caller leaves the upper half of an int's register or slot
// undefined: it is filled with garbage here, which the callee must ignore.
using Slot = uintptr_t;
// Two overloads choose the slot's form by the argument's type: Word(nullptr) comes here and gives
// an all-zero slot, while an int goes to the one below and has its upper half filled.
Slot Word(const void *p) { return reinterpret_cast<uintptr_t>(p); }
Slot Word(int v) {
  // Going through uint32_t keeps a negative int from being sign-extended into the upper half: in
  // the 64-bit program -1 becomes 0x5A5A5A5AFFFFFFFF, so a callee that reads all 64 bits sees a
  // wrong number.
  return static_cast<Slot>(static_cast<uint32_t>(v)) |
         static_cast<Slot>(sizeof(Slot) == 8 ? 0x5A5A5A5A00000000ull : 0);
}

#if defined(__i386__)
// The stack offset from 16 at which the next call enters: -1 takes 0, 4, 8
// and 12 in turn.
int gMisalign = -1;

// Calls fn with the stack at the call gMisalign bytes off a multiple of 16
// and checks the stack after it.
Slot Call(const void *fn, std::initializer_list<Slot> args, const char *what) {
  static int turn = 0;
  int misalign = gMisalign >= 0 ? gMisalign : (turn++ % 4) * 4;
  int count = static_cast<int>(args.size());
  int pad = (-(misalign + 4 * count)) & 15;
  int32_t delta = 12345;
  Slot result = CallStdcall(fn, args.begin(), count, pad, &delta);
  Check(delta == 0, std::string(what) + " removes exactly its " +
                        std::to_string(4 * count) + " argument bytes (stack off by " +
                        std::to_string(delta) + ", entered " + std::to_string(misalign) +
                        " bytes off 16)");
  return result;
}
#else
// Each slot passes as a 64-bit word, which the callee reads as its int or
// pointer argument: integer arguments travel in 64-bit registers and slots.
Slot Call(const void *fn, std::initializer_list<Slot> args, const char *what) {
  const Slot *a = args.begin();
  const uintptr_t address = reinterpret_cast<uintptr_t>(fn);
  switch (args.size()) {
    case 1:
      return reinterpret_cast<Slot (*)(Slot)>(address)(a[0]);
    case 2:
      return reinterpret_cast<Slot (*)(Slot, Slot)>(address)(a[0], a[1]);
    case 3:
      return reinterpret_cast<Slot (*)(Slot, Slot, Slot)>(address)(a[0], a[1], a[2]);
    case 4:
      return reinterpret_cast<Slot (*)(Slot, Slot, Slot, Slot)>(address)(a[0], a[1], a[2], a[3]);
    case 6:
      return reinterpret_cast<Slot (*)(Slot, Slot, Slot, Slot, Slot, Slot)>(address)(
          a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7:
      return reinterpret_cast<Slot (*)(Slot, Slot, Slot, Slot, Slot, Slot, Slot)>(address)(
          a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  }
  Check(false, std::string(what) + ": no call of " + std::to_string(args.size()) + " arguments");
  return 0;
}
#endif

// Set by main to its own Exports once all names are resolved, and null again before the DLL is
// unloaded. The wrappers below use it without a check, so they may run only in between.
const Exports *gDll = nullptr;
// One flag serves both embedders and flips at each call of either, so the name a call takes
// depends on how many embeds of both kinds came before. It is unsynchronized, like the turn
// counter.
bool gUseLoadLibNames = false;  // alternates the embedders' two names

bool EmbedBmp(const Bytes &frame, int w, int h, int packed, int bottomUp,
              const std::string &path) {
  gUseLoadLibNames = !gUseLoadLibNames;
  const void *fn = gUseLoadLibNames ? gDll->embedBmpLoadLib : gDll->embedBmp;
  // The export returns an unsigned char, so only the low byte of the result register is defined.
  // Without the mask, leftover upper bits could make a successful save look like a failure.
  return (Call(fn, {Word(frame.data()), Word(w), Word(h), Word(packed), Word(bottomUp),
                    Word(path.c_str())},
               "QuarnEmbedWatermark_Bmp") & 0xFF) == 1;
}

bool EmbedJpg(const Bytes &frame, int w, int h, int packed, int bottomUp, int quality,
              const std::string &path) {
  gUseLoadLibNames = !gUseLoadLibNames;
  const void *fn = gUseLoadLibNames ? gDll->embedJpgLoadLib : gDll->embedJpg;
  // Seven arguments, with quality between the row-order flag and the path. The slots carry no
  // types, so the order written here is all that matches them to the export's parameters. The mask
  // is there for the same reason as in EmbedBmp.
  return (Call(fn, {Word(frame.data()), Word(w), Word(h), Word(packed), Word(bottomUp),
                    Word(quality), Word(path.c_str())},
               "QuarnEmbedWatermark_Jpg") & 0xFF) == 1;
}

// bits points to memory of the DLL and is not owned here. TestRoundTrips requires the same address
// from each extraction, so compare or copy the bits before extracting again.
struct Found {
  const uint8_t *bits;
  int width, height, tamper;
  // Compares 1024 bytes, one for each pixel of the 32 x 32 logo. logo must hold at least that
  // many, and a null result counts as no match.
  bool Is(const Bytes &logo) const {
    return bits != nullptr && std::memcmp(bits, logo.data(), 1024) == 0;
  }
};

Found Extract(bool jpeg, const std::string &path) {
  // The -1 values are ones the tests do not expect. A check for 32 x 32 or tamper 0 thus also
  // proves that the DLL wrote to the outputs, even when it returned null.
  Found found{nullptr, -1, -1, -1};
  Slot result = Call(jpeg ? gDll->extractJpg : gDll->extractBmp,
                         {Word(path.c_str()), Word(&found.width), Word(&found.height),
                          Word(&found.tamper)},
                         jpeg ? "QuarnExtractWatermark_Jpg" : "QuarnExtractWatermark_Bmp");
  found.bits = reinterpret_cast<const uint8_t *>(result);
  return found;
}

// ---- the export table and the import table of the loaded DLL --------------

const IMAGE_NT_HEADERS *Headers(HMODULE module) {
  // A module handle is the address at which the image is mapped. In a loaded image the relative
  // addresses of the headers can be added to it directly, without translating them to file
  // offsets.
  auto *base = reinterpret_cast<const uint8_t *>(module);
  auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
}

// Reads the names from the table itself, since GetProcAddress can confirm a known name but cannot
// show an unexpected one. The names come in table order, which Resolve relies on when it compares.
std::vector<std::string> ExportNames(HMODULE module) {
  auto *base = reinterpret_cast<const uint8_t *>(module);
  const IMAGE_DATA_DIRECTORY &dir =
      Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  // An address of 0 means that the image has no export directory. Without this test the image's
  // own header would be read as one.
  if (dir.VirtualAddress == 0) return names;
  auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
  auto *nameRvas = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
  // Counts names, not functions: an alias adds a name of its own for the same address. An export
  // known by its ordinal alone does not appear.
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.emplace_back(reinterpret_cast<const char *>(base + nameRvas[i]));
  }
  return names;
}

// The slot of the DLL's import address table through which it calls
// dll!function, or null.
void **ImportSlot(HMODULE module, const char *dll, const char *function) {
  auto *base = reinterpret_cast<uint8_t *>(module);
  const IMAGE_DATA_DIRECTORY &dir =
      Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  auto *desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
  // The array has no count; it ends with a descriptor whose fields are zero.
  for (; desc->Name != 0; ++desc) {
    // Compared without regard to case, because Windows treats module names that way and an import
    // table may spell USER32.dll differently. The function name below is compared exactly.
    if (lstrcmpiA(reinterpret_cast<const char *>(base + desc->Name), dll) != 0) continue;
    // Two parallel arrays: this one still holds the names after loading, while the loader has
    // overwritten the other with addresses. The index at which a name is found is therefore the
    // index of its call slot.
    auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + desc->OriginalFirstThunk);
    auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + desc->FirstThunk);
    for (int i = 0; names[i].u1.AddressOfData != 0; ++i) {
      // An import by ordinal has no name entry. Its value is a number, not a relative address, and
      // following it would read from a meaningless place.
      if (names[i].u1.Ordinal & IMAGE_ORDINAL_FLAG) continue;
      auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names[i].u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) == 0) {
        return reinterpret_cast<void **>(&slots[i].u1.Function);
      }
    }
  }
  return nullptr;
}

void *Patch(void **slot, void *replacement) {
  // The page with the import addresses may be read-only after loading, so it is opened for the one
  // write and then given back its former protection. This redirects calls that this module makes
  // through the slot and no other module's.
  DWORD old = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
  // Read before the slot is overwritten; the caller needs it to put the real function back by a
  // second Patch.
  void *previous = *slot;
  *slot = replacement;
  // old is passed as the output too, because VirtualProtect fails without a place for the former
  // protection. That value is not used.
  VirtualProtect(slot, sizeof *slot, old, &old);
  return previous;
}

// What the DLL showed through its MessageBoxA slot.
struct Box {
  // text and caption are copies, since the pointers handed to a message box are sure to be valid
  // only during the call.
  HWND owner;
  std::string text, caption;
  UINT type;
};
// RecordMessageBox appends and TestMessageBox clears it before each damaged still, so the count
// belongs to one extraction.
std::vector<Box> gBoxes;
HWND const kActiveWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5A5A0));

// Must have the signature and WINAPI convention of MessageBoxA, because the DLL calls it through
// the patched slot. It returns at once, so the run does not wait for somebody to press OK.
int WINAPI RecordMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  gBoxes.push_back({owner, text ? text : "<null>", caption ? caption : "<null>", type});
  return IDOK;
}
HWND WINAPI FakeActiveWindow() { return kActiveWindow; }

// What the DLL handed a host's notice handler.
struct Notice {
  std::string caption, text;
  void *context;
};
std::vector<Notice> gNotices;

void QUARN_CALLBACK RecordNotice(const char *caption, const char *text, void *context) {
  gNotices.push_back({caption ? caption : "<null>", text ? text : "<null>", context});
}

// ---- the generator --------------------------------------------------------

// The noise of a tamper verdict on a thread whose state was never seeded:
// the low bits of 1024 draws from state 1 (Overview).
Bytes NoiseFromStateOne() {
  Bytes bits(1024);
  uint32_t state = 1;
  for (auto &bit : bits) {
    // The multiplication wraps modulo 2^32, which the unsigned type guarantees. From state 1 the
    // first new state is 214013 + 2531011 = 2745024; shifted right by 16 this is 41, so the first
    // bit is 1.
    state = state * 214013u + 2531011u;
    bit = static_cast<uint8_t>((state >> 16) & 1);
  }
  return bits;
}

// Carries the path in and the result out. tamper stays -1 and bits stays empty if the thread does
// not run, and neither matches what the test expects.
struct ThreadExtraction {
  std::string path;
  Bytes bits;
  int tamper = -1;
};

DWORD WINAPI ExtractBmpOnThread(void *context) {
  auto *job = static_cast<ThreadExtraction *>(context);
  Found found = Extract(false, job->path);
  job->tamper = found.tamper;
  // Copied on the thread itself, before another extraction can write to the DLL's memory. A null
  // result leaves bits empty.
  if (found.bits != nullptr) job->bits.assign(found.bits, found.bits + 1024);
  return 0;
}

ThreadExtraction ExtractOnNewThread(const std::string &path) {
  ThreadExtraction job;
  job.path = path;
  // The thread gets the address of a local variable, so this function must not return before the
  // thread has ended. The endless wait below ensures that.
  HANDLE thread = CreateThread(nullptr, 0, ExtractBmpOnThread, &job, 0, nullptr);
  if (Check(thread != nullptr, "start a thread")) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  return job;
}

// ---- damage ---------------------------------------------------------------

// The entropy-coded data of the first scan: [start, end) in a still whose
// stream is followed by the 24-byte trailer.
bool ScanData(const Bytes &still, size_t &start, size_t &end) {
  // Starts behind the two bytes of SOI and takes the first FF DA pair, the start-of-scan marker.
  // The bound keeps both length bytes inside the still.
  for (size_t p = 2; p + 4 < still.size(); ++p) {
    if (still[p] == 0xFF && still[p + 1] == 0xDA) {
      // A segment's length is big-endian and counts its own two bytes but not the marker. With the
      // length bytes 00 0C the scan data begins at p + 2 + 12 = p + 14.
      start = p + 2 + (static_cast<size_t>(still[p + 2]) << 8 | still[p + 3]);
      end = still.size() - 24 - 2;  // before EOI
      // Asks for more than 64 bytes of scan data, so that the quarter and half points used for the
      // damage fall well inside it. On false the callers return the still unchanged.
      return start + 64 < end;
    }
  }
  return false;
}

// Flips bits all through the middle half of the scan, leaving markers and
// stuffed bytes alone; the trailer stays intact.
Bytes WithGarbledScan(const Bytes &still) {
  Bytes damaged = still;
  size_t start = 0, end = 0;
  if (!ScanData(still, start, end)) return damaged;
  size_t length = end - start;
  // For 400 bytes of scan data this runs from offset 100 to below 300 and visits each fifth byte,
  // 40 in all. The first quarter stays whole, so decoding starts normally and meets the damage on
  // the way.
  for (size_t p = start + length / 4; p < start + 3 * length / 4; p += 5) {
    // FF and the byte after it belong together: FF 00 is a stuffed data byte, and FF with another
    // value is a marker. Changing either half could turn one into the other.
    if (damaged[p] == 0xFF || damaged[p - 1] == 0xFF) continue;
    damaged[p] ^= 0x5A;
    // The flip can itself make an FF, as A5 ^ 5A does, and that would start a marker. 7F takes its
    // place and still differs from the old A5.
    if (damaged[p] == 0xFF) damaged[p] = 0x7F;
  }
  return damaged;
}

// The stream cut off in the middle of its scan, the trailer kept.
Bytes WithTruncatedScan(const Bytes &still) {
  size_t start = 0, end = 0;
  if (!ScanData(still, start, end)) return still;
  // Half of the scan data goes, and EOI with it, because the trailer follows the cut directly. The
  // loop below then steps back over FF bytes, so that the last one kept does not form a marker
  // with the trailer's first byte.
  size_t cut = start + (end - start) / 2;
  while (cut > start && still[cut - 1] == 0xFF) --cut;
  Bytes damaged(still.begin(), still.begin() + static_cast<long>(cut));
  damaged.insert(damaged.end(), still.end() - 24, still.end());
  return damaged;
}

// ---- the tests ------------------------------------------------------------

// What the process gave OutputDebugStringA: with no debugger attached, each
// string passes as an exception that a vectored handler sees first.
std::vector<std::string> gDebugStrings;

LONG WINAPI RecordDebugString(EXCEPTION_POINTERS *info) {
  const EXCEPTION_RECORD &record = *info->ExceptionRecord;
  if (record.ExceptionCode != DBG_PRINTEXCEPTION_C || record.NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  gDebugStrings.emplace_back(reinterpret_cast<const char *>(record.ExceptionInformation[1]));
  return EXCEPTION_CONTINUE_EXECUTION;
}

void TestLoadRefused(const std::string &dll, const std::string &work) {
  Bytes good = DefaultLogoFile();
  Bytes bits24 = good;
  bits24[28] = 24;  // the bit count field
  Bytes short2101(good.begin(), good.end() - 1);
  struct Case {
    const char *name;
    const Bytes *logo;
    const char *cause;  // what the debugger's output says of the logo
  } cases[] = {{"no-logo", nullptr, "is missing or cannot be read"},
               {"logo-24bit", &bits24, "is not an 8-bit BMP"},
               {"logo-2101", &short2101, "is shorter than"}};
  void *handler = AddVectoredExceptionHandler(1, RecordDebugString);
  for (const Case &c : cases) {
    std::string copy = FolderWithDll(Join(work, c.name), dll, c.logo);
    gDebugStrings.clear();
    HMODULE module = LoadLibraryA(copy.c_str());
    Check(module == nullptr, std::string("LoadLibraryA is refused: ") + c.name);
    if (module != nullptr) FreeLibrary(module);
    // The refusal names the logo it tried and why.
    const std::string logo = Join(Join(work, c.name), "Logo.bmp");
    bool said = false;
    for (const std::string &text : gDebugStrings) {
      said = said || (text.find("QuarnWatermark cannot start: its logo") == 0 &&
                      text.find(c.cause) != std::string::npos);
      std::printf("  debug output for %s: \"%s\"\n", c.name, text.c_str());
    }
    Check(said, std::string("the debugger's output says why: ") + c.name);
  }
  RemoveVectoredExceptionHandler(handler);
  // A uniform picture is a valid logo of all zeros: the load goes through.
  Bytes uniform = quarn::tools::MakeLogoFile(Bytes(1024, 77).data());
  std::string copy = FolderWithDll(Join(work, "logo-uniform"), dll, &uniform);
  HMODULE module = LoadLibraryA(copy.c_str());
  Check(module != nullptr, "LoadLibraryA loads with a uniform Logo.bmp");
  if (module != nullptr) Check(FreeLibrary(module) != 0, "FreeLibrary after a uniform logo");
}

bool Resolve(HMODULE module, Exports &dll) {
  auto get = [&](const char *name) {
    const void *p = reinterpret_cast<const void *>(GetProcAddress(module, name));
    Check(p != nullptr, std::string("GetProcAddress finds ") + name);
    return p;
  };
  dll.embedJpg = get(kEmbedJpgName);
  dll.embedJpgLoadLib = get("QuarnEmbedWatermark_Jpg_LoadLib");
  dll.extractJpg = get(kExtractJpgName);
  dll.embedBmp = get(kEmbedBmpName);
  dll.embedBmpLoadLib = get("QuarnEmbedWatermark_Bmp_LoadLib");
  dll.extractBmp = get(kExtractBmpName);
  dll.setSealKey = get(kSetSealKeyName);
  dll.setTrustedKeys = get(kSetTrustedKeysName);
  dll.setSigner = get(kSetSignerName);
  dll.verifyStill = get(kVerifyStillName);
  dll.mapStill = get(kMapStillName);
  dll.setNoticeHandler = get(kSetNoticeHandlerName);
  dll.setTrustAnchors = get(kSetTrustAnchorsName);
  dll.setThreads = get(kSetThreadsName);
  Check(dll.embedJpg == dll.embedJpgLoadLib,
        std::string("QuarnEmbedWatermark_Jpg_LoadLib is ") + kEmbedJpgName);
  Check(dll.embedBmp == dll.embedBmpLoadLib,
        std::string("QuarnEmbedWatermark_Bmp_LoadLib is ") + kEmbedBmpName);
  // Neither the other build's names nor anything else.
  for (const char *absent : {QUARN_EXPORT_NAME("_QuarnEmbedWatermark_Bmp@24", "QuarnEmbedWatermark_Bmp"),
                             QUARN_EXPORT_NAME("_QuarnExtractWatermark_Jpg@16", "QuarnExtractWatermark_Jpg"),
                             QUARN_EXPORT_NAME("_QuarnSetSealKey@8", "QuarnSetSealKey"),
                             QUARN_EXPORT_NAME("_QuarnSetNoticeHandler@8", "QuarnSetNoticeHandler"),
                             "QuarnEmbedWatermark_Bmp@24", "DllMain"}) {
    Check(GetProcAddress(module, absent) == nullptr, std::string("no export named ") + absent);
  }
  std::vector<std::string> names = ExportNames(module);
  std::vector<std::string> expected = {kEmbedBmpName, "QuarnEmbedWatermark_Bmp_LoadLib",
                                       kEmbedJpgName, "QuarnEmbedWatermark_Jpg_LoadLib",
                                       kExtractBmpName, kExtractJpgName,
                                       kSetSealKeyName, kSetTrustedKeysName, kSetSignerName,
                                       kVerifyStillName, kMapStillName, kSetNoticeHandlerName,
                                       kSetTrustAnchorsName, kSetThreadsName};
  std::sort(expected.begin(), expected.end());
  Check(names == expected, "the export table holds exactly the exported names");
  return dll.embedJpg && dll.extractJpg && dll.embedBmp && dll.extractBmp &&
         dll.embedJpgLoadLib && dll.embedBmpLoadLib && dll.setSealKey && dll.setTrustedKeys &&
         dll.setSigner && dll.verifyStill && dll.mapStill && dll.setNoticeHandler &&
         dll.setTrustAnchors && dll.setThreads;
}

void TestRoundTrips(const std::string &folder, const Bytes &logo) {
  // Filled by the first extraction that returns a pointer; each later one in the eight
  // combinations must return the same address.
  const uint8_t *firstPointer = nullptr;
  for (bool jpeg : {false, true})
    for (bool packed : {false, true})
      for (bool bottomUp : {false, true}) {
        // The packed size is no multiple of 8 either way (142 = 17 * 8 + 6, 98 = 12 * 8 + 2), so
        // partial blocks at the edges are covered too. The BGR size is a multiple of 8 in both
        // directions.
        int w = packed ? 142 : 96, h = packed ? 98 : 64;
        Bytes frame = packed ? quarn::exchange::Yuy2Frame(w, h, 7)
                             : quarn::exchange::BgrFrame(w, h, 7);
        std::string name = std::string("rt-") + (packed ? "yuy2" : "bgr") +
                           (bottomUp ? "-up" : "-down") + (jpeg ? ".jpg" : ".bmp");
        std::string path = Join(folder, name);
        bool written = jpeg ? EmbedJpg(frame, w, h, packed, bottomUp, 80, path)
                            : EmbedBmp(frame, w, h, packed, bottomUp, path);
        Check(written, "save " + name);
        Found found = Extract(jpeg, path);
        Check(found.bits != nullptr && found.tamper == 0, "tamper 0 from " + name);
        Check(found.width == 32 && found.height == 32, "32 x 32 from " + name);
        Check(found.Is(logo), "the logo from " + name);
        if (firstPointer == nullptr) firstPointer = found.bits;
        Check(found.bits == firstPointer, "every extraction returns the one ResultBits");
      }
}

void TestAlteredBmp(const std::string &folder) {
  std::string path = Join(folder, "alter.bmp");
  Bytes frame = quarn::exchange::BgrFrame(96, 64, 3);
  Check(EmbedBmp(frame, 96, 64, 0, 0, path), "save alter.bmp");
  Bytes still = ReadBytes(path);
  // Expected outcomes: damage to the picture or the checksum gives tamper 1 with a pointer, while
  // damage to the signature gives null with tamper 0, as if no watermark were there.
  struct Case {
    const char *what;
    size_t pixel;
    int delta;  // added to the byte, or -1 to flip its low bit
    bool null;
    int tamper;
  } cases[] = {
      {"an even change at pixel byte 500", 500, 2, false, 1},
      {"a low bit at pixel byte 500", 500, -1, false, 1},
      {"a low bit of the checksum (pixel byte 140)", 140, -1, false, 1},
      {"a low bit of the signature (pixel byte 10)", 10, -1, true, 0},
  };
  for (const Case &c : cases) {
    Bytes altered = still;
    // The pixels follow 14 bytes of file header and 40 of info header, so pixel byte 500 is byte
    // 554 of the file. altered is a fresh copy in each case, so the changes do not add up.
    uint8_t &byte = altered[54 + c.pixel];
    byte = c.delta < 0 ? static_cast<uint8_t>(byte ^ 1) : static_cast<uint8_t>(byte + c.delta);
    std::string copy = Join(folder, "altered.bmp");
    WriteBytes(copy, altered);
    Found found = Extract(false, copy);
    Check((found.bits == nullptr) == c.null && found.tamper == c.tamper,
          std::string("BMP altered by ") + c.what + ": " +
              (c.null ? "null" : "pointer") + " with tamper " + std::to_string(c.tamper));
  }
  // A missing BMP gives tamper 0, unlike a missing JPEG, which TestAlteredJpeg expects to give 1.
  // The size is still reported as 32 x 32.
  Found missing = Extract(false, Join(folder, "no-such.bmp"));
  Check(missing.bits == nullptr && missing.tamper == 0 && missing.width == 32,
        "a missing BMP: null, tamper 0, 32 x 32");
  Found folderItself = Extract(false, folder);
  Check(folderItself.bits == nullptr && folderItself.tamper == 0, "a folder is no BMP");
}

// The detailed verdict through the export, its structure laid out as on
// Linux: a BMP still as saved, then with one pixel changed.
void TestVerdict(const std::string &folder) {
  static_assert(offsetof(QuarnVerdict, carriers) == 1176 &&
                    offsetof(QuarnVerdict, sealSignedAt) == 1248 &&
                    offsetof(QuarnVerdict, manifest) == 1256 &&
                    offsetof(QuarnVerdict, passed) == 1900 && sizeof(QuarnVerdict) == 1904,
                "the structure has one layout on every platform");
  std::string path = Join(folder, "verdict.bmp");
  Bytes frame = quarn::exchange::BgrFrame(96, 64, 9);
  // The still's verdict, after one pixel changed when altered.
  const auto verify = [&path](bool altered, int &filled) {
    if (altered) {
      Bytes still = ReadBytes(path);
      still[54 + 500] = static_cast<uint8_t>(still[54 + 500] + 2);
      WriteBytes(path, still);
    }
    QuarnVerdict verdict;
    verdict.size = sizeof verdict;
    // An int result: only the lower half of a 64-bit register is defined.
    filled = static_cast<int>(
        Call(gDll->verifyStill, {Word(path.c_str()), Word(&verdict)}, "QuarnVerifyStill"));
    return verdict;
  };
  Check(EmbedBmp(frame, 96, 64, 0, 0, path), "save verdict.bmp");
  for (bool altered : {false, true}) {
    int filled = 0;
    const QuarnVerdict verdict = verify(altered, filled);
    Check(filled == 1 && verdict.size == static_cast<int>(sizeof verdict),
          "QuarnVerifyStill fills the whole structure");
    Check(verdict.format == QUARN_FORMAT_BMP &&
              verdict.verdict == (altered ? QUARN_VERDICT_ALTERED : QUARN_VERDICT_INTACT) &&
              verdict.tamper == (altered ? 1 : 0),
          altered ? "a changed pixel: altered, tamper 1" : "the still as saved: intact");
    Check(std::strcmp(verdict.reasonName, altered ? "checksum-mismatch" : "intact") == 0,
          std::string("the reason is named ") + verdict.reasonName);
  }
  // A sealed still: its seal holds but its key is not trusted; once the
  // still changes, the seal decides the verdict.
  const Bytes seed(32, 0x77);
  Call(gDll->setSealKey, {Word(seed.data()), Word(32)}, "QuarnSetSealKey");
  Check(EmbedBmp(frame, 96, 64, 0, 0, path), "save verdict.bmp sealed");
  Call(gDll->setSealKey, {Word(nullptr), Word(0)}, "QuarnSetSealKey");
  for (bool altered : {false, true}) {
    int filled = 0;
    const QuarnVerdict verdict = verify(altered, filled);
    Check(filled == 1 &&
              (altered ? verdict.seal == QUARN_SEAL_DIGEST_MISMATCH &&
                             std::strcmp(verdict.reasonName, "seal-mismatch") == 0
                       : verdict.seal == QUARN_SEAL_UNTRUSTED &&
                             verdict.verdict == QUARN_VERDICT_INTACT),
          altered ? "a changed sealed still: seal-mismatch" : "a sealed still: intact, seal untrusted");
    Check(std::strlen(verdict.sealFingerprint) == 32 && verdict.sealSignedAt > 0,
          "the verdict names the signer's key and the signing time");
  }
  // One pixel byte's low bit flipped: one altered cell. Rows of 288 bytes,
  // bottom row first: byte 500 is in the second row from the bottom, in
  // pixel 70, so in cell (7, 8).
  Bytes still = ReadBytes(path);
  still[54 + 500] ^= 1;
  WriteBytes(path, still);
  QuarnVerdict verdict{};
  verdict.size = sizeof verdict;
  std::vector<QuarnTamperCell> cells(12 * 8);
  QuarnTamperRect rect{};
  QuarnTamperMap map{};
  map.size = sizeof map;
  map.cells = cells.data();
  map.cellCapacity = static_cast<int>(cells.size());
  map.rects = &rect;
  map.rectCapacity = 1;
  const int mapped = static_cast<int>(Call(
      gDll->mapStill, {Word(path.c_str()), Word(&verdict), Word(&map)}, "QuarnMapStill"));
  Check(mapped == 1 && map.mapped == 1 && map.columns == 12 && map.rows == 8 &&
            map.cellsFilled == 1 && map.alteredCells == 1 && map.rectCount == 1,
        "QuarnMapStill maps one altered cell");
  Check(rect.x == 64 && rect.y == 56 && rect.width == 8 && rect.height == 8 &&
            cells[7 * 12 + 8].mismatched == 1,
        "the altered cell is where the byte is");
  Check(verdict.verdict == QUARN_VERDICT_ALTERED, "the verdict beside the map: altered");
}

void TestAlteredJpeg(const std::string &folder) {
  std::string path = Join(folder, "alter.jpg");
  Bytes frame = quarn::exchange::BgrFrame(96, 64, 5);
  Check(EmbedJpg(frame, 96, 64, 0, 0, 85, path), "save alter.jpg");
  Bytes still = ReadBytes(path);
  std::string copy = Join(folder, "altered.jpg");

  Bytes chain = still;
  // The trailer is the last 24 bytes, and this flips one bit in its sixth byte. The JPEG stream
  // before it stays as it was.
  chain[chain.size() - 24 + 5] ^= 0x10;
  WriteBytes(copy, chain);
  Found found = Extract(true, copy);
  Check(found.bits == nullptr && found.tamper == 1, "JPEG with a changed chain value: null, tamper 1");

  Bytes longer = still;
  // One extra byte shifts the trailer away from the last 24 bytes of the file, though the stream
  // and the trailer themselves are unchanged.
  longer.push_back(0);
  WriteBytes(copy, longer);
  found = Extract(true, copy);
  Check(found.bits == nullptr && found.tamper == 1, "JPEG with a byte appended: null, tamper 1");

  Bytes noSoi = still;
  // Turns the opening FF D8 into FF D9, so the file no longer begins as a JPEG does.
  noSoi[1] = 0xD9;
  WriteBytes(copy, noSoi);
  found = Extract(true, copy);
  Check(found.bits == nullptr && found.tamper == 1, "JPEG without SOI: null, tamper 1");

  found = Extract(true, Join(folder, "no-such.jpg"));
  Check(found.bits == nullptr && found.tamper == 1 && found.width == 32,
        "a missing JPEG: null, tamper 1, 32 x 32");
}

// The key lives in locked memory, which Windows gives by VirtualLock: the
// DLL takes a key, seals what it writes, and reads its sealed stills as it
// reads unsealed ones.
void TestSealing(const std::string &folder, const Bytes &logo) {
  const Bytes seed(32, 0x5E);
  auto setKey = [&](const void *key, int length) {
    return static_cast<int>(Call(gDll->setSealKey, {Word(key), Word(length)}, "QuarnSetSealKey"));
  };
  Check(setKey(seed.data(), 31) == 0, "QuarnSetSealKey refuses a 31-byte seed");
  Check(static_cast<int>(Call(gDll->setTrustedKeys, {Word(seed.data()), Word(-1)},
                              "QuarnSetTrustedKeys")) == 0,
        "QuarnSetTrustedKeys refuses a negative count");
  Check(setKey(seed.data(), 32) == 1, "QuarnSetSealKey takes a 32-byte seed");
  Bytes frame = quarn::exchange::BgrFrame(96, 64, 4);
  for (bool jpeg : {false, true}) {
    std::string path = Join(folder, jpeg ? "sealed.jpg" : "sealed.bmp");
    Check(jpeg ? EmbedJpg(frame, 96, 64, 0, 0, 80, path) : EmbedBmp(frame, 96, 64, 0, 0, path),
          "save " + path);
    Found found = Extract(jpeg, path);
    Check(found.tamper == 0 && (jpeg ? found.bits != nullptr : found.Is(logo)),
          "the sealed still reads intact: " + path);
  }
  const Bytes jpeg = ReadBytes(Join(folder, "sealed.jpg"));
  Check(jpeg.size() > 21 && jpeg[21] == 0xEF, "the JPEG still has its seal segment");
  Check(ReadBytes(Join(folder, "sealed.bmp.seal")).size() == 187, "the BMP still has its seal file");
  Check(setKey(nullptr, 0) == 1, "QuarnSetSealKey(null) turns sealing off");
  // The signer's PEM is read by the DLL's own libcrypto.
  auto setSigner = [&](const char *chain, const char *key) {
    return static_cast<int>(Call(gDll->setSigner, {Word(chain), Word(key)}, "QuarnSetSigner"));
  };
  Check(setSigner("no certificate", "no key") == 0, "QuarnSetSigner refuses text that is no PEM");
  Check(setSigner(nullptr, nullptr) == 1, "QuarnSetSigner(null, null) turns manifests off");
  auto setAnchors = [&](const char *roots) {
    return static_cast<int>(Call(gDll->setTrustAnchors, {Word(roots)}, "QuarnSetTrustAnchors"));
  };
  Check(setAnchors("no certificate") == 0, "QuarnSetTrustAnchors refuses text that is no PEM");
  Check(setAnchors(nullptr) == 1, "QuarnSetTrustAnchors(null) trusts no root");
}

void TestFlags(const std::string &folder) {
  Bytes bgr = quarn::exchange::BgrFrame(96, 64, 9);
  Bytes yuy2 = quarn::exchange::Yuy2Frame(96, 64, 9);
  // Saves and returns the file's bytes, so that two ways of passing a flag can be compared by
  // their output.
  auto save = [&](const Bytes &frame, int packed, int bottomUp, const char *name) {
    std::string path = Join(folder, name);
    Check(EmbedBmp(frame, 96, 64, packed, bottomUp, path), std::string("save ") + name);
    return ReadBytes(path);
  };
  Bytes plain = save(bgr, 0, 0, "flags-0-0.bmp");
  // Only the low byte of a flag counts: 256 is 0x100 with low byte 0, so false, while 255 has low
  // byte FF, so true. A test of the whole int would take both for true.
  Check(save(bgr, 256, 256, "flags-256-256.bmp") == plain, "flags of 256 count as false");
  Bytes packedUp = save(yuy2, 1, 1, "flags-1-1.bmp");
  Check(save(yuy2, 255, 255, "flags-255-255.bmp") == packedUp, "flags of 255 count as true, as 1 does");
  Check(save(yuy2, 255, 256, "flags-255-256.bmp") != packedUp,
        "a row-order flag of 256 is not the one of 1");
  Check(packedUp != save(bgr, 256, 1, "flags-256-1.bmp"), "a packed flag of 256 is not the one of 1");

  const Bytes logo = quarn::exchange::DefaultLogoBits();
  // Here the logo is the proof instead of equal bytes. Each frame's layout fits its flag as the
  // DLL is to read it: 96 x 64 pixels take 12288 bytes as YUY2 and 18432 as BGR, so a misread flag
  // would garble the picture.
  struct Case {
    const Bytes *frame;
    int packed, bottomUp;
    const char *name;
  } cases[] = {{&bgr, 256, 256, "flags-256.jpg"}, {&yuy2, 1, 1, "flags-1.jpg"},
               {&yuy2, 255, 255, "flags-255.jpg"}};
  for (const Case &c : cases) {
    std::string path = Join(folder, c.name);
    Check(EmbedJpg(*c.frame, 96, 64, c.packed, c.bottomUp, 85, path), std::string("save ") + c.name);
    Found found = Extract(true, path);
    Check(found.tamper == 0 && found.Is(logo), std::string("the logo, tamper 0, from ") + c.name);
  }
}

void TestGeneratorPerThread(const std::string &folder) {
  std::string path = Join(folder, "noise.bmp");
  Check(EmbedBmp(quarn::exchange::BgrFrame(96, 64, 11), 96, 64, 0, 0, path), "save noise.bmp");
  Bytes still = ReadBytes(path);
  // Adding 2 leaves the byte's low bit as it was, and the still gives a pointer with tamper 1. The
  // bits behind that pointer are the noise this test compares.
  still[54 + 700] += 2;  // breaks the checksum only
  WriteBytes(path, still);
  const Bytes fresh = NoiseFromStateOne();
  ThreadExtraction first = ExtractOnNewThread(path);
  Check(first.tamper == 1 && first.bits == fresh,
        "a new thread draws its noise from its own state, starting at 1");
  // Had the two threads shared one state, this one would go on where the first stopped and draw
  // other bits. Equal noise shows that each starts afresh.
  ThreadExtraction second = ExtractOnNewThread(path);
  Check(second.tamper == 1 && second.bits == fresh, "so does every new thread");
  Found here = Extract(false, path);
  Check(here.tamper == 1 && here.bits != nullptr &&
            std::memcmp(here.bits, fresh.data(), 1024) != 0,
        "the loading thread draws from the state seeded at attach");
}

// Threads that save their own pictures at the same time, every second one
// larger than the buffers' first capacity, each get the still that a call
// on its own writes: the calls take turns on the module.
struct OverlappingSaver {
  // Each job has its own frame, path and expected bytes, so the threads share nothing of the
  // test's but the wrong counter.
  const Exports *dll;
  Bytes frame;
  int width, height;
  std::string path;
  Bytes expected;
  // Points to one counter shared by all jobs, which must live until the last thread has ended.
  LONG *wrong;
};

DWORD WINAPI SaveOverAndOver(void *context) {
  auto *job = static_cast<OverlappingSaver *>(context);
  using EmbedBmpFn = unsigned char(__stdcall *)(const unsigned char *, int, int, int, int,
                                                 const char *);
  // Called directly instead of through EmbedBmp and Call, whose flag and counters are not
  // synchronized. The compiler passes the arguments by the signature written above, which must
  // therefore match the export.
  auto embed = reinterpret_cast<EmbedBmpFn>(const_cast<void *>(job->dll->embedBmp));
  for (int round = 0; round < 4; ++round) {
    if ((embed(job->frame.data(), job->width, job->height, 0, 0, job->path.c_str()) & 0xFF) !=
            1 ||
        ReadBytes(job->path) != job->expected) {
      // Atomic, because several threads may find a wrong still at the same moment. Check is left
      // to the main thread for the same reason.
      InterlockedIncrement(job->wrong);
    }
  }
  return 0;
}

// A save of a frame large enough to be cut into stripes, made on a new
// thread so that its draws start from the generator's state 1: with the
// DLL's threads on, the same file as with them off, and the logo reads
// back.
struct ThreadedSave {
  Bytes frame;
  int width, height, packed, bottomUp;
  std::string path;
  bool written = false;
};

DWORD WINAPI SaveJpgOnThread(void *context) {
  auto *job = static_cast<ThreadedSave *>(context);
  job->written =
      EmbedJpg(job->frame, job->width, job->height, job->packed, job->bottomUp, 90, job->path);
  return 0;
}

void TestThreads(const std::string &folder, const Bytes &logo) {
  auto setThreads = [](int n) {
    return static_cast<int>(Call(gDll->setThreads, {Word(n)}, "QuarnSetThreads"));
  };
  Check(setThreads(-1) == 0, "QuarnSetThreads refuses a negative count");
  for (int packed : {0, 1}) {
    ThreadedSave job;
    job.width = 1920;
    job.height = 1088;
    job.packed = packed;
    job.bottomUp = packed;
    job.frame = packed ? quarn::exchange::Yuy2Frame(job.width, job.height, 5)
                       : quarn::exchange::BgrFrame(job.width, job.height, 5);
    Bytes stills[2];
    for (int threads : {1, 0}) {
      Check(setThreads(threads) == 1, "QuarnSetThreads(" + std::to_string(threads) + ")");
      job.path = Join(folder, "threads-" + std::to_string(threads) + ".jpg");
      HANDLE thread = CreateThread(nullptr, 0, SaveJpgOnThread, &job, 0, nullptr);
      if (!Check(thread != nullptr, "start a thread")) return;
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
      Check(job.written, "save " + job.path);
      stills[threads == 0] = ReadBytes(job.path);
    }
    Check(!stills[0].empty() && stills[0] == stills[1],
          std::string("the ") + (packed ? "packed" : "24-bit") +
              " frame saved on every core is the file saved on one");
    Found found = Extract(true, job.path);
    Check(found.bits != nullptr && found.tamper == 0 && found.Is(logo),
          "the logo from the still saved on every core");
  }
  // Left on, so that the DLL unloads with threads wanted.
  Check(setThreads(0) == 1, "QuarnSetThreads(0) stays on to the unload");
}

void TestOverlappingCalls(const std::string &folder) {
  constexpr int kThreads = 6;
  LONG wrong = 0;
  std::vector<OverlappingSaver> jobs;
  for (int k = 0; k < kThreads; ++k) {
    const bool large = k % 2 == 1;
    // Even k gives small pictures (96 x 64, 128 x 80, 160 x 96) and odd k large ones (1008 x 752,
    // 976 x 720, 944 x 688). No two threads save the same size, so a mix-up of their data shows in
    // the bytes.
    const int w = large ? 1024 - 16 * k : 96 + 16 * k, h = large ? 768 - 16 * k : 64 + 8 * k;
    char name[32];
    std::snprintf(name, sizeof name, "overlap%d.bmp", k);
    OverlappingSaver job{gDll, quarn::exchange::BgrFrame(w, h, 30 + k), w, h, Join(folder, name),
                         {}, &wrong};
    Check(EmbedBmp(job.frame, w, h, 0, 0, job.path), std::string("save ") + name);
    // Taken while no other call is running; this is the reference each overlapping save must
    // reproduce byte for byte.
    job.expected = ReadBytes(job.path);
    jobs.push_back(std::move(job));
  }
  std::vector<HANDLE> threads;
  // Threads start only once all jobs are in the vector. Each gets the address of an element, and
  // adding another job could move the elements elsewhere.
  for (OverlappingSaver &job : jobs) {
    threads.push_back(CreateThread(nullptr, 0, SaveOverAndOver, &job, 0, nullptr));
  }
  for (HANDLE thread : threads) {
    if (thread != nullptr) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
  }
  char what[96];
  std::snprintf(what, sizeof what, "%d threads saving at once each get their own still (%ld wrong)",
                kThreads, static_cast<long>(wrong));
  // Read after all waits, when no thread can change the counter any more.
  Check(wrong == 0, what);
}

void TestMessageBox(HMODULE module, const std::string &folder) {
  void **boxSlot = ImportSlot(module, "USER32.dll", "MessageBoxA");
  void **activeSlot = ImportSlot(module, "USER32.dll", "GetActiveWindow");
  if (!Check(boxSlot != nullptr && activeSlot != nullptr,
             "the DLL imports USER32!MessageBoxA and USER32!GetActiveWindow")) {
    return;
  }
  void *oldBox = Patch(boxSlot, reinterpret_cast<void *>(&RecordMessageBox));
  void *oldActive = Patch(activeSlot, reinterpret_cast<void *>(&FakeActiveWindow));

  std::string path = Join(folder, "box.jpg");
  Check(EmbedJpg(quarn::exchange::BgrFrame(160, 120, 13), 160, 120, 0, 0, 90, path),
        "save box.jpg");
  Bytes still = ReadBytes(path);
  Found found = Extract(true, path);
  Check(found.tamper == 0 && gBoxes.empty(), "an intact JPEG shows no box");

  struct Case {
    const char *what;
    Bytes damaged;
  } cases[] = {{"a garbled scan", WithGarbledScan(still)},
               {"a scan cut short", WithTruncatedScan(still)}};
  for (const Case &c : cases) {
    gBoxes.clear();
    std::string copy = Join(folder, "damaged.jpg");
    WriteBytes(copy, c.damaged);
    found = Extract(true, copy);
    Check(found.tamper == 1, std::string("a JPEG with ") + c.what + ": tamper 1");
    if (Check(gBoxes.size() == 1, std::string("a JPEG with ") + c.what + " shows one box, shows " +
                                      std::to_string(gBoxes.size()))) {
      const Box &box = gBoxes[0];
      std::printf("  box for %s: \"%s\"\n", c.what, box.text.c_str());
      Check(box.owner == kActiveWindow, "the box is owned by the active window");
      Check(box.caption == "JPEG Error", "the box is captioned \"JPEG Error\"");
      Check(box.type == MB_OK, "the box is MB_OK");
      Check(!box.text.empty() && box.text.size() < 200, "the box shows the codec's message");
    }
  }
  // A host's handler takes the notice instead, in the exports' convention,
  // with its context; a null one brings the box back.
  static int context;
  gNotices.clear();
  Call(gDll->setNoticeHandler, {Word(reinterpret_cast<const void *>(&RecordNotice)),
                                Word(&context)},
       "QuarnSetNoticeHandler");
  gBoxes.clear();
  std::string copy = Join(folder, "damaged.jpg");
  WriteBytes(copy, WithGarbledScan(still));
  found = Extract(true, copy);
  Check(found.tamper == 1 && gBoxes.empty(), "with a notice handler a damaged JPEG shows no box");
  Check(gNotices.size() == 1 && gNotices[0].caption == "JPEG Error" &&
            gNotices[0].context == &context && !gNotices[0].text.empty(),
        "the handler takes the codec's warning with its context");
  Call(gDll->setNoticeHandler, {Word(static_cast<const void *>(nullptr)), Word(&context)},
       "QuarnSetNoticeHandler");
  found = Extract(true, copy);
  Check(gBoxes.size() == 1 && gNotices.size() == 1, "a null handler brings the box back");
  Patch(boxSlot, oldBox);
  Patch(activeSlot, oldActive);
}

#if defined(__i386__)
// Every export entered with the stack 4, 8 and 12 bytes off 16, doing work
// that reaches the SIMD paths (the packed frame's conversion, the BMP passes,
// the coefficient screening, the signing, the verdict): the DLL realigns on
// entry, so each still and each answer equals the one of an aligned call.
void TestMisalignedStacks(const std::string &folder, const Bytes &logo) {
  const int w = 142, h = 98;
  const Bytes yuy2 = quarn::exchange::Yuy2Frame(w, h, 31);
  // The JPEG large enough for the verdict's count of carriers.
  const int jw = 320, jh = 240;
  const Bytes bgr = quarn::exchange::BgrFrame(jw, jh, 31);
  const std::string bmp = Join(folder, "aligned.bmp"), jpg = Join(folder, "aligned.jpg");
  gMisalign = 0;
  Check(EmbedBmp(yuy2, w, h, 1, 1, bmp), "save aligned.bmp");
  const Bytes alignedBmp = ReadBytes(bmp);
  Check(EmbedJpg(bgr, jw, jh, 0, 0, 85, jpg), "save aligned.jpg");
  // The detailed verdict of each still, the whole structure compared.
  auto verify = [](const std::string &path) {
    QuarnVerdict verdict;
    std::memset(&verdict, 0, sizeof verdict);
    verdict.size = sizeof verdict;
    Call(gDll->verifyStill, {Word(path.c_str()), Word(&verdict)}, "QuarnVerifyStill");
    return verdict;
  };
  auto same = [](const QuarnVerdict &a, const QuarnVerdict &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  const QuarnVerdict alignedBmpVerdict = verify(bmp), alignedJpgVerdict = verify(jpg);
  Check(alignedBmpVerdict.verdict == QUARN_VERDICT_INTACT &&
            alignedJpgVerdict.verdict == QUARN_VERDICT_INTACT,
        std::string("QuarnVerifyStill finds aligned.bmp and aligned.jpg intact (") +
            alignedBmpVerdict.reasonName + ", " + alignedJpgVerdict.reasonName + ")");
  const Bytes seed(32, 0x3C);
  for (int misalign : {4, 8, 12}) {
    gMisalign = misalign;
    std::string off = " entered ";
    off += std::to_string(misalign) + " bytes off 16";
    // Sealing on, so that the embedders run the signing too.
    Check(Call(gDll->setSealKey, {Word(seed.data()), Word(32)}, "QuarnSetSealKey") == 1,
          "QuarnSetSealKey takes a key," + off);
    Check(Call(gDll->setTrustedKeys, {Word(seed.data()), Word(1)}, "QuarnSetTrustedKeys") == 1,
          "QuarnSetTrustedKeys takes a key," + off);
    for (const char *name : {"misaligned-a", "misaligned-b"}) {  // the embedders alternate their names
      const std::string still = Join(folder, name);
      Check(EmbedBmp(yuy2, w, h, 1, 1, still + ".bmp") && ReadBytes(still + ".bmp") == alignedBmp,
            "QuarnEmbedWatermark_Bmp writes the aligned call's bytes," + off);
      Check(EmbedJpg(bgr, jw, jh, 0, 0, 85, still + ".jpg") && Extract(true, still + ".jpg").Is(logo),
            "QuarnEmbedWatermark_Jpg writes a still that gives the logo," + off);
    }
    Found fromBmp = Extract(false, bmp);
    Check(fromBmp.tamper == 0 && fromBmp.Is(logo), "QuarnExtractWatermark_Bmp reads the logo," + off);
    Found fromJpg = Extract(true, jpg);
    Check(fromJpg.tamper == 0 && fromJpg.Is(logo), "QuarnExtractWatermark_Jpg reads the logo," + off);
    Check(same(verify(bmp), alignedBmpVerdict) && same(verify(jpg), alignedJpgVerdict),
          "QuarnVerifyStill gives the aligned call's verdicts," + off);
  }
  gMisalign = -1;
  Call(gDll->setSealKey, {Word(nullptr), Word(0)}, "QuarnSetSealKey");
  Call(gDll->setTrustedKeys, {Word(nullptr), Word(0)}, "QuarnSetTrustedKeys");
}
#endif

void TestWriting(const std::string &folder) {
  std::string path = Join(folder, "replace.bmp");
  Bytes first = quarn::exchange::BgrFrame(96, 64, 21);
  Bytes second = quarn::exchange::BgrFrame(96, 64, 22);
  Check(EmbedBmp(first, 96, 64, 0, 0, path), "save replace.bmp");
  Bytes before = ReadBytes(path);
  Check(EmbedBmp(second, 96, 64, 0, 0, path), "replace replace.bmp");
  Bytes after = ReadBytes(path);
  Check(!after.empty() && after != before && after.size() == before.size(),
        "the replaced still holds the new picture");
  Check(!EmbedBmp(first, 96, 64, 0, 0, folder), "a folder cannot be written as a still");
  Check(!EmbedBmp(first, 96, 64, 0, 0, Join(folder, "no-such-folder\\x.bmp")),
        "a still in a missing folder fails");
  Check(EmbedBmp(first, 96, 64, 0, 0, "NUL"), "a device (NUL) is written in place");

  // A viewer showing the still holds it open. One that shares writing, as
  // fopen(path, "rb") does, sees the new still written in place; one that
  // shares only reading keeps the old still, as fopen(path, "wb") would.
  HANDLE viewer = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(viewer != INVALID_HANDLE_VALUE, "a viewer opens replace.bmp");
  Check(EmbedBmp(first, 96, 64, 0, 0, path), "replace a still that a viewer holds open");
  // The file holds the first picture again, which the viewer reads from the start.
  Bytes seen(before.size() + 1);
  DWORD got = 0;
  Check(ReadFile(viewer, seen.data(), static_cast<DWORD>(seen.size()), &got, nullptr) &&
            got == before.size() && Bytes(seen.begin(), seen.begin() + got) == before,
        "the viewer's handle reads the new still, written in place");
  CloseHandle(viewer);
  viewer = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(!EmbedBmp(second, 96, 64, 0, 0, path),
        "a still held open without shared writing is not replaced");
  CloseHandle(viewer);
  Check(ReadBytes(path) == before, "and keeps its old bytes");

  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  Check(!EmbedBmp(second, 96, 64, 0, 0, path), "a read-only still is not replaced");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  Check(ReadBytes(path) == before, "and keeps its old bytes");

  // A still of two names changes under both, as with fopen.
  const std::string other = Join(folder, "linked.bmp");
  Check(CreateHardLinkA(other.c_str(), path.c_str(), nullptr) != 0, "link replace.bmp");
  Check(EmbedBmp(second, 96, 64, 0, 0, path), "replace a hard-linked still");
  Check(ReadBytes(other) == after && ReadBytes(path) == after,
        "both names hold the new still");

  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(Join(folder, "*.qwtmp-*").c_str(), &data);
  Check(search == INVALID_HANDLE_VALUE, "no temporary file is left behind");
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

void TestExchange(const std::string &linuxStills, const std::string &outStills) {
  const Bytes logo = quarn::exchange::DefaultLogoBits();
  CreateDirectoryA(outStills.c_str(), nullptr);
  // Both directions in one loop: the DLL's stills go to outStills for the other library to read,
  // and the stills of the same names in linuxStills are read here.
  for (const auto &still : quarn::exchange::ExchangeCases()) {
    Bytes frame = quarn::exchange::FrameFor(still);
    std::string out = Join(outStills, still.name);
    bool written = still.jpeg ? EmbedJpg(frame, still.width, still.height, still.packed,
                                         still.bottomUp, quarn::exchange::kJpegQuality, out)
                              : EmbedBmp(frame, still.width, still.height, still.packed,
                                         still.bottomUp, out);
    Check(written, "the DLL saves the exchange still " + still.name);
    Found found = Extract(still.jpeg, Join(linuxStills, still.name));
    // Tamper 0 alone would not do: a BMP without a watermark gives it too, with a null pointer.
    // The logo has to match as well.
    Check(found.tamper == 0 && found.Is(logo),
          "the DLL verifies the Linux library's " + still.name);
  }
}

// The DLL's own libcrypto reads the PEM chain and key that the Linux side
// made with openssl (signer-chain.pem, signer.key beside the exchange
// stills) and signs a JPEG still with them; the reference SDK then judges
// signed.jpg on the Linux side.
void TestSigning(const std::string &linuxStills, const std::string &outStills) {
  const Bytes chainFile = ReadBytes(Join(linuxStills, "signer-chain.pem"));
  const Bytes keyFile = ReadBytes(Join(linuxStills, "signer.key"));
  const std::string chain(chainFile.begin(), chainFile.end()), key(keyFile.begin(), keyFile.end());
  auto setSigner = [&](const char *chainPem, const char *keyPem) {
    return static_cast<int>(Call(gDll->setSigner, {Word(chainPem), Word(keyPem)}, "QuarnSetSigner"));
  };
  if (!Check(!chain.empty() && !key.empty(), "the Linux side left a signer's chain and key")) return;
  Check(setSigner(chain.c_str(), key.c_str()) == 1, "QuarnSetSigner takes the openssl chain");
  const std::string path = Join(outStills, "signed.jpg");
  const Bytes frame = quarn::exchange::BgrFrame(320, 240, 6);
  Check(EmbedJpg(frame, 320, 240, 0, 0, 90, path), "save " + path);
  const Bytes still = ReadBytes(path);
  Check(still.size() > 24 && still[20] == 0xFF && still[21] == 0xEB &&
            std::memcmp(&still[24], "JP", 2) == 0,
        "the signed still has its manifest's APP11 segment after the JFIF header");
  Check(Extract(true, path).tamper == 0, "the signed still reads intact");

  // A signed BMP still's manifest goes in its sidecar, which an unsigned
  // save over the still removes; both are gone again after the check, so
  // that the exchange sees only its own stills.
  const std::string bmp = Join(outStills, "pair.bmp"), sidecar = Join(outStills, "pair.c2pa");
  Check(EmbedBmp(frame, 320, 240, 0, 0, bmp), "save " + bmp);
  const Bytes store = ReadBytes(sidecar);
  Check(store.size() > 8 && std::memcmp(&store[4], "jumb", 4) == 0,
        "the signed BMP still has its manifest store in pair.c2pa");
  Check(setSigner(nullptr, nullptr) == 1, "QuarnSetSigner(null, null) turns manifests off");
  Check(EmbedBmp(frame, 320, 240, 0, 0, bmp), "save " + bmp + " unsigned");
  Check(GetFileAttributesA(sidecar.c_str()) == INVALID_FILE_ATTRIBUTES,
        "an unsigned save over a signed BMP still removes its sidecar");
  DeleteFileA(bmp.c_str());
}

void TestRootFolder(const std::string &dll, const std::string &root) {
  Bytes logo = DefaultLogoFile();
  std::string copy = FolderWithDll(root, dll, &logo);
  HMODULE module = LoadLibraryA(copy.c_str());
  Check(module != nullptr, "the DLL loads from a drive's root folder " + root);
  // Must be unloaded before the second attempt. LoadLibraryA on a module that is still loaded
  // returns the existing one without looking for the logo again.
  if (module != nullptr) FreeLibrary(module);
  std::string noLogo = Join(root, "Logo.bmp");
  // The DLL stays in the root and only its logo goes, so the refusal below can come from nothing
  // else.
  DeleteFileA(noLogo.c_str());
  module = LoadLibraryA(copy.c_str());
  Check(module == nullptr, "and is refused there without its Logo.bmp");
  if (module != nullptr) FreeLibrary(module);
}

// The checking exports through the DLL's pointers, each call checked as
// every other.
struct DllCalls {
  const unsigned char *ExtractJpg(const char *path, int *w, int *h, int *tamper) const {
    return Bits(gDll->extractJpg, path, w, h, tamper, "QuarnExtractWatermark_Jpg");
  }
  const unsigned char *ExtractBmp(const char *path, int *w, int *h, int *tamper) const {
    return Bits(gDll->extractBmp, path, w, h, tamper, "QuarnExtractWatermark_Bmp");
  }
  int Verify(const char *path, QuarnVerdict *verdict) const {
    return static_cast<int>(Call(gDll->verifyStill, {Word(path), Word(verdict)}, "QuarnVerifyStill"));
  }
  int Map(const char *path, QuarnVerdict *verdict, QuarnTamperMap *map) const {
    return static_cast<int>(
        Call(gDll->mapStill, {Word(path), Word(verdict), Word(map)}, "QuarnMapStill"));
  }
  static const unsigned char *Bits(const void *fn, const char *path, int *w, int *h,
                                   int *tamper, const char *what) {
    return reinterpret_cast<const unsigned char *>(
        Call(fn, {Word(path), Word(w), Word(h), Word(tamper)}, what));
  }
};

// Every file of corpus through the DLL, in the order of their names, each
// codec warning caught as the message box the DLL shows.
int Probe(const std::string &dll, const std::string &work, const std::string &corpus,
          const std::string &out) {
  CreateDirectoryA(work.c_str(), nullptr);
  Bytes logoFile = DefaultLogoFile();
  HMODULE module = LoadLibraryA(FolderWithDll(Join(work, "probe"), dll, &logoFile).c_str());
  Exports exports;
  if (!Check(module != nullptr, "LoadLibraryA loads the DLL for the probe") ||
      !Resolve(module, exports)) {
    return 1;
  }
  gDll = &exports;
  void **boxSlot = ImportSlot(module, "USER32.dll", "MessageBoxA");
  if (!Check(boxSlot != nullptr, "the DLL imports USER32!MessageBoxA")) return 1;
  Patch(boxSlot, reinterpret_cast<void *>(&RecordMessageBox));
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(Join(corpus, "*").c_str(), &data);
  for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &data)) {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(data.cFileName);
  }
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  std::sort(names.begin(), names.end());
  Check(!names.empty(), "the corpus " + corpus + " holds files");
  FILE *lines = std::fopen(out.c_str(), "wb");  // "\n" as on Linux
  if (!Check(lines != nullptr, "open " + out)) return 1;
  quarn::exchange::ProbeOutcome outcome;
  for (const std::string &name : names) {
    quarn::exchange::PrepareProbe(outcome);
    gBoxes.clear();
    quarn::exchange::ProbeFile(DllCalls{}, Join(corpus, name).c_str(), outcome);
    for (const Box &box : gBoxes) outcome.notices.push_back(box.caption + ": " + box.text);
    std::fputs(quarn::exchange::ProbeLine(name, outcome).c_str(), lines);
  }
  Check(std::fclose(lines) == 0, "write " + out);
  gDll = nullptr;
  FreeLibrary(module);
  std::printf("wine_tests probe: %zu files, %d passed, %d failed\n", names.size(), gPassed,
              gFailed);
  return gFailed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 6 && std::strcmp(argv[1], "probe") == 0) {
    return Probe(argv[2], argv[3], argv[4], argv[5]);
  }
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: wine_tests DLL WORK LINUX_STILLS OUT_STILLS [ROOT_DRIVE]\n");
    return 2;
  }
  const std::string dll = argv[1], work = argv[2], linuxStills = argv[3], outStills = argv[4];
  char level[32] = "";
  GetEnvironmentVariableA("QUARN_CPU", level, sizeof level);
  std::printf("wine_tests: QUARN_CPU=%s\n", level);
  CreateDirectoryA(work.c_str(), nullptr);

  TestLoadRefused(dll, work);
  if (argc == 6) TestRootFolder(dll, argv[5]);

  Bytes logoFile = DefaultLogoFile();
  std::string folder = Join(work, "app");
  std::string copy = FolderWithDll(folder, dll, &logoFile);
  HMODULE module = LoadLibraryA(copy.c_str());
  Exports exports;
  if (Check(module != nullptr, "LoadLibraryA loads the DLL beside its Logo.bmp") &&
      Resolve(module, exports)) {
    gDll = &exports;
    const Bytes logo = quarn::exchange::DefaultLogoBits();
    TestRoundTrips(folder, logo);
#if defined(__i386__)
    TestMisalignedStacks(folder, logo);
#endif
    TestAlteredBmp(folder);
    TestAlteredJpeg(folder);
    TestSealing(folder, logo);
    TestVerdict(folder);
    TestFlags(folder);
    TestGeneratorPerThread(folder);
    TestOverlappingCalls(folder);
    TestThreads(folder, logo);
    TestMessageBox(module, folder);
    TestWriting(folder);
    TestExchange(linuxStills, outStills);
    TestSigning(linuxStills, outStills);
    gDll = nullptr;
    Check(FreeLibrary(module) != 0, "FreeLibrary unloads the DLL");
  }
  std::printf("wine_tests: %d passed, %d failed\n", gPassed, gFailed);
  return gFailed == 0 ? 0 : 1;
}
