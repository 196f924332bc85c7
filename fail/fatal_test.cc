/*
 * Checks the texts of a fatal report without calling Raise, which would end the test process. The
 * location and message tests compare returned strings; the last test catches what WriteErrorLine
 * sends to standard error. That one leans on state fail/context.cc keeps between calls: paths and
 * host words stay noted until they are replaced or cleared.
 */
#include "fail/fatal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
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
  // The module is the half before the colon and the site the half after it, each as four hex
  // digits: 1A2F and 0203 in the first case.
  for (const Case& c : cases) EXPECT_EQ(ReportLocation(c.site, c.module), c.location);
}

// The run-time error numbers and their messages as the report prints them;
// every other number is unprintable.
TEST(FatalReport, EveryErrorNumberHasItsMessage) {
  const std::map<int, std::string> messages = {
      {5, "Illegal function call"},   {7, "Out of memory"},        {14, "Out of string space"},
      {25, "Device fault"},           {53, "File not found"},      {55, "File already open"},
      {57, "Device I/O error"},       {58, "File already exists"}, {61, "Disk full"},
      {64, "Bad file name"},          {67, "Too many files"},      {68, "Device unavailable"},
      {70, "Permission denied"},      {71, "Disk not ready"},      {72, "Disk-media error"},
      {75, "Path/File access error"}, {76, "Path not found"},
  };
  // The range goes past both ends of the table, so -1, 0 and the gaps between the known numbers
  // are tried as well.
  for (int error = -1; error <= 256; ++error) {
    const auto row = messages.find(error);
    EXPECT_EQ(ErrorMessage(error), row != messages.end() ? row->second : "Unprintable error")
        << error;
  }
}

// The Linux-style line, read back from a pipe put in place of standard error.
std::string ErrorLineOf(std::string_view operation, Subject subject, std::string_view message) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  const int savedStderr = dup(STDERR_FILENO);
  dup2(pipeEnds[1], STDERR_FILENO);
  close(pipeEnds[1]);
  WriteErrorLine(operation, subject, message);
  // This closes the last write end of the pipe, so the read below meets end of file instead of
  // waiting for ever if nothing was written.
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
  // Without this the host words would follow the next message in parentheses too. The paths of
  // kList stay noted, but a line for kNone names no path.
  ClearHostError();
  EXPECT_EQ(ErrorLineOf("read the command line", Subject::kNone, "Illegal function call"),
            "tallyman: read the command line: Illegal function call\n");
}

}  // namespace
