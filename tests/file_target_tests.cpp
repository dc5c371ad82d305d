// Where a still can be saved and what is left there: every kind of target
// gets what opening it for writing would give it, the replaced file's
// permissions, and no file of ours beside it, even when the saving process
// is killed half-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bmp/bmp_extract.h"
#include "jpeg/jpeg_extract.h"
#include "platform/file_faults.h"
#include "still/bmp_still_save.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using testing::ReadBytes;
using testing::StartedModule;
using testing::TempDir;
using testing::WriteBytes;
using Bytes = std::vector<uint8_t>;
using Names = std::set<std::string>;

// Run as root, the saving process becomes this user, so that permissions
// hold for it as for any user, and root stands for "another user".
constexpr uid_t kUnprivileged = 65534;
const bool kRoot = geteuid() == 0;
// Neither the saving user nor a shared folder's owner.
constexpr uid_t kThirdUser = 65533;

// Whether the kernel refuses to follow a link in a sticky folder open to
// all that neither the folder's owner nor the follower owns.
bool ProtectedSymlinks() {
  char value = '0';
  if (std::FILE *setting = std::fopen("/proc/sys/fs/protected_symlinks", "r")) {
    value = static_cast<char>(std::fgetc(setting));
    std::fclose(setting);
  }
  return value == '1';
}
const bool kProtectedSymlinks = ProtectedSymlinks();

// Makes path the saving user's own, as it would be had that user made it.
void Own(const std::string &path) {
  if (kRoot) {
    EXPECT_EQ(0, lchown(path.c_str(), kUnprivileged, kUnprivileged)) << path;
  }
}

// Makes folder a shared one like /tmp: open to all, sticky, and not the
// saving user's.
void Share(const std::string &folder) {
  if (kRoot) {
    EXPECT_EQ(0, lchown(folder.c_str(), 0, 0)) << folder;
  }
  EXPECT_EQ(0, chmod(folder.c_str(), 01777)) << folder;
}

Names Entries(const std::string &folder) {
  Names names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct stat StatOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return st;
}

mode_t ModeOf(const std::string &path) { return StatOf(path).st_mode & 07777; }

