#include "binkd/sessions.h"

#include <algorithm>

#include "binkd/logline.h"
#include "dosfs/dostext.h"

namespace {

constexpr std::string_view kIncoming = "incoming session with ";
constexpr std::string_view kOutgoing = "outgoing session with ";
constexpr std::string_view kDone = "done (";
constexpr std::string_view kQueued = "parse_response: add file `";
constexpr std::string_view kQueuedEnd = "' to queue";
constexpr std::string_view kSent = "sent: ";
constexpr std::string_view kReceived = "rcvd: ";
constexpr std::string_view kAddress = "addr: ";
constexpr std::string_view kSending = "sending ";
constexpr std::string_view kSkipped = " skipped by remote";
constexpr std::string_view kAlreadyHas = "remote already has ";
constexpr std::string_view kCannotOpen = ": cannot open: ";

// The components of a path, "" and "." left out.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  return parts;
}

std::string Absolute(std::string_view binkdDir, std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  return std::string(binkdDir) + "/" + std::string(path);
}

// The first word of `text`: binkd's paths hold no blank.
std::string_view FirstWord(std::string_view text) { return text.substr(0, text.find(' ')); }

// "PATH (SIZE, CPS CPS, ADDRESS)": the address is the last field in the brackets.
std::string_view SentAddress(std::string_view rest) {
  if (!rest.ends_with(')')) return {};
  rest.remove_suffix(1);
  const size_t comma = rest.rfind(", ");
  return comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
}

bool EndsWithRequest(std::string_view name) {
  return name.size() >= 4 && UpperCase(name.substr(name.size() - 4)) == ".REQ";
}

std::string PathSentAs(const Session& session, std::string_view name) {
  for (auto it = session.sendingAs.rbegin(); it != session.sendingAs.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return {};
}

// Marks the queued file(s) of `path` not sent yet with what the log tells of them.
void NoteFate(Session& session, std::string_view path, std::string_view fate) {
  for (QueuedFile& file : session.queued) {
    if (file.path == path) file.fate = fate;
  }
}

LogEvent EventOf(EventKind kind, const Session& session, uint64_t line) {
  LogEvent event;
  event.kind = kind;
  event.session = session.serial;
  event.pid = session.pid;
  event.line = line;
  event.address = session.address;
  return event;
}

// The session's end: the files it queued and never sent, and whether its
// log was too terse to tell its downloads.
void EndSession(LogState& state, std::map<uint64_t, Session>::iterator it, std::string_view why,
                uint64_t line, std::vector<LogEvent>& events) {
  const Session& session = it->second;
  for (const QueuedFile& file : session.queued) {
    LogEvent& event = events.emplace_back(EventOf(EventKind::kNotSent, session, line));
    event.path = file.path;
    event.reason = file.fate.empty() ? std::string(why) : file.fate;
  }
  if (session.gotRequest && !session.sawQueue && !session.sawDetail) {
    events.push_back(EventOf(EventKind::kLowLogLevel, session, line));
  }
  state.open.erase(it);
}

void ReadSent(LogState& state, Session& session, std::string_view rest, uint64_t line,
              std::vector<LogEvent>& events) {
  const std::string_view path = FirstWord(rest);
  auto queued = std::find_if(session.queued.begin(), session.queued.end(),
                             [&](const QueuedFile& file) { return file.path == path; });
  if (queued == session.queued.end()) return;  // mail, a bundle, a hatched file: no request
  session.queued.erase(queued);
  std::string key = PathKey(state.binkdDir, path);
  const bool again =
      std::find(session.sentKeys.begin(), session.sentKeys.end(), key) != session.sentKeys.end();
  LogEvent& event =
      events.emplace_back(EventOf(again ? EventKind::kSentAgain : EventKind::kSent, session, line));
  event.path = path;
  event.address = SentAddress(rest);
  if (again) {
    event.reason = "sent again in the same session: one file counts once a session";
  } else {
    session.sentKeys.push_back(std::move(key));
  }
}

void ReadSessionLine(LogState& state, Session& session, std::string_view message, uint64_t line,
                     std::vector<LogEvent>& events) {
  if (message.starts_with(kQueued) && message.ends_with(kQueuedEnd)) {
    const std::string_view path =
        message.substr(kQueued.size(), message.size() - kQueued.size() - kQueuedEnd.size());
    session.queued.push_back({std::string(path), ""});
    session.sawQueue = true;
  } else if (message.starts_with(kSent)) {
    ReadSent(state, session, message.substr(kSent.size()), line, events);
  } else if (message.starts_with(kReceived)) {
    session.gotRequest =
        session.gotRequest || EndsWithRequest(FirstWord(message.substr(kReceived.size())));
  } else if (message.starts_with(kAddress)) {
    if (session.address.empty()) session.address = FirstWord(message.substr(kAddress.size()));
  } else if (message.starts_with(kSending)) {
    // "sending PATH as NAME (SIZE)"
    const std::string_view rest = message.substr(kSending.size());
    const std::string_view path = FirstWord(rest);
    const std::string_view after = rest.substr(path.size());
    if (after.starts_with(" as ")) {
      session.sendingAs.emplace_back(std::string(FirstWord(after.substr(4))), std::string(path));
    }
  } else if (message.ends_with(kSkipped)) {
    const std::string_view name = message.substr(0, message.size() - kSkipped.size());
    NoteFate(session, PathSentAs(session, name), "skipped by the remote");
  } else if (message.starts_with(kAlreadyHas)) {
    NoteFate(session, PathSentAs(session, message.substr(kAlreadyHas.size())),
             "the remote already has it");
  } else if (const size_t at = message.find(kCannotOpen); at != std::string_view::npos) {
    NoteFate(session, message.substr(0, at),
             "binkd cannot open it: " + std::string(message.substr(at + kCannotOpen.size())));
  }
}

// "rc(PID)=": the manager saw the session's process end.
bool ManagerSawEnd(std::string_view message, uint64_t& pid) {
  if (!message.starts_with("rc(")) return false;
  size_t at = 3;
  pid = 0;
  while (at < message.size() && message[at] >= '0' && message[at] <= '9' && at < 13) {
    pid = pid * 10 + static_cast<uint64_t>(message[at] - '0');
    ++at;
  }
  return at > 3 && message.substr(at, 2) == ")=";
}

}  // namespace

