// The sessions of binkd's log and the files each sent on request: the rule
// tallyman-binkd counts by. Sessions are separate processes, told apart by
// their process id alone, and their lines interleave.
//
// A session runs from "incoming session with" or "outgoing session with" to
// "done (...)"; one killed has no "done" line, and ends when the manager logs
// "rc(PID)=" or when its process id begins a new session. One killed with
// its whole binkd has neither: once binkd has begun anew and the session's
// process is gone, the caller ends it (EndGoneSession). A "sent: PATH" line
// is a download when, earlier in the same session, a "parse_response: add
// file `PATH' to queue" line queued that same string; each queued line
// matches one "sent:" at most, and one real file counts once a session,
// whatever spelling of its path each queued line used (TellSentAgain).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct QueuedFile {
  std::string path;  // as the request processor wrote it
  std::string fate;  // why it has not been sent, when the log tells; else ""
};

struct Session {
  uint64_t serial = 0;  // which session of the node's history this is
  uint64_t pid = 0;
  std::string address;                // the remote's first address, from "addr:"
  std::vector<QueuedFile> queued;     // queued and not sent yet, in their order
  std::vector<std::string> sentKeys;  // the real files sent on request so far (TellSentAgain)
  // The names files were last sent as ("sending PATH as NAME"), for the
  // lines that tell of a file by that name alone.
  std::vector<std::pair<std::string, std::string>> sendingAs;
  bool gotRequest = false;  // a ".req" file was received
  bool sawQueue = false;    // a "parse_response" line was written
  bool sawDetail = false;   // a line of level 4 or more was written
  // A binkd began anew ("BEGIN, ...") while the session was open: when its
  // process is gone too, the session never ends by a line of its own.
  bool binkdBegan = false;
};

// What the reading carries from one line to the next, and from one run to the next.
struct LogState {
  std::string binkdDir = "/";  // binkd's working directory, for relative paths
  uint64_t nextSerial = 1;
  std::map<uint64_t, Session> open;  // the sessions begun and not ended, by process id
};

enum class EventKind {
  kSent,         // a file sent on request: a download
  kSentAgain,    // the same file sent on request again in the session: not counted twice
  kNotSent,      // a file queued on request that the session ended without sending
  kLowLogLevel,  // a session received a request, but its log has no lines of level 4
};

struct LogEvent {
  EventKind kind = EventKind::kSent;
  uint64_t session = 0;  // the session's serial
  uint64_t pid = 0;
  uint64_t line = 0;    // the number the caller gave the line that brought the event
  std::string path;     // as the log holds it
  std::string address;  // the remote's
  std::string reason;   // with kNotSent and kSentAgain: why it does not count
};

// Reads one line of the log, without its LF, numbered `lineNumber` by the
// caller, and appends the events it brings. A file sent on request comes as
// kSent: the caller tells whether its session sent that real file before.
void ReadLogLine(LogState& state, std::string_view line, uint64_t lineNumber,
                 std::vector<LogEvent>& events);

// Ends the open session `serial` of process `pid`, whose process is gone
// while binkd has begun anew since: nothing more is counted from it, and its
// queued files are told as not sent. Nothing happens when that session is
// no longer open.
void EndGoneSession(LogState& state, uint64_t pid, uint64_t serial, uint64_t lineNumber,
                    std::vector<LogEvent>& events);

// For a kSent event of the line just read, whose session is still open: the
// file is told by `key` (what its path leads to, or PathKey where that
// cannot be known). A file the session sent before makes the event
// kSentAgain, with its reason; any other is noted for the session.
void TellSentAgain(LogState& state, LogEvent& event, std::string key);

// `path` made absolute against binkd's directory, with empty and "."
// components taken out: the path binkd opened. ".." stays for the resolution
// to judge.
std::string JoinedPath(std::string_view binkdDir, std::string_view path);

// The key that tells whether two spellings name one file: JoinedPath with
// each ".." taking out the component before it.
std::string PathKey(std::string_view binkdDir, std::string_view path);
