#include "fail/context.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/console.h"

namespace {

struct Paths {
  std::string dos;
  std::string host;
};

Paths subjects[6];
char hostWords[256];

Paths& PathsOf(Subject subject) { return subjects[static_cast<int>(subject)]; }

void Append(iovec* parts, int& count, std::string_view text) {
  parts[count].iov_base = const_cast<char*>(text.data());
  parts[count].iov_len = text.size();
  ++count;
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

std::string_view NotedHostReason() { return hostWords; }

void WriteErrorLine(std::string_view operation, Subject subject, std::string_view message) {
  if (StderrIsConsole()) return;
  const Paths& paths = PathsOf(subject);
  iovec parts[16];
  int count = 0;
  Append(parts, count, "tallyman: ");
  Append(parts, count, operation);
  if (subject != Subject::kNone && !paths.dos.empty()) {
    Append(parts, count, " ");
    Append(parts, count, paths.dos);
  }
  if (subject != Subject::kNone && !paths.host.empty()) {
    Append(parts, count, " (");
    Append(parts, count, paths.host);
    Append(parts, count, ")");
  }
  Append(parts, count, ": ");
  Append(parts, count, message);
  if (hostWords[0] != '\0') {
    Append(parts, count, " (");
    Append(parts, count, hostWords);
    Append(parts, count, ")");
  }
  Append(parts, count, "\n");
  while (writev(STDERR_FILENO, parts, count) < 0 && errno == EINTR) {
  }
}
