/*
 * Runs the file operations against real files in a scratch directory and compares error numbers,
 * file contents and directory entries with what is expected. Most tests call the Try functions,
 * which return an error number; the raising functions serve where success is expected, and one
 * test runs them in child processes to see the run end. All tests share the process's table of
 * open files, so the fixture closes whatever a test left open. A second fixture adds a tiny tmpfs
 * for the write-protected and the full disk, which needs root.
 */
#include "dosfs/dosfile.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dosfs/dosops.h"
#include "dosfs/scratch_dir.h"
#include "fail/errors.h"

namespace {

class DosFileTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
  // Every test leaves the open-file table empty for the next.
  void TearDown() override {
    // Handles run from 0 to kMaxOpenFiles - 1, and closing one that is not open gives 0, so the
    // loop need not know which handles a test used.
    for (FileHandle file = 0; file < kMaxOpenFiles; ++file) CloseForReport(file);
  }

  // EXPECT is used because gtest's ASSERT macros cannot return from a function that gives a value.
  // If the open fails, the test is marked as failed but goes on with handle -1.
  FileHandle MustOpen(const std::string& path) {
    FileHandle file = -1;
    EXPECT_EQ(TryOpenForReading(path, file), 0) << path;
    return file;
  }

  ScratchDir dir;
};

std::string ReadAll(FileHandle file) {
  std::string text;
  char piece[1000];
  // No starting value is needed: TryReadFile sets it to 0 before anything can fail. A read error
  // ends the loop just as the end of the file does, so it shows up in the caller's comparison as
  // missing text.
  size_t got;
  while (TryReadFile(file, piece, sizeof piece, got) == 0 && got > 0) text.append(piece, got);
  return text;
}

