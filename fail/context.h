// What the Linux-style line of a fatal report names beside the DOS message:
// the file of the failed operation, by its DOS path and its host path, and
// the host's own words for the failure. The driver, the probe and the list
// rewrite note their files as they come to them; the file layer notes the
// host's error as it turns it into a DOS error number.
#pragma once

#include <cstddef>
#include <string_view>

enum class Subject {
  kNone,
  kLog,            // the log being read
  kList,           // the list being rewritten, FILES.BBS
  kTemporaryList,  // the old list under its temporary name, FILES.$$$
  kProbe,          // the path the probe looked for
  kListDirectory,  // the directory of the list, whose lock the rewrite waits for
  kCount,          // the number of subjects above, which sizes their table: stays last
};

void NoteSubject(Subject subject, std::string_view dosPath, std::string_view hostPath);

// The host's words for the failure about to be raised: the text of an errno,
// or a reason of the program's own where no errno lies behind the error.
void NoteHostError(int err);
void NoteHostReason(std::string_view reason);
void ClearHostError();

// The log line of the request being dealt with, or of the marked line the
// scan stopped at; 0 for none.
void NoteLogLine(size_t line);

// The host's words noted last, for a tool that tells a failure in its own words.
std::string_view NotedHostReason();

// "tallyman: OPERATION DOSPATH (HOSTPATH): MESSAGE (HOST WORDS) (log line N)"
// on standard error, the parts that are not known left out, and in the paths
// and words every control byte and byte that is no text shown as \xNN
// (safetext.h). When standard error is the terminal that shows the screen,
// the line would land in the middle of it: there it is held for
// WriteHeldErrorLines. It allocates nothing, so it can be written when memory
// has run out.
void WriteErrorLine(std::string_view operation, Subject subject, std::string_view message);

// Writes the lines held, once the screen is put back.
void WriteHeldErrorLines();