std::string JoinedPath(std::string_view binkdDir, std::string_view path) {
  const std::string absolute = Absolute(binkdDir, path);
  std::string joined;
  for (std::string_view part : Components(absolute)) {
    joined += '/';
    joined += part;
  }
  return joined.empty() ? "/" : joined;
}

std::string PathKey(std::string_view binkdDir, std::string_view path) {
  std::vector<std::string_view> kept;
  const std::string absolute = Absolute(binkdDir, path);
  for (std::string_view part : Components(absolute)) {
    if (part != "..") {
      kept.push_back(part);
    } else if (!kept.empty()) {
      kept.pop_back();
    }
  }
  std::string key;
  for (std::string_view part : kept) {
    key += '/';
    key += part;
  }
  return key.empty() ? "/" : key;
}

void ReadLogLine(LogState& state, std::string_view line, uint64_t lineNumber,
                 std::vector<LogEvent>& events) {
  LogLine parsed;
  if (!ParseLogLine(line, parsed)) return;
  const std::string_view message = parsed.message;
  auto it = state.open.find(parsed.pid);
  if (message.starts_with(kIncoming) || message.starts_with(kOutgoing)) {
    if (it != state.open.end()) {
      EndSession(state, it, "not sent: the session was cut off (no \"done\" line)", lineNumber,
                 events);
    }
    Session& session = state.open[parsed.pid];
    session.serial = state.nextSerial++;
    session.pid = parsed.pid;
    session.sawDetail = parsed.level >= kLevelDetail;
    return;
  }
  uint64_t ended = 0;
  if (ManagerSawEnd(message, ended)) {
    if (auto gone = state.open.find(ended); gone != state.open.end()) {
      EndSession(state, gone, "not sent: the session was cut off (no \"done\" line)", lineNumber,
                 events);
    }
    return;
  }
  if (it == state.open.end()) return;  // no session of this process is open
  Session& session = it->second;
  session.sawDetail = session.sawDetail || parsed.level >= kLevelDetail;
  if (message.starts_with(kDone)) {
    const bool failed = message.find(", failed,") != std::string_view::npos;
    EndSession(state, it, failed ? "not sent: the session failed" : "not sent", lineNumber, events);
    return;
  }
  ReadSessionLine(state, session, message, lineNumber, events);
}