// A text of many sizes of buffer, not a multiple of any of them.
std::string LongText() {
  std::string text;
  for (int i = 0; text.size() < 200'000; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(DosFileTest, WrittenBytesReadBackExactly) {
  const std::string path = dir / "FILES.BBS";
  PutFile(path, "old contents that the create empties");
  const std::string text = LongText();
  FileHandle out = CreateForWriting(path, kSiteNewListCreate);
  EXPECT_TRUE(IsOpen(out));
  // The three writes take 7, 70,000 and 129,999 bytes, together the 200,006 of the text. The first
  // leaves the buffer partly filled, so the later ones start at an odd place in it.
  WriteFile(out, text.data(), 7, kSiteNewListWrite);  // pieces of several sizes
  WriteFile(out, text.data() + 7, 70'000, kSiteNewListWrite);
  WriteFile(out, text.data() + 70'007, text.size() - 70'007, kSiteNewListWrite);
  SyncFile(out, kSiteNewListSync);
  CloseFile(out, kSiteNewListClose);
  EXPECT_FALSE(IsOpen(out));

  FileHandle in = OpenForReading(path, kSiteOldListOpen);
  EXPECT_EQ(ReadAll(in), text);
  char byte;
  EXPECT_EQ(ReadFile(in, &byte, 1, kSiteOldListRead), 0u);  // the physical end stays the end
  CloseFile(in, kSiteOldListClose);
}

TEST_F(DosFileTest, CloseForReportWritesTheBufferOut) {
  FileHandle out = CreateForWriting(dir / "new", kSiteNewListCreate);
  WriteFile(out, "lines so far", 12, kSiteNewListWrite);
  // No sync or close came before, so the 12 bytes can reach the file only through this call.
  EXPECT_EQ(CloseForReport(out), 0);
  EXPECT_FALSE(IsOpen(out));
  EXPECT_EQ(FileBytes(dir / "new"), "lines so far");
  EXPECT_EQ(CloseForReport(out), 0);  // a closed handle has nothing left to do
}

TEST_F(DosFileTest, OpenForReadingFailures) {
  FileHandle file = -1;
  EXPECT_EQ(TryOpenForReading(dir / "missing.log", file), kFileNotFound);
  // The two missing names differ in their parent: "missing.log" lies in a directory that exists,
  // "nodir/fd.log" does not, and this decides between the file and the path error.
  EXPECT_EQ(TryOpenForReading(dir / "nodir/fd.log", file), kPathNotFound);
  // Linux lets a directory be opened read-only, so the refusal comes from the fstat check after
  // the open, which must also close the descriptor again.
  EXPECT_EQ(TryOpenForReading(dir.path(), file), kPathFileAccessError);  // a directory
  PutFile(dir / "plain", "x");
  EXPECT_EQ(TryOpenForReading(dir / "plain/x", file), kPathNotFound);
  for (FileHandle f = 0; f < kMaxOpenFiles; ++f) EXPECT_FALSE(IsOpen(f));  // none left behind
}

TEST_F(DosFileTest, AtMostThreeFilesAreOpen) {
  PutFile(dir / "a", "");
  // One file may be open for reading several times over; each open takes a handle of its own, and
  // three fill the table.
  for (int i = 0; i < kMaxOpenFiles; ++i) MustOpen(dir / "a");
  FileHandle file = -1;
  // A full table has no error of its own when reading: it is reported as a missing file, though
  // "a" exists. Creating reports too many files instead, and must find that out before it makes
  // the entry.
  EXPECT_EQ(TryOpenForReading(dir / "a", file), kFileNotFound);
  EXPECT_EQ(TryCreateForWriting(dir / "b", file), kTooManyFiles);
  EXPECT_FALSE(Exists(dir / "b"));
}

TEST_F(DosFileTest, CreateFailures) {
  FileHandle file = -1;
  EXPECT_EQ(TryCreateForWriting(dir / "nodir/FILES.BBS", file), kPathNotFound);
  EXPECT_EQ(TryCreateForWriting(dir.path(), file), kPathFileAccessError);
  // A read-only file is not emptied, not even by root.
  PutFile(dir / "ro", "keep");
  // Root passes the kernel's own check of the mode bits, so under root the refusal has to come
  // from the code under test.
  chmod((dir / "ro").c_str(), 0444);
  EXPECT_EQ(TryCreateForWriting(dir / "ro", file), kPathFileAccessError);
  EXPECT_EQ(FileBytes(dir / "ro"), "keep");
}

TEST_F(DosFileTest, DiskFullDropsTheBufferAndReleasesTheFile) {
  // /dev/full takes nothing: every write fails with ENOSPC.
  FileHandle out = -1;
  // A failed write can surface in three places: at the close, in the middle of a write, and at the
  // sync. Each block creates the file anew because the failure before it has already closed the
  // file and released its handle.
  ASSERT_EQ(TryCreateForWriting("/dev/full", out), 0);
  ASSERT_EQ(TryWriteFile(out, "short", 5), 0);  // still in the buffer
  EXPECT_EQ(TryCloseFile(out), kDiskFull);
  EXPECT_FALSE(IsOpen(out));

  ASSERT_EQ(TryCreateForWriting("/dev/full", out), 0);
  const std::string text = LongText();
  EXPECT_EQ(TryWriteFile(out, text.data(), text.size()), kDiskFull);  // the buffer filled up
  EXPECT_FALSE(IsOpen(out));

  ASSERT_EQ(TryCreateForWriting("/dev/full", out), 0);
  ASSERT_EQ(TryWriteFile(out, "short", 5), 0);
  EXPECT_EQ(TrySyncFile(out), kDiskFull);
  EXPECT_FALSE(IsOpen(out));
}

TEST_F(DosFileTest, WritingAFileOpenForReadingIsRefused) {
  PutFile(dir / "log", "x");
  FileHandle log = MustOpen(dir / "log");
  EXPECT_EQ(TryWriteFile(log, "y", 1), kPathFileAccessError);
  // kMaxOpenFiles is one past the last handle, so this is a handle that cannot be open. It gives
  // the same error as a file opened only for reading.
  EXPECT_EQ(TryWriteFile(kMaxOpenFiles, "y", 1), kPathFileAccessError);
}

TEST_F(DosFileTest, DeleteConsidersPlainWritableFilesOnly) {
  PutFile(dir / "FILES.$$$", "old");
  chmod((dir / "FILES.$$$").c_str(), 0444);
  EXPECT_EQ(TryDeleteEntry(dir / "FILES.$$$"), kPathFileAccessError);  // read-only
  EXPECT_TRUE(Exists(dir / "FILES.$$$"));
  chmod((dir / "FILES.$$$").c_str(), 0644);
  EXPECT_EQ(TryDeleteEntry(dir / "FILES.$$$"), 0);
  EXPECT_FALSE(Exists(dir / "FILES.$$$"));

  EXPECT_EQ(TryDeleteEntry(dir / "FILES.$$$"), kFileNotFound);
  EXPECT_EQ(TryDeleteEntry(dir / "nodir/FILES.$$$"), kPathNotFound);
  // A directory and a name with a leading dot both count as not found, rather than as refused,
  // although the entries exist.
  mkdir((dir / "sub").c_str(), 0755);
  EXPECT_EQ(TryDeleteEntry(dir / "sub"), kFileNotFound);
  PutFile(dir / ".hidden", "");
  EXPECT_EQ(TryDeleteEntry(dir / ".hidden"), kFileNotFound);
  EXPECT_TRUE(Exists(dir / ".hidden"));
}

TEST_F(DosFileTest, RenameNeverReplaces) {
  PutFile(dir / "FILES.BBS", "list");
  PutFile(dir / "files.$$$", "left by an earlier run");
  // The names differ only in case, so Linux would see no clash and leave both files side by side.
  // The comparison has to go over the directory's entries without regard to case.
  EXPECT_EQ(TryRenameEntry(dir.path(), "FILES.BBS", "FILES.$$$"), kFileAlreadyExists);
  EXPECT_EQ(FileBytes(dir / "FILES.BBS"), "list");
  EXPECT_EQ(FileBytes(dir / "files.$$$"), "left by an earlier run");
  EXPECT_FALSE(Exists(dir / "FILES.$$$"));

  PutFile(dir / "other", "");
  EXPECT_EQ(TryRenameEntry(dir.path(), "FILES.BBS", "other"), kFileAlreadyExists);
  // The source itself matches the new name when case is ignored, so a rename that changes only the
  // case is refused too.
  EXPECT_EQ(TryRenameEntry(dir.path(), "FILES.BBS", "files.bbs"), kFileAlreadyExists);
  EXPECT_EQ(TryRenameEntry(dir.path(), "NOPE", "NEW"), kFileNotFound);
  EXPECT_EQ(TryRenameEntry(dir / "nodir", "FILES.BBS", "FILES.$$$"), kPathNotFound);
}

TEST_F(DosFileTest, RenameMovesAReadOnlyList) {
  PutFile(dir / "FILES.BBS", "list");
  chmod((dir / "FILES.BBS").c_str(), 0444);
  // On Linux a rename needs write permission on the directory, not on the file. The missing
  // owner-write bit stops a delete but must not stop this.
  EXPECT_EQ(TryRenameEntry(dir.path(), "FILES.BBS", "FILES.$$$"), 0);
  EXPECT_FALSE(Exists(dir / "FILES.BBS"));
  EXPECT_EQ(FileBytes(dir / "FILES.$$$"), "list");
}

// The log lies in the list's directory under another name: a hard link, or
// the temporary name in lower case.
TEST_F(DosFileTest, AnOpenFileIsKnownByDeviceAndInode) {
  PutFile(dir / "fd.log", "the log");
  // The hard link gives the log's inode a second name, so comparing paths would miss that
  // FILES.BBS is the open log, and a create would empty it.
  ASSERT_EQ(link((dir / "fd.log").c_str(), (dir / "FILES.BBS").c_str()), 0);
  FileHandle log = MustOpen(dir / "fd.log");
  FileHandle file = -1;
  EXPECT_EQ(TryCreateForWriting(dir / "FILES.BBS", file), kFileAlreadyOpen);
  EXPECT_EQ(TryRenameEntry(dir.path(), "FILES.BBS", "FILES.$$$"), kFileAlreadyOpen);
  EXPECT_EQ(TryDeleteEntry(dir / "FILES.BBS"), kFileAlreadyOpen);
  ASSERT_EQ(symlink("fd.log", (dir / "LINK.BBS").c_str()), 0);
  EXPECT_EQ(TryCreateForWriting(dir / "LINK.BBS", file), kFileAlreadyOpen);  // through the link
  EXPECT_EQ(FileBytes(dir / "fd.log"), "the log");
  EXPECT_TRUE(Exists(dir / "FILES.BBS"));

  PutFile(dir / "LIST.BBS", "list");
  ASSERT_EQ(rename((dir / "FILES.BBS").c_str(), (dir / "files.$$$").c_str()), 0);
  // LIST.BBS is not open itself; the entry in the way is the log under its other name. "Already
  // open" therefore has to win over "already exists".
  EXPECT_EQ(TryRenameEntry(dir.path(), "LIST.BBS", "FILES.$$$"), kFileAlreadyOpen);

  ASSERT_EQ(TryCloseFile(log), 0);
  // This removes one of the inode's two names, so the log's bytes remain under fd.log.
  EXPECT_EQ(TryDeleteEntry(dir / "files.$$$"), 0);  // once closed, the name is free
  EXPECT_EQ(FileBytes(dir / "fd.log"), "the log");
}

TEST_F(DosFileTest, NewFileTakesOwnerAndModeWithOwnerWrite) {
  PutFile(dir / "old", "");
  chmod((dir / "old").c_str(), 0440);
  // Only root can give a file to another owner. A plain user's run still checks the mode, while
  // old and new file have the same user's ownership anyway.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "old").c_str(), 1234, 5678), 0);
  }
  struct stat old;
  ASSERT_EQ(stat((dir / "old").c_str(), &old), 0);
  FileHandle in = OpenForReading(dir / "old", kSiteOldListOpen);
  FileHandle out = CreateForWriting(dir / "new", kSiteNewListCreate);
  // Both handles must still be open here, because owner and mode are read and set through the
  // descriptors, not the names.
  TakeOwnerAndMode(out, in);
  CloseFile(out, kSiteNewListClose);
  CloseFile(in, kSiteOldListClose);
  struct stat now;
  ASSERT_EQ(stat((dir / "new").c_str(), &now), 0);
  // The old mode 0440 with the owner-write bit 0200 added gives 0640.
  EXPECT_EQ(now.st_mode & 07777, 0640u);
  EXPECT_EQ(now.st_uid, old.st_uid);
  EXPECT_EQ(now.st_gid, old.st_gid);
}

// The raising layer ends the run with the report on standard output.
TEST_F(DosFileTest, FailuresEndTheRunWithTheReport) {
  // EXPECT_EXIT matches its pattern against the child's standard error, while the report goes to
  // standard output. The redirection runs inside the death-test statement, so it affects the child
  // and leaves this process's output alone.
  auto toStderr = [] { dup2(STDERR_FILENO, STDOUT_FILENO); };
  EXPECT_EXIT((toStderr(), OpenForReading(dir / "missing.log", kSiteLogOpen)),
              testing::ExitedWithCode(2), "File not found in line 0 of module TALLYMAN");
  PutFile(dir / "FILES.BBS", "");
  PutFile(dir / "FILES.$$$", "");
  EXPECT_EXIT((toStderr(), RenameEntry(dir.path(), "FILES.BBS", "FILES.$$$", kSiteListRename)),
              testing::ExitedWithCode(2), "File already exists");
  EXPECT_EXIT((toStderr(), DeleteEntry(dir / "nodir/x", kSiteTempDelete)),
              testing::ExitedWithCode(2), "Path not found");
}

TEST_F(DosFileTest, AccessDeniedWithoutPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "root is never denied access; run as a plain user";
  PutFile(dir / "secret.log", "");
  chmod((dir / "secret.log").c_str(), 0);
  FileHandle file = -1;
  EXPECT_EQ(TryOpenForReading(dir / "secret.log", file), kPathFileAccessError);
  mkdir((dir / "locked").c_str(), 0555);
  EXPECT_EQ(TryCreateForWriting(dir / "locked/FILES.BBS", file), kPathFileAccessError);
}

// A small tmpfs of its own, mounted for one test.
class DosFileOnMountTest : public DosFileTest {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but gtest still calls TearDown, which is why
    // `mounted` records whether there is something to unmount.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    DosFileTest::SetUp();
    mountPoint = dir / "mnt";
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    }
    mounted = true;
  }
  void TearDown() override {
    // The files are closed first, since a file system with open files on it cannot be unmounted.
    DosFileTest::TearDown();
    if (mounted) umount(mountPoint.c_str());
  }
  void MakeReadOnly() {
    // A remount changes the flags of the existing mount and keeps its files, so source and type
    // can be null.
    ASSERT_EQ(mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  }

  std::string mountPoint;
  bool mounted = false;
};