// Runs body in a child process under umask 027, as the unprivileged user when
// run as root. Returns body's result, or -1 when the child did not finish on
// its own: a call that blocks is killed after 10 s.
int InChild(const std::function<int()> &body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    umask(027);
    if (kRoot && (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 ||
                  setuid(kUnprivileged) != 0)) {
      _exit(100);
    }
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TargetCase {
  const char *what;
  // Prepares the folder and returns the name to save to.
  std::function<std::string(const std::string &folder)> prepare;
  EmbedStatus saved;
  // The folder afterwards: what each name holds, and that nothing else is there.
  std::function<void(const std::string &folder, const std::string &target)> check;
};

TEST(FileTargets, EachTargetGetsWhatOpeningItForWritingWouldGive) {
  StartedModule module;
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const Bytes frame = testing::MakePhotoFrame(64, 48);
  constexpr FrameLayout kFrame = testing::Bgr24Frame(64, 48, RowOrder::BottomFirst);
  ASSERT_EQ(EmbedStatus::Saved,
            EmbedBmp(*module, frame.data(), kFrame, dir.File("fresh").c_str()).status);
  const Bytes fresh = ReadBytes(dir.File("fresh"));
  const Bytes old = {1, 2, 3};

  // A file holding old, the saving user's own unless told otherwise.
  auto oldFile = [&](const std::string &path, mode_t mode, bool own = true) {
    WriteBytes(path, old);
    chmod(path.c_str(), mode);
    if (own) Own(path);
  };
  auto holds = [](const std::string &path, const Bytes &bytes, mode_t mode) {
    EXPECT_EQ(bytes, ReadBytes(path)) << path;
    EXPECT_EQ(mode, ModeOf(path)) << path;
    EXPECT_TRUE(S_ISREG(StatOf(path).st_mode)) << path;
  };
  const std::string longName(255, 'n');
  ino_t inPlace = 0;

  const TargetCase cases[] = {
      {"absent", [](const std::string &f) { return f + "/still.bmp"; }, EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         holds(t, fresh, 0640);  // 0666 less the umask
         EXPECT_EQ(Names{"still.bmp"}, Entries(f));
       }},
      {"regular",
       [&](const std::string &f) {
         oldFile(f + "/still.bmp", 0664);
         return f + "/still.bmp";
       },
       EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         holds(t, fresh, 0664);
         EXPECT_EQ(Names{"still.bmp"}, Entries(f));
       }},
      {"private",
       [&](const std::string &f) {
         oldFile(f + "/still.bmp", 0600);
         return f + "/still.bmp";
       },
       EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         holds(t, fresh, 0600);
         EXPECT_EQ(Names{"still.bmp"}, Entries(f));
       }},
      {"read-only",
       [&](const std::string &f) {
         oldFile(f + "/still.bmp", 0444);
         return f + "/still.bmp";
       },
       EmbedStatus::CannotCreate,
       [&](const std::string &f, const std::string &t) {
         holds(t, old, 0444);
         EXPECT_EQ(Names{"still.bmp"}, Entries(f));
       }},
      {"another user's, in a folder the saving user may write",
       [&](const std::string &f) {
         oldFile(f + "/still.bmp", 0644, false);
         return f + "/still.bmp";
       },
       // without root, the file is the saving user's own
       kRoot ? EmbedStatus::CannotCreate : EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         holds(t, kRoot ? old : fresh, 0644);
         EXPECT_EQ(Names{"still.bmp"}, Entries(f));
       }},
      {"writable, in a read-only folder",
       [&](const std::string &f) {
         oldFile(f + "/still.bmp", 0644);
         inPlace = StatOf(f + "/still.bmp").st_ino;
         chmod(f.c_str(), 0555);
         return f + "/still.bmp";
       },
       EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         holds(t, fresh, 0644);
         EXPECT_EQ(inPlace, StatOf(t).st_ino) << "written in place";
         EXPECT_EQ(Names{"still.bmp"}, Entries(f));
         chmod(f.c_str(), 0755);
       }},
      {"FIFO",
       [](const std::string &f) {
         EXPECT_EQ(0, mkfifo((f + "/still.bmp").c_str(), 0666));
         return f + "/still.bmp";
       },
       EmbedStatus::CannotCreate,
       [](const std::string &f, const std::string &t) {
         EXPECT_TRUE(S_ISFIFO(StatOf(t).st_mode));
         EXPECT_EQ(Names{"still.bmp"}, Entries(f));
       }},
      {"socket",
       [](const std::string &f) {
         const std::string path = f + "/still.bmp";
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         EXPECT_EQ(0, bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address));
         close(s);
         return path;
       },
       EmbedStatus::CannotCreate,
       [](const std::string &f, const std::string &t) {
         EXPECT_TRUE(S_ISSOCK(StatOf(t).st_mode));
         EXPECT_EQ(Names{"still.bmp"}, Entries(f));
       }},
      {"/dev/null", [](const std::string &) { return std::string("/dev/null"); },
       EmbedStatus::Saved,
       [](const std::string &f, const std::string &t) {
         EXPECT_TRUE(S_ISCHR(StatOf(t).st_mode));
         EXPECT_EQ(Names{}, Entries(f));
       }},
      {"symbolic link",
       [&](const std::string &f) {
         oldFile(f + "/real.bmp", 0644);
         EXPECT_EQ(0, symlink("real.bmp", (f + "/still.bmp").c_str()));
         Own(f + "/still.bmp");
         return f + "/still.bmp";
       },
       EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         EXPECT_TRUE(S_ISLNK(StatOf(t).st_mode));
         holds(f + "/real.bmp", fresh, 0644);
         EXPECT_EQ((Names{"real.bmp", "still.bmp"}), Entries(f));
       }},
      {"dangling symbolic link",
       [&](const std::string &f) {
         EXPECT_EQ(0, symlink("made.bmp", (f + "/still.bmp").c_str()));
         Own(f + "/still.bmp");
         return f + "/still.bmp";
       },
       EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         EXPECT_TRUE(S_ISLNK(StatOf(t).st_mode));
         holds(f + "/made.bmp", fresh, 0640);
         EXPECT_EQ((Names{"made.bmp", "still.bmp"}), Entries(f));
       }},
      {"longest name", [&](const std::string &f) { return f + "/" + longName; },
       EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         holds(t, fresh, 0640);
         EXPECT_EQ(Names{longName}, Entries(f));
       }},
      {"another user's file open to all, in a shared sticky folder",
       [&](const std::string &f) {
         Share(f);
         oldFile(f + "/still.bmp", 0666, false);
         return f + "/still.bmp";
       },
       // the rename is refused, and writing in place would leave the still
       // theirs; without root, the file is the saving user's own
       kRoot ? EmbedStatus::ForeignTarget : EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         holds(t, kRoot ? old : fresh, 0666);
         EXPECT_EQ(Names{"still.bmp"}, Entries(f));
       }},
      {"the saving user's file, in a shared sticky folder",
       [&](const std::string &f) {
         Share(f);
         oldFile(f + "/still.bmp", 0644);
         return f + "/still.bmp";
       },
       EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         holds(t, fresh, 0644);
         EXPECT_EQ(Names{"still.bmp"}, Entries(f));
       }},
      {"hard-linked",
       [&](const std::string &f) {
         oldFile(f + "/other.bmp", 0644);
         EXPECT_EQ(0, link((f + "/other.bmp").c_str(), (f + "/still.bmp").c_str()));
         return f + "/still.bmp";
       },
       EmbedStatus::Saved,
       [&](const std::string &f, const std::string &t) {
         holds(t, fresh, 0644);
         holds(f + "/other.bmp", fresh, 0644);
         EXPECT_EQ(StatOf(f + "/other.bmp").st_ino, StatOf(t).st_ino);
         EXPECT_EQ((Names{"other.bmp", "still.bmp"}), Entries(f));
       }},
      {"another user's symbolic link to the saving user's file, in a shared sticky folder",
       [&](const std::string &f) {
         Share(f);
         oldFile(f + "/real.bmp", 0644);
         EXPECT_EQ(0, symlink("real.bmp", (f + "/still.bmp").c_str()));
         if (kRoot) {
           EXPECT_EQ(0, lchown((f + "/still.bmp").c_str(), kThirdUser, kThirdUser));
         }
         return f + "/still.bmp";
       },
       // the kernel's guard, where it is on, refuses to follow the link
       kRoot && kProtectedSymlinks ? EmbedStatus::CannotCreate : EmbedStatus::Saved,
       [&](const std::string &f, const std::string &) {
         holds(f + "/real.bmp", kRoot && kProtectedSymlinks ? old : fresh, 0644);
         EXPECT_EQ((Names{"real.bmp", "still.bmp"}), Entries(f));
       }},
  };
  int folderNumber = 0;
  for (bool named : {false, true}) {
    for (const TargetCase &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", named temporary" : ", unnamed temporary"));
      const std::string folder = dir.File("case" + std::to_string(folderNumber++));
      std::filesystem::create_directory(folder);
      Own(folder);
      const std::string target = c.prepare(folder);
      EXPECT_EQ(static_cast<int>(c.saved), InChild([&] {
                  UseNamedTemporaries(named);
                  return static_cast<int>(
                      EmbedBmp(*module, frame.data(), kFrame, target.c_str()).status);
                }));
      c.check(folder, target);
    }
  }
}

