#include "fail/fatal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fail/context.h"
#include "fail/errors.h"

namespace {

TEST(FatalReport, TheLocationNamesTheModuleTheWayItsCodeCarriesLines) {
  struct Case {
    Site site;
    Module module;
    const char* location;
  };
  const Case cases[] = {
      {kSiteListRename, kModuleTallyman, " in line 0 of module TALLYMAN at address 1A2F:0203"},
      {kSiteLogOpen, kModuleTallyman, " in line 0 of module TALLYMAN at address 1A2F:0031"},
      // The probe's module has no line information.
      {kSiteProbeLook, kModuleExist, " in module EXIST    at address 2B40:003A"},
      {kSiteProbeMemory, kModuleExist, " in module EXIST    at address 2B40:0024"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportLocation(c.site, c.module), c.location);
}

TEST(FatalReport, EveryErrorNumberHasItsMessage) {
  struct Case {
    ErrorNumber error;
    const char* message;
  };
  const Case cases[] = {
      {kIllegalFunctionCall, "Illegal function call"},
      {kOutOfMemory, "Out of memory"},
      {kOutOfStringSpace, "Out of string space"},
      {kDeviceFault, "Device fault"},
      {kFileNotFound, "File not found"},
      {kFileAlreadyOpen, "File already open"},
      {kDeviceIoError, "Device I/O error"},
      {kFileAlreadyExists, "File already exists"},
      {kDiskFull, "Disk full"},
      {kBadFileName, "Bad file name"},
      {kTooManyFiles, "Too many files"},
      {kDeviceUnavailable, "Device unavailable"},
      {kPermissionDenied, "Permission denied"},
      {kDiskNotReady, "Disk not ready"},
      {kDiskMediaError, "Disk-media error"},
      {kPathFileAccessError, "Path/File access error"},
      {kPathNotFound, "Path not found"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ErrorMessage(c.error), c.message) << c.error;
  EXPECT_STREQ(ErrorMessage(1), "Unprintable error");
}

// The Linux-style line, read back from a pipe put in place of standard error.
std::string ErrorLineOf(std::string_view operation, Subject subject, std::string_view message) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  const int savedStderr = dup(STDERR_FILENO);
  dup2(pipeEnds[1], STDERR_FILENO);
  close(pipeEnds[1]);
  WriteErrorLine(operation, subject, message);
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  char text[512];
  const ssize_t got = read(pipeEnds[0], text, sizeof text);
  close(pipeEnds[0]);
  return got > 0 ? std::string(text, static_cast<size_t>(got)) : "";
}

TEST(FatalReport, TheErrorLineLeavesOutWhatIsNotKnown) {
  NoteSubject(Subject::kList, "C:\\FILES\\GAMES\\FILES.BBS", "/srv/bbs/files/GAMES/FILES.BBS");
  NoteHostReason("Permission denied");
  EXPECT_EQ(ErrorLineOf("rename", Subject::kList, "File already exists"),
            "tallyman: rename C:\\FILES\\GAMES\\FILES.BBS (/srv/bbs/files/GAMES/FILES.BBS): "
            "File already exists (Permission denied)\n");
  ClearHostError();
  EXPECT_EQ(ErrorLineOf("read the command line", Subject::kNone, "Illegal function call"),
            "tallyman: read the command line: Illegal function call\n");
}

}  // namespace