TEST_F(DosFileOnMountTest, WriteProtectedDiskIsPermissionDenied) {
  PutFile(mountPoint + "/FILES.BBS", "list");
  // The list has to be written before this point. The errors afterwards are "permission denied",
  // unlike the path/file access error that a read-only file gives on a writable disk.
  MakeReadOnly();
  FileHandle file = -1;
  EXPECT_EQ(TryRenameEntry(mountPoint, "FILES.BBS", "FILES.$$$"), kPermissionDenied);
  EXPECT_EQ(TryCreateForWriting(mountPoint + "/NEW.BBS", file), kPermissionDenied);
  EXPECT_EQ(TryDeleteEntry(mountPoint + "/FILES.BBS"), kPermissionDenied);
  EXPECT_EQ(FileBytes(mountPoint + "/FILES.BBS"), "list");
}

TEST_F(DosFileOnMountTest, FullDiskKeepsWhatItTook) {
  const std::string text = LongText();  // more than the disk holds
  FileHandle out = CreateForWriting(mountPoint + "/FILES.BBS", kSiteNewListCreate);
  // The text's 200,006 bytes cannot fit into 64k, so the write fails partway. What was already
  // written must stay as an unbroken beginning of the text, with nothing from the dropped buffer
  // after it.
  EXPECT_EQ(TryWriteFile(out, text.data(), text.size()), kDiskFull);
  EXPECT_FALSE(IsOpen(out));
  const std::string kept = FileBytes(mountPoint + "/FILES.BBS");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), text.size());
  EXPECT_EQ(kept, text.substr(0, kept.size()));
}

}  // namespace