TEST(FileTargets, AFullDiskKeepsTheOldStillWhenItIsWrittenInPlace) {
  StartedModule module;
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const std::string folder = dir.File("read-only");
  std::filesystem::create_directory(folder);
  const std::string target = folder + "/still.bmp";
  const Bytes old = {1, 2, 3};
  WriteBytes(target, old);
  Own(target);
  Own(folder);
  chmod(folder.c_str(), 0555);
  const Bytes frame = testing::MakePhotoFrame(64, 48);
  constexpr FrameLayout kFrame = testing::Bgr24Frame(64, 48, RowOrder::BottomFirst);
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
    // The folder refuses the temporary, and the disk the room for the still.
    EXPECT_EQ(ENOSPC, InChild([&] {
                UseNamedTemporaries(named);
                InjectFileFault(FileStep::Reserve, 1);
                const Embedding full = EmbedBmp(*module, frame.data(), kFrame, target.c_str());
                return full.status == EmbedStatus::WriteFailed ? full.systemError : 0;
              }));
    EXPECT_EQ(old, ReadBytes(target));
  }
  chmod(folder.c_str(), 0755);
}

TEST(FileTargets, OnlyRegularFilesAreReadAndNothingWaits) {
  StartedModule module;
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const std::string fifo = dir.File("still");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
  for (const std::string &path : {fifo, std::string("/dev/zero"), dir.path().string()}) {
    SCOPED_TRACE(path);
    // 1: no bits, with the format's failure tamper value, for both formats.
    EXPECT_EQ(1, InChild([&] {
                const Extraction jpeg = ExtractJpeg(*module, path.c_str());
                const Extraction bmp = ExtractBmp(*module, path.c_str());
                return jpeg.bits == nullptr && jpeg.tamper == kJpegFailureTamper &&
                       bmp.bits == nullptr && bmp.tamper == kBmpFailureTamper;
              }));
  }
}

