// Failing file access loses nothing: no partial or temporary file, an
// existing still untouched, and never a verdict on bytes that were not read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "bmp/bmp_extract.h"
#include "platform/file_faults.h"
#include "seal/bmp_seal.h"
#include "seal/seal_keys.h"
#include "seal/seal_record.h"
#include "still/bmp_still_save.h"
#include "still/jpeg_still_save.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using testing::ReadBytes;
using testing::StartedModule;
using testing::TempDir;
using testing::WriteBytes;

// Makes one chosen step of the file access fail, then judges the outcome by the returned status
// and by what really lies in the folder. InjectFileFault arms a step before EmbedBmp or ExtractBmp
// runs; where a test goes on to a second call, the occurrence goes back to 0 first, so that this
// call shows what the failure left behind.
constexpr FrameLayout kFrame = testing::Bgr24Frame(64, 48, RowOrder::BottomFirst);

// Names come in whatever order the file system gives them, so the callers compare against one name
// or none.
std::vector<std::string> FolderEntries(const TempDir &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(FileFaults, AFailedWriteLeavesTheExistingStillAndNoTemporary) {
  StartedModule module;
  TempDir dir;
  const std::string path = dir.File("still.bmp");
  const std::vector<uint8_t> before = {9, 8, 7};
  std::vector<uint8_t> frame = testing::MakePhotoFrame(64, 48);
  const struct {
    FileStep step;
    // Counts from 1: 2 lets the first write through and fails the next, when part of the still is
    // already out.
    int occurrence;
  } faults[] = {{FileStep::Write, 1}, {FileStep::Write, 2}, {FileStep::Sync, 1},
                {FileStep::Close, 1}, {FileStep::Rename, 1}};
  // Through an unnamed temporary, and through a named one.
  for (bool named : {false, true}) {
    UseNamedTemporaries(named);
    for (const auto &fault : faults) {
      // Each round ends with a good save over this path, so the three old bytes must be put back
      // before the next fault.
      WriteBytes(path, before);
      InjectFileFault(fault.step, fault.occurrence);
      const Embedding failed = EmbedBmp(*module, frame.data(), kFrame, path.c_str());
      // Disarmed even if the fault never fired, or it could hit the second save of this round.
      InjectFileFault(fault.step, 0);
      EXPECT_EQ(EmbedStatus::WriteFailed, failed.status);
      EXPECT_EQ(EIO, failed.systemError);
      EXPECT_EQ(before, ReadBytes(path));
      EXPECT_EQ(std::vector<std::string>{"still.bmp"}, FolderEntries(dir));
      // Nothing of the failure stays behind: the next call works.
      EXPECT_EQ(EmbedStatus::Saved,
                EmbedBmp(*module, frame.data(), kFrame, path.c_str()).status);
      // 54 header bytes and 48 rows of 192; 192 is a multiple of 4, so the rows take no padding:
      // 9270.
      EXPECT_EQ(54u + 64 * 48 * 3, ReadBytes(path).size());
    }
  }
  UseNamedTemporaries(false);
}

TEST(FileFaults, TheFolderIsPutOnTheDiskAfterEachRename) {
  StartedModule module;
  const std::vector<uint8_t> seed(kSealSeedBytes, 5);
  ASSERT_TRUE(SetSealKey(module->Seal, seed.data(), kSealSeedBytes));
  TempDir dir;
  const std::string path = dir.File("still");
  std::vector<uint8_t> frame = testing::MakePhotoFrame(64, 48);
  // The JPEG still, the BMP still, and the BMP still's seal file after it.
  const struct {
    const char *what;
    bool jpeg;
    int occurrence;
  } saves[] = {{"JPEG", true, 1}, {"BMP", false, 1}, {"BMP seal file", false, 2}};
  for (const auto &save : saves) {
    SCOPED_TRACE(save.what);
    InjectFileFault(FileStep::SyncFolder, save.occurrence);
    const Embedding failed = save.jpeg
                                 ? EmbedJpeg(*module, frame.data(), kFrame, 75, path.c_str())
                                 : EmbedBmp(*module, frame.data(), kFrame, path.c_str());
    InjectFileFault(FileStep::SyncFolder, 0);
    EXPECT_EQ(EmbedStatus::WriteFailed, failed.status);
    EXPECT_EQ(EIO, failed.systemError);
  }
  // Skipped, as fuzzing may, the same saves succeed.
  SkipDiskSyncs(true);
  InjectFileFault(FileStep::Sync, 1);
  EXPECT_EQ(EmbedStatus::WriteFailed,
            EmbedBmp(*module, frame.data(), kFrame, path.c_str()).status)
      << "the fault seam still fires";
  EXPECT_EQ(EmbedStatus::Saved, EmbedBmp(*module, frame.data(), kFrame, path.c_str()).status);
  SkipDiskSyncs(false);
  EXPECT_TRUE(std::filesystem::exists(BmpSealPath(path.c_str())));
}

// A file of two names is written in place, so that both see the new still;
// a disk too full for the new bytes leaves the old ones under both names.
TEST(FileFaults, AHardLinkedStillChangesUnderEveryNameOrNotAtAll) {
  StartedModule module;
  TempDir dir;
  const std::string path = dir.File("still.bmp"), other = dir.File("other.bmp");
  const std::vector<uint8_t> before = {9, 8, 7};
  WriteBytes(path, before);
  ASSERT_EQ(0, link(path.c_str(), other.c_str()));
  std::vector<uint8_t> frame = testing::MakePhotoFrame(64, 48);
  InjectFileFault(FileStep::Reserve, 1);
  const Embedding full = EmbedBmp(*module, frame.data(), kFrame, path.c_str());
  InjectFileFault(FileStep::Reserve, 0);
  EXPECT_EQ(EmbedStatus::WriteFailed, full.status);
  EXPECT_EQ(ENOSPC, full.systemError);
  EXPECT_EQ(before, ReadBytes(path));
  EXPECT_EQ(before, ReadBytes(other));
  ASSERT_EQ(EmbedStatus::Saved, EmbedBmp(*module, frame.data(), kFrame, path.c_str()).status);
  EXPECT_EQ(54u + 64 * 48 * 3, ReadBytes(other).size());
  EXPECT_EQ(ReadBytes(path), ReadBytes(other));
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(2u, st.st_nlink);
  EXPECT_EQ(2u, FolderEntries(dir).size());
}

TEST(FileFaults, ANewStillIsNotLeftHalfWritten) {
  StartedModule module;
  TempDir dir;
  std::vector<uint8_t> frame = testing::MakePhotoFrame(64, 48);
  InjectFileFault(FileStep::Write, 2);
  EXPECT_EQ(EmbedStatus::WriteFailed,
            EmbedBmp(*module, frame.data(), kFrame, dir.File("new.bmp").c_str()).status);
  // There was no old still to fall back on, so the name itself must be missing too.
  EXPECT_TRUE(FolderEntries(dir).empty());
}

TEST(FileFaults, TargetsThatCannotBeFiles) {
  StartedModule module;
  TempDir dir;
  WriteBytes(dir.File("plain"), {1});
  std::vector<uint8_t> frame = testing::MakePhotoFrame(64, 48);
  // A folder named as the file, and a file named as the folder.
  const Embedding folder = EmbedBmp(*module, frame.data(), kFrame, dir.path().c_str());
  EXPECT_EQ(EmbedStatus::CannotCreate, folder.status);
  EXPECT_EQ(EISDIR, folder.systemError);
  const Embedding underFile =
      EmbedBmp(*module, frame.data(), kFrame, dir.File("plain/still.bmp").c_str());
  EXPECT_EQ(EmbedStatus::CannotCreate, underFile.status);
  EXPECT_EQ(ENOTDIR, underFile.systemError);
  EXPECT_EQ(std::vector<uint8_t>{1}, ReadBytes(dir.File("plain")));
}

TEST(FileFaults, AReadThatComesUpShortIsNoVerdict) {
  StartedModule module;
  TempDir dir;
  const std::string path = dir.File("still.bmp");
  std::vector<uint8_t> frame = testing::MakePhotoFrame(64, 48);
  ASSERT_EQ(EmbedStatus::Saved, EmbedBmp(*module, frame.data(), kFrame, path.c_str()).status);
  InjectFileFault(FileStep::Read, 1);  // as if the file shrank under the read
  Extraction found = ExtractBmp(*module, path.c_str());
  InjectFileFault(FileStep::Read, 0);
  EXPECT_EQ(nullptr, found.bits);
  EXPECT_EQ(ExtractStatus::Unreadable, found.status);
  // The same file passes once the fault is gone, so the failure above came from the read and not
  // from the still.
  EXPECT_EQ(ExtractStatus::Intact, ExtractBmp(*module, path.c_str()).status);
}

}  // namespace
}  // namespace quarn
