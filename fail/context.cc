#include "fail/context.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/safetext.h"

namespace {

struct Paths {
  std::string dos;
  std::string host;
};

// The paths noted for each subject, a row each.
Paths subjects[static_cast<size_t>(Subject::kCount)];
char hostWords[256];
size_t logLine = 0;

Paths& PathsOf(Subject subject) {
  assert(subject < Subject::kCount);
  return subjects[static_cast<size_t>(subject)];
}

// Lines for standard error are made here; on the terminal that shows the
// screen they are held until the screen is put back. A held line that does
// not fit is cut; one written at once goes out in as many writes as it needs.
constexpr size_t kLineRoom = size_t{16} * 1024;
char lines[kLineRoom];
size_t linesUsed = 0;
bool holding = false;

void WriteLines() {
  size_t done = 0;
  while (done < linesUsed) {
    const ssize_t written = write(STDERR_FILENO, lines + done, linesUsed - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  linesUsed = 0;
}

void Put(std::string_view bytes) {
  while (!bytes.empty()) {
    if (linesUsed == kLineRoom) {
      if (holding) return;
      WriteLines();
    }
    const size_t room = kLineRoom - linesUsed;
    const size_t taken = bytes.size() < room ? bytes.size() : room;
    std::memcpy(lines + linesUsed, bytes.data(), taken);
    linesUsed += taken;
    bytes.remove_prefix(taken);
  }
}

// A text from outside, its control bytes and bytes that are no text escaped.
void PutSafe(std::string_view text) {
  ByteEscape escape;
  while (!text.empty()) Put(TakeSafePiece(text, LocaleIsUtf8(), escape));
}

// Ends a line: a held line keeps its line end even when it was cut.
void EndLine() {
  if (holding && linesUsed == kLineRoom) lines[kLineRoom - 1] = '\n';
  Put("\n");
  if (!holding) WriteLines();
}

}  // namespace

void NoteSubject(Subject subject, std::string_view dosPath, std::string_view hostPath) {
  Paths& paths = PathsOf(subject);
  paths.dos.assign(dosPath);
  paths.host.assign(hostPath);
}

void NoteHostError(int err) { NoteHostReason(err == 0 ? "" : std::strerror(err)); }

void NoteHostReason(std::string_view reason) {
  size_t length = reason.size() < sizeof hostWords - 1 ? reason.size() : sizeof hostWords - 1;
  std::memcpy(hostWords, reason.data(), length);
  hostWords[length] = '\0';
}

void ClearHostError() { hostWords[0] = '\0'; }

void NoteLogLine(size_t line) { logLine = line; }

std::string_view NotedHostReason() { return hostWords; }

void WriteErrorLine(std::string_view operation, Subject subject, std::string_view message) {
  holding = StderrIsConsole();
  const Paths& paths = PathsOf(subject);
  Put("tallyman: ");
  PutSafe(operation);
  if (subject != Subject::kNone && !paths.dos.empty()) {
    Put(" ");
    PutSafe(paths.dos);
  }
  if (subject != Subject::kNone && !paths.host.empty()) {
    Put(" (");
    PutSafe(paths.host);
    Put(")");
  }
  Put(": ");
  PutSafe(message);
  if (hostWords[0] != '\0') {
    Put(" (");
    PutSafe(hostWords);
    Put(")");
  }
  // Written into a buffer of its own: nothing is allocated.
  if (logLine != 0) {
    char lineText[40];
    const int length = std::snprintf(lineText, sizeof lineText, " (log line %zu)", logLine);
    Put(std::string_view(lineText, static_cast<size_t>(length)));
  }
  EndLine();
}

void WriteHeldErrorLines() {
  holding = false;
  WriteLines();
}