// Whether the file system of folder makes unnamed files, which a killed
// process cannot leave behind.
bool MakesUnnamedFiles(const std::string &folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Starts saving frame as a BMP still at target in a child process; its exit
// status is 0 when the still was saved.
pid_t StartSaving(WatermarkModule &module, const Bytes &frame, const FrameLayout &layout,
                  const std::string &target, bool namedTemporary = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    UseNamedTemporaries(namedTemporary);
    _exit(EmbedBmp(module, frame.data(), layout, target.c_str()).status == EmbedStatus::Saved
              ? 0
              : 1);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  EXPECT_EQ(pid, waitpid(pid, &status, 0));
  return status;
}

// Stops a child; false when it had already ended.
bool Stop(pid_t pid) {
  kill(pid, SIGSTOP);
  int status = 0;
  EXPECT_EQ(pid, waitpid(pid, &status, WUNTRACED));
  return WIFSTOPPED(status);
}

TEST(FileTargets, ANamedTemporaryIsPrivateWhileItIsWritten) {
  StartedModule module;
  TempDir dir;
  constexpr int kWidth = 2048, kHeight = 1536;
  const Bytes frame = testing::MakePhotoFrame(kWidth, kHeight);
  constexpr FrameLayout kFrame = testing::Bgr24Frame(kWidth, kHeight, RowOrder::BottomFirst);
  const std::string target = dir.File("still.bmp");
  WriteBytes(target, {1, 2, 3});
  chmod(target.c_str(), 0600);
  // Each save is stopped every half millisecond and looked at, until its
  // temporary is seen or it ends.
  int seen = 0;
  for (int run = 0; run < 3; ++run) {
    const pid_t pid = StartSaving(*module, frame, kFrame, target, true);
    bool found = false;
    while (!found && (usleep(500), Stop(pid))) {
      for (const std::string &name : Entries(dir.path().string())) {
        if (name == "still.bmp") continue;
        EXPECT_EQ(0600u, ModeOf(dir.File(name))) << name;
        found = true;
      }
      kill(pid, SIGCONT);
    }
    EXPECT_EQ(0, WaitFor(pid));
    seen += found;
  }
  EXPECT_EQ(3, seen) << "every save was caught with its temporary";
  EXPECT_EQ(0600u, ModeOf(target));
}

TEST(FileTargets, AProcessKilledWhileSavingLeavesTheOldStillOrTheNewOne) {
  StartedModule module;
  TempDir dir;
  if (!MakesUnnamedFiles(dir.path().string())) {
    GTEST_SKIP() << "the file system of " << dir.path() << " makes no unnamed files";
  }
  // Two large pictures, saved over each other in turn.
  constexpr int kWidth = 2048, kHeight = 1536;
  const Bytes frames[] = {testing::MakePhotoFrame(kWidth, kHeight, 1),
                          testing::MakePhotoFrame(kWidth, kHeight, 2)};
  constexpr FrameLayout kFrame = testing::Bgr24Frame(kWidth, kHeight, RowOrder::BottomFirst);
  Bytes stills[2];
  const std::string target = dir.File("still.bmp");
  for (int k : {1, 0}) {
    ASSERT_EQ(EmbedStatus::Saved,
              EmbedBmp(*module, frames[k].data(), kFrame, target.c_str()).status);
    stills[k] = ReadBytes(target);
  }
  auto startSaving = [&](int k) { return StartSaving(*module, frames[k], kFrame, target); };

  // How long a save takes undisturbed; the kills fall anywhere within it.
  int held = 0;  // the picture the target holds
  auto fastest = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const int status = WaitFor(startSaving(1 - held));
    fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    held = 1 - held;
  }
  ASSERT_EQ(stills[held], ReadBytes(target));

  std::mt19937 random(14);
  std::uniform_int_distribution<long> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(fastest).count());
  // Saves are started until 40 were caught before their end: on a busy
  // machine the undisturbed time, and a folder's sync in it, varies.
  int killed = 0, caught = 0;
  for (int run = 0; caught < 40 && run < 400; ++run) {
    const pid_t pid = startSaving(1 - held);
    usleep(static_cast<useconds_t>(delay(random)));
    // Stopped first, so that what it has done is known when it is killed. The
    // few microseconds between the finished file taking a name of its own
    // and that name replacing the still's are the one moment a kill leaves
    // a file behind; a save stopped there goes on to its end.
    if (Stop(pid)) {
      ++caught;
      bool named = false;
      for (const std::string &name : Entries(dir.path().string())) {
        named = named || name != "still.bmp";
      }
      kill(pid, named ? SIGCONT : SIGKILL);
      if (!named) ++killed;
      WaitFor(pid);
    }
    const Bytes now = ReadBytes(target);
    ASSERT_TRUE(now == stills[held] || now == stills[1 - held]) << "run " << run;
    if (now == stills[1 - held]) held = 1 - held;
    ASSERT_EQ(Names{"still.bmp"}, Entries(dir.path().string())) << "run " << run;
  }
  EXPECT_EQ(40, caught);
  EXPECT_GE(killed, 20) << "most saves were killed before they ended";
}

}  // namespace
}  // namespace quarn
