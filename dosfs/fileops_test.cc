/*
 * Runs the file operations against real files in a temporary directory and compares both the error
 * numbers and what is left on disk. The Try operations give their error number, so failures are
 * mostly tested through them; the raising ones serve where success is expected, and in death tests
 * where the run must end. The tests share one table of open files through small integer handles,
 * so a handle left open by one test would take a place from the next. A new list goes through
 * create, write, sync, check and close, in that order. Entries are named relative to a held
 * directory, whose lock lasts until it is released.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "dosfs/fileops_raise.h"
#include "dosfs/fileops_try.h"
#include "dosfs/rights.h"
#include "fail/errors.h"
#include "tests/support/launch.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives each test a fresh directory, already held and locked, and empties the process-wide handle
// table afterwards.
class DosFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // An empty path means there is no directory to work in. The fatal assertion ends SetUp, and
    // the test body is then not run.
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(HoldDirectory({.path = dir.path()}, held), 0);
  }
  // Every test leaves the open-file table empty for the next.
  void TearDown() override {
    // Goes over the whole range of handles without asking which are open: closing a free one does
    // nothing and gives 0.
    for (FileHandle file = 0; file < kMaxOpenFiles; ++file) CloseForReport(file);
    ReleaseDirectory(held);
  }

  // Opens a file that is expected to exist. The expectation is not fatal, so after a failure the
  // test goes on with the handle still at -1.
  FileHandle MustOpen(const std::string& path) {
    FileHandle file = -1;
    EXPECT_EQ(TryOpenForReading({.path = path}, file), 0) << path;
    return file;
  }

  TempDir dir;
  HeldDirectory held;
};

// Reads from the current position to the end. A read error ends the loop just as the end does, so
// a failed read shows up only as a text that is too short.
std::string ReadAll(FileHandle file) {
  std::string text;
  char piece[1000];
  size_t got;
  while (TryReadFile(file, piece, sizeof piece, got) == 0 && got > 0) text.append(piece, got);
  return text;
}

// A text of many sizes of buffer, not a multiple of any of them.
std::string LongText() {
  // Stops at the first whole line that brings the size to 200,000 bytes or more. The line numbers
  // make each line different, so a piece lost, repeated or put in the wrong order changes the
  // text.
  std::string text;
  for (int i = 0; text.size() < 200'000; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(DosFileTest, WrittenBytesReadBackExactly) {
  const std::string path = dir / "FILES.BBS";
  const std::string text = LongText();
  FileHandle out = CreateEntry(held, "FILES.BBS", kSiteNewListCreate);
  EXPECT_TRUE(IsOpen(out));
  // The three writes cover bytes 0 to 6, 7 to 70,006 and 70,007 to the end. A span that fits into
  // what is left of the buffer is copied there; a larger one goes out directly behind the buffered
  // bytes, so the order must hold across both ways.
  WriteFile(out, text.data(), 7, kSiteNewListWrite);  // pieces of several sizes
  WriteFile(out, text.data() + 7, 70'000, kSiteNewListWrite);
  WriteFile(out, text.data() + 70'007, text.size() - 70'007, kSiteNewListWrite);
  SyncFile(out, kSiteNewListSync);
  // Reads the file back through the writing handle and compares length and sum. It has to come
  // before the close, because a released handle gives an error instead.
  CheckWrittenWhole(out, kSiteNewListCheck);
  CloseFile(out, kSiteNewListClose);
  EXPECT_FALSE(IsOpen(out));

  FileHandle in = OpenForReading({.path = path}, kSiteOldListOpen);
  EXPECT_EQ(ReadAll(in), text);
  char byte;
  EXPECT_EQ(ReadFile(in, &byte, 1, kSiteOldListRead), 0u);  // the physical end stays the end
  CloseFile(in, kSiteOldListClose);
}

TEST_F(DosFileTest, CloseForReportWritesTheBufferOut) {
  FileHandle out = CreateEntry(held, "new", kSiteNewListCreate);
  WriteFile(out, "lines so far", 12, kSiteNewListWrite);
  // Nothing has reached the disk before this: the 12 bytes lie in the buffer, and the close is
  // what writes them.
  EXPECT_EQ(CloseForReport(out), 0);
  EXPECT_FALSE(IsOpen(out));
  EXPECT_EQ(ReadFileBytes(dir / "new"), "lines so far");
  EXPECT_EQ(CloseForReport(out), 0);  // a closed handle has nothing left to do
}

TEST_F(DosFileTest, OpenForReadingFailures) {
  FileHandle file = -1;
  // A missing file and a missing parent both come from the system as ENOENT. The operation looks
  // whether the parent is a directory to tell kFileNotFound from kPathNotFound.
  EXPECT_EQ(TryOpenForReading({.path = dir / "missing.log"}, file), kFileNotFound);
  EXPECT_EQ(TryOpenForReading({.path = dir / "nodir/fd.log"}, file), kPathNotFound);
  EXPECT_EQ(TryOpenForReading({.path = dir.path()}, file), kPathFileAccessError);  // a directory
  WriteFileBytes(dir / "plain", "x");
  EXPECT_EQ(TryOpenForReading({.path = dir / "plain/x"}, file), kPathNotFound);
  for (FileHandle f = 0; f < kMaxOpenFiles; ++f) EXPECT_FALSE(IsOpen(f));  // none left behind
}

TEST_F(DosFileTest, AtMostThreeFilesAreOpen) {
  WriteFileBytes(dir / "a", "");
  // Takes every handle. The files are closed by TearDown, not here.
  for (int i = 0; i < kMaxOpenFiles; ++i) MustOpen(dir / "a");
  FileHandle file = -1;
  // A full table is reported differently by the two operations: kFileNotFound when opening,
  // kTooManyFiles when creating. Both look for a free handle before touching the disk, which is
  // why "b" must not exist afterwards.
  EXPECT_EQ(TryOpenForReading({.path = dir / "a"}, file), kFileNotFound);
  EXPECT_EQ(TryCreateEntry(held, "b", file), kTooManyFiles);
  EXPECT_FALSE(PathExists(dir / "b"));
}

// The new list is created exclusively: whatever stands under its name, a
// file, a directory, a link to a file or a link to nowhere, is refused and left
// as it is, and no link is ever followed to create or empty its target.
TEST_F(DosFileTest, CreateIsExclusiveAndFollowsNoLink) {
  FileHandle file = -1;
  EXPECT_EQ(TryCreateEntry(held, "nodir/FILES.BBS", file), kPathNotFound);
  EXPECT_EQ(TryCreateEntry(held, ".", file), kPathFileAccessError);
  WriteFileBytes(dir / "ro", "keep");
  chmod((dir / "ro").c_str(), 0444);
  EXPECT_EQ(TryCreateEntry(held, "ro", file), kPathFileAccessError);
  WriteFileBytes(dir / "plain", "keep");
  EXPECT_EQ(TryCreateEntry(held, "plain", file), kPathFileAccessError);
  WriteFileBytes(dir / "target", "keep");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "LINK.BBS").c_str()), 0);
  EXPECT_EQ(TryCreateEntry(held, "LINK.BBS", file), kPathFileAccessError);
  // The link's target does not exist, so a create that followed the link would make "made". The
  // exclusive create fails on the link itself.
  ASSERT_EQ(symlink((dir / "made").c_str(), (dir / "DANGLING.BBS").c_str()), 0);
  EXPECT_EQ(TryCreateEntry(held, "DANGLING.BBS", file), kPathFileAccessError);
  EXPECT_FALSE(PathExists(dir / "made"));
  for (const char* kept : {"ro", "plain", "target"}) EXPECT_EQ(ReadFileBytes(dir / kept), "keep");
  for (FileHandle f = 0; f < kMaxOpenFiles; ++f) EXPECT_FALSE(IsOpen(f));
}

// Only a regular file is taken for a list; anything else is left alone.
TEST_F(DosFileTest, OnlyARegularFileIsAPlainFile) {
  WriteFileBytes(dir / "FILES.BBS", "list");
  FileIdentity identity;
  EXPECT_EQ(TryCheckPlainFile(held, "FILES.BBS", identity), 0);
  struct stat status;
  ASSERT_EQ(stat((dir / "FILES.BBS").c_str(), &status), 0);
  // The identity must be that of the file under this name, since later steps compare device and
  // inode instead of names.
  EXPECT_EQ(identity.ino, status.st_ino);
  ASSERT_EQ(symlink("FILES.BBS", (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  // The entry is looked at without following links, so "link" is refused although it leads to a
  // regular file.
  for (const char* name : {"link", "fifo", "sub"}) {
    EXPECT_EQ(TryCheckPlainFile(held, name, identity), kPathFileAccessError) << name;
  }
  EXPECT_EQ(TryCheckPlainFile(held, "missing", identity), kFileNotFound);
}

// The old list is opened by its temporary name only when it is still the file
// that was renamed: never through a link, never another file put in its place,
// and a FIFO put there does not make the open wait.
TEST_F(DosFileTest, TheOldListIsOpenedOnlyWhenItIsTheFileRenamed) {
  WriteFileBytes(dir / "FILES.$$$", "old list");
  FileIdentity identity;
  ASSERT_EQ(TryCheckPlainFile(held, "FILES.$$$", identity), 0);
  FileHandle file = -1;
  ASSERT_EQ(TryOpenEntryForReading(held, "FILES.$$$", identity, file), 0);
  EXPECT_EQ(ReadAll(file), "old list");
  ASSERT_EQ(TryCloseFile(file), 0);

  // The renamed file lives on as "kept" and keeps its inode, so the file made next under the old
  // name is certain to have another one.
  ASSERT_EQ(rename((dir / "FILES.$$$").c_str(), (dir / "kept").c_str()), 0);
  WriteFileBytes(dir / "FILES.$$$", "another file");
  EXPECT_EQ(TryOpenEntryForReading(held, "FILES.$$$", identity, file), kPathFileAccessError);
  unlink((dir / "FILES.$$$").c_str());
  // This link leads to the very file the identity names. Comparing inodes after following it would
  // succeed, so the refusal has to come from opening without following links.
  ASSERT_EQ(symlink("kept", (dir / "FILES.$$$").c_str()), 0);
  EXPECT_EQ(TryOpenEntryForReading(held, "FILES.$$$", identity, file), kPathFileAccessError);
  unlink((dir / "FILES.$$$").c_str());
  // An ordinary read-only open of a FIFO without a writer would hang the test here. The
  // non-blocking open returns, and the check for a regular file then refuses it.
  ASSERT_EQ(mkfifo((dir / "FILES.$$$").c_str(), 0600), 0);
  EXPECT_EQ(TryOpenEntryForReading(held, "FILES.$$$", identity, file), kPathFileAccessError);
  for (FileHandle f = 0; f < kMaxOpenFiles; ++f) EXPECT_FALSE(IsOpen(f));
}

// What another program does to either list while it is rewritten is seen
// before the old copy is deleted.
TEST_F(DosFileTest, AnotherWriterIsSeenInEitherList) {
  FileHandle out = CreateEntry(held, "new", kSiteNewListCreate);
  // The line is exactly 20 bytes, which the offsets below depend on.
  ASSERT_EQ(TryWriteFile(out, "A.ZIP        [2] x\r\n", 20), 0);
  ASSERT_EQ(TrySyncFile(out), 0);
  EXPECT_EQ(TryCheckWrittenWhole(out), 0);
  const int other = open((dir / "new").c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pwrite(other, "B", 1, 0), 1);  // overwritten in place: the same size
  // The length is still 20, so only the sum of the bytes read back can show the change. Restoring
  // the "A" makes the sum match again, whatever the modification time says.
  EXPECT_EQ(TryCheckWrittenWhole(out), kPermissionDenied);
  ASSERT_EQ(pwrite(other, "A", 1, 0), 1);
  EXPECT_EQ(TryCheckWrittenWhole(out), 0);
  // The run's own later writes still go to the end, after what the other added.
  ASSERT_EQ(pwrite(other, "C.ZIP\r\n", 7, 20), 7);
  // The file is opened for appending, so these bytes land at 27, behind the other program's 7.
  // This run has then written 27 bytes but the file holds 34, and the check fails on the length.
  ASSERT_EQ(TryWriteFile(out, "D.ZIP\r\n", 7), 0);
  ASSERT_EQ(TrySyncFile(out), 0);
  EXPECT_EQ(TryCheckWrittenWhole(out), kPermissionDenied);
  EXPECT_EQ(ReadFileBytes(dir / "new"), "A.ZIP        [2] x\r\nC.ZIP\r\nD.ZIP\r\n");

  WriteFileBytes(dir / "old", "A.ZIP        [1] x\r\n");
  FileHandle in = OpenForReading({.path = dir / "old"}, kSiteOldListOpen);
  EXPECT_EQ(TryCheckUnchanged(in), 0);
  ASSERT_EQ(pwrite(other, "", 0, 0), 0);
  const int appender = open((dir / "old").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(appender, 0);
  ASSERT_EQ(write(appender, "E.ZIP\r\n", 7), 7);
  // The size went from 20 to 27, so the check does not depend on the clock being fine enough to
  // show a new modification time.
  EXPECT_EQ(TryCheckUnchanged(in), kPermissionDenied);
  close(appender);
  close(other);
}

// A held directory is locked: a second holder cannot take it while it is held.
TEST_F(DosFileTest, AHeldDirectoryIsLocked) {
  // A flock lock belongs to the open file description, so a second open in the same process
  // competes for it like another program would.
  const int second = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(second, 0);
  EXPECT_NE(flock(second, LOCK_EX | LOCK_NB), 0);
  ReleaseDirectory(held);
  EXPECT_EQ(flock(second, LOCK_EX | LOCK_NB), 0);
  close(second);
  HeldDirectory none;
  EXPECT_EQ(HoldDirectory({.path = dir / "nodir"}, none), ENOENT);
  EXPECT_EQ(none.fd, -1);
}

// A file-size limit (as ulimit -f sets) is a full disk: the write fails, the
// buffer is dropped and the file released.
TEST_F(DosFileTest, DiskFullDropsTheBufferAndReleasesTheFile) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ kills the process when a write passes the limit. Ignored, it lets the write
  // fail with EFBIG, which is reported as kDiskFull.
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  // Only the soft limit is lowered, so the saved value can be put back without privileges.
  tiny.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);

  FileHandle out = -1;
  ASSERT_EQ(TryCreateEntry(held, "a", out), 0);
  ASSERT_EQ(TryWriteFile(out, "short", 5), 0);  // still in the buffer
  // The first write takes 4 of the 5 bytes, and the attempt to write the last one fails. The
  // failed write already releases the handle, and the close must notice that and not close it
  // twice.
  EXPECT_EQ(TryCloseFile(out), kDiskFull);
  EXPECT_FALSE(IsOpen(out));

  ASSERT_EQ(TryCreateEntry(held, "b", out), 0);
  const std::string text = LongText();
  EXPECT_EQ(TryWriteFile(out, text.data(), text.size()), kDiskFull);  // the buffer filled up
  EXPECT_FALSE(IsOpen(out));

  ASSERT_EQ(TryCreateEntry(held, "c", out), 0);
  ASSERT_EQ(TryWriteFile(out, "short", 5), 0);
  // A sync writes the buffer out first, so the disk-full error appears here, before anything is
  // flushed to disk.
  EXPECT_EQ(TrySyncFile(out), kDiskFull);
  EXPECT_FALSE(IsOpen(out));

  // The limit holds for the whole process, so it is lifted before the tests that follow write
  // their files.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(ReadFileBytes(dir / "a"), "shor");  // as much as the limit took
}

TEST_F(DosFileTest, WritingAFileOpenForReadingIsRefused) {
  WriteFileBytes(dir / "log", "x");
  FileHandle log = MustOpen(dir / "log");
  EXPECT_EQ(TryWriteFile(log, "y", 1), kPathFileAccessError);
  // kMaxOpenFiles is one past the last valid handle. It names no open file and gives the same
  // error as a file open for reading.
  EXPECT_EQ(TryWriteFile(kMaxOpenFiles, "y", 1), kPathFileAccessError);
}

TEST_F(DosFileTest, DeleteConsidersPlainWritableFilesOnly) {
  WriteFileBytes(dir / "FILES.$$$", "old");
  chmod((dir / "FILES.$$$").c_str(), 0444);
  // Unlinking depends on the directory's permissions, so the system itself would allow this. The
  // refusal comes from the missing owner-write bit.
  EXPECT_EQ(TryDeleteEntry(held, "FILES.$$$"), kPathFileAccessError);  // read-only
  EXPECT_TRUE(PathExists(dir / "FILES.$$$"));
  chmod((dir / "FILES.$$$").c_str(), 0644);
  EXPECT_EQ(TryDeleteEntry(held, "FILES.$$$"), 0);
  EXPECT_FALSE(PathExists(dir / "FILES.$$$"));

  EXPECT_EQ(TryDeleteEntry(held, "FILES.$$$"), kFileNotFound);
  mkdir((dir / "sub").c_str(), 0755);
  // A directory or a dot name is reported as not found, not as refused, although the entry is
  // there.
  EXPECT_EQ(TryDeleteEntry(held, "sub"), kFileNotFound);
  WriteFileBytes(dir / ".hidden", "");
  EXPECT_EQ(TryDeleteEntry(held, ".hidden"), kFileNotFound);
  EXPECT_TRUE(PathExists(dir / ".hidden"));
}

TEST_F(DosFileTest, RenameNeverReplaces) {
  WriteFileBytes(dir / "FILES.BBS", "list");
  WriteFileBytes(dir / "files.$$$", "left by an earlier run");
  // "files.$$$" equals the new name once letter case is ignored, so it blocks the rename even
  // though Linux sees two different names.
  EXPECT_EQ(TryRenameEntry(held, "FILES.BBS", "FILES.$$$"), kFileAlreadyExists);
  EXPECT_EQ(ReadFileBytes(dir / "FILES.BBS"), "list");
  EXPECT_EQ(ReadFileBytes(dir / "files.$$$"), "left by an earlier run");
  EXPECT_FALSE(PathExists(dir / "FILES.$$$"));

  WriteFileBytes(dir / "other", "");
  EXPECT_EQ(TryRenameEntry(held, "FILES.BBS", "other"), kFileAlreadyExists);
  // The source itself matches the new name with case ignored, so a file cannot be renamed to
  // another spelling of its own name.
  EXPECT_EQ(TryRenameEntry(held, "FILES.BBS", "files.bbs"), kFileAlreadyExists);
  EXPECT_EQ(TryRenameEntry(held, "NOPE", "NEW"), kFileNotFound);
}

TEST_F(DosFileTest, RenameMovesAReadOnlyList) {
  WriteFileBytes(dir / "FILES.BBS", "list");
  chmod((dir / "FILES.BBS").c_str(), 0444);
  // A rename changes the directory, not the file, so the missing write bit that stops a delete
  // does not matter here.
  EXPECT_EQ(TryRenameEntry(held, "FILES.BBS", "FILES.$$$"), 0);
  EXPECT_FALSE(PathExists(dir / "FILES.BBS"));
  EXPECT_EQ(ReadFileBytes(dir / "FILES.$$$"), "list");
}

// The log lies in the list's directory under another name: a hard link, or
// the temporary name in lower case.
TEST_F(DosFileTest, AnOpenFileIsKnownByDeviceAndInode) {
  WriteFileBytes(dir / "fd.log", "the log");
  // A hard link gives the open log a second name with the same inode. A comparison of names would
  // miss it.
  ASSERT_EQ(link((dir / "fd.log").c_str(), (dir / "FILES.BBS").c_str()), 0);
  FileHandle log = MustOpen(dir / "fd.log");
  EXPECT_EQ(TryRenameEntry(held, "FILES.BBS", "FILES.$$$"), kFileAlreadyOpen);
  struct stat status;
  ASSERT_EQ(stat((dir / "FILES.BBS").c_str(), &status), 0);
  // Only device and inode are filled in; the rename uses nothing else of the identity.
  const FileIdentity known{status.st_dev, status.st_ino};
  EXPECT_EQ(TryRenameEntry(held, "FILES.BBS", "FILES.$$$", &known), kFileAlreadyOpen)
      << "by the identity the caller found";
  EXPECT_EQ(TryDeleteEntry(held, "FILES.BBS"), kFileAlreadyOpen);
  EXPECT_EQ(ReadFileBytes(dir / "fd.log"), "the log");
  EXPECT_TRUE(PathExists(dir / "FILES.BBS"));

  WriteFileBytes(dir / "LIST.BBS", "list");
  ASSERT_EQ(rename((dir / "FILES.BBS").c_str(), (dir / "files.$$$").c_str()), 0);
  // The blocking entry both exists and is open. Open files are looked for first, so the error is
  // kFileAlreadyOpen, not kFileAlreadyExists.
  EXPECT_EQ(TryRenameEntry(held, "LIST.BBS", "FILES.$$$"), kFileAlreadyOpen);

  ASSERT_EQ(TryCloseFile(log), 0);
  EXPECT_EQ(TryDeleteEntry(held, "files.$$$"), 0);  // once closed, the name is free
  EXPECT_EQ(ReadFileBytes(dir / "fd.log"), "the log");
}

TEST_F(DosFileTest, NewFileTakesOwnerAndModeWithOwnerWrite) {
  WriteFileBytes(dir / "old", "");
  chmod((dir / "old").c_str(), 0440);
  // Only root may give a file to another owner. Otherwise the test still compares owner and group,
  // but with those the file already has.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "old").c_str(), 1234, 5678), 0);
  }
  struct stat old;
  ASSERT_EQ(stat((dir / "old").c_str(), &old), 0);
  FileHandle in = OpenForReading({.path = dir / "old"}, kSiteOldListOpen);
  FileHandle out = CreateEntry(held, "new", kSiteNewListCreate);
  ListRights rights;
  // Both files must be open at this point: the rights are read through the old list's handle and
  // applied through the new one's.
  ASSERT_EQ(TryReadRights(held, in, rights), kNoError);
  EXPECT_EQ(TryTakeRights(out, in, rights), kNoError);
  CloseFile(out, kSiteNewListClose);
  CloseFile(in, kSiteOldListClose);
  struct stat now;
  ASSERT_EQ(stat((dir / "new").c_str(), &now), 0);
  // The old mode 0440 with the owner-write bit 0200 added gives 0640. The file was created with at
  // most 0600, so the group's read bit must have come from the old list.
  EXPECT_EQ(now.st_mode & 07777, 0640u);
  EXPECT_EQ(now.st_uid, old.st_uid);
  EXPECT_EQ(now.st_gid, old.st_gid);
}

// The raising layer ends the run with the report on standard output.
TEST_F(DosFileTest, FailuresEndTheRunWithTheReport) {
  // EXPECT_EXIT matches its pattern against standard error only, so the child sends its standard
  // output there first. The exit happens in that child, and the test itself goes on.
  auto toStderr = [] { dup2(STDERR_FILENO, STDOUT_FILENO); };
  EXPECT_EXIT((toStderr(), OpenForReading({.path = dir / "missing.log"}, kSiteLogOpen)),
              testing::ExitedWithCode(2), "File not found in line 0 of module TALLYMAN");
  WriteFileBytes(dir / "FILES.BBS", "");
  WriteFileBytes(dir / "FILES.$$$", "");
  EXPECT_EXIT((toStderr(), RenameEntry(held, "FILES.BBS", "FILES.$$$", kSiteListRename)),
              testing::ExitedWithCode(2), "File already exists");
  EXPECT_EXIT((toStderr(), DeleteEntry(held, "x", kSiteTempDelete)), testing::ExitedWithCode(2),
              "File not found");
}

TEST_F(DosFileTest, AccessDeniedWithoutPermission) {
  // Lets the plain user pass through the temporary directory, so that the refusals come from the
  // two entries below and not from the way to them.
  chmod(dir.path().c_str(), 0755);
  WriteFileBytes(dir / "secret.log", "");
  chmod((dir / "secret.log").c_str(), 0);
  mkdir((dir / "locked").c_str(), 0555);
  // What each refused step gave, as a plain user.
  const int openError = InChildAsPlainUser([&] {
    FileHandle file = -1;
    return static_cast<int>(TryOpenForReading({.path = dir / "secret.log"}, file));
  });
  const int createError = InChildAsPlainUser([&] {
    HeldDirectory locked;
    // Gives 0 when the directory cannot be held, so the expectation below fails and this is not
    // mistaken for a refused create.
    if (HoldDirectory({.path = dir / "locked"}, locked) != 0) return 0;
    FileHandle file = -1;
    return static_cast<int>(TryCreateEntry(locked, "FILES.BBS", file));
  });
  EXPECT_EQ(openError, kPathFileAccessError);
  EXPECT_EQ(createError, kPathFileAccessError);
}

// A small tmpfs of its own, mounted for one test.
class DosFileOnMountTest : public DosFileTest {
 protected:
  // A skip leaves SetUp at once and the test body does not run, but TearDown still does. It must
  // therefore cope with a directory not held and a mount not made.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    DosFileTest::SetUp();
    mountPoint = dir / "mnt";
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    }
    mounted = true;
    ASSERT_EQ(HoldDirectory({.path = mountPoint}, heldMount), 0);
  }
  void TearDown() override {
    // An open descriptor on the mount would make umount fail as busy. The held directory and the
    // files, which the base class closes, must go first.
    ReleaseDirectory(heldMount);
    DosFileTest::TearDown();
    if (mounted) umount(mountPoint.c_str());
  }
  // The kernel refuses this remount while a file on the mount is open for writing, so call it only
  // when none is.
  void MakeReadOnly() {
    ASSERT_EQ(mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  }

  std::string mountPoint;
  HeldDirectory heldMount;
  bool mounted = false;
};

TEST_F(DosFileOnMountTest, WriteProtectedDiskIsPermissionDenied) {
  WriteFileBytes(mountPoint + "/FILES.BBS", "list");
  MakeReadOnly();
  FileHandle file = -1;
  // A read-only file system gives kPermissionDenied, unlike missing permission bits, which give
  // kPathFileAccessError.
  EXPECT_EQ(TryRenameEntry(heldMount, "FILES.BBS", "FILES.$$$"), kPermissionDenied);
  EXPECT_EQ(TryCreateEntry(heldMount, "NEW.BBS", file), kPermissionDenied);
  EXPECT_EQ(TryDeleteEntry(heldMount, "FILES.BBS"), kPermissionDenied);
  EXPECT_EQ(ReadFileBytes(mountPoint + "/FILES.BBS"), "list");
}

TEST_F(DosFileOnMountTest, FullDiskKeepsWhatItTook) {
  // At least 200,000 bytes against a mount of 64 KiB, so the write is sure to run out of room.
  const std::string text = LongText();  // more than the disk holds
  FileHandle out = CreateEntry(heldMount, "FILES.BBS", kSiteNewListCreate);
  EXPECT_EQ(TryWriteFile(out, text.data(), text.size()), kDiskFull);
  EXPECT_FALSE(IsOpen(out));
  const std::string kept = ReadFileBytes(mountPoint + "/FILES.BBS");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), text.size());
  // Whatever reached the disk must be an unbroken beginning of the text, with no gap or repeated
  // piece where a short write was continued.
  EXPECT_EQ(kept, text.substr(0, kept.size()));
}

}  // namespace
