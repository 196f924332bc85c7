/*
 * Follows binkd's sessions through its log and turns them into events: files sent on request,
 * files asked for and not sent, and sessions whose log is too terse to tell. ReadLogLine finds the
 * session by process id in state.open; a queue line adds a file to it, a sent line takes the file
 * off again and yields kSent, and what is still queued at the end yields kNotSent. Open sessions
 * live on in LogState between calls, so lines must come in the log's order. The caller hands each
 * kSent event to TellSentAgain before it reads the next line, while the session is still open.
 */
#include "binkd/sessions.h"

#include <algorithm>

#include "binkd/logline.h"
#include "dosfs/dosname.h"

namespace {

// The phrases are compared byte for byte, blanks included, so that what remains of the line after
// one is the value itself.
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
constexpr std::string_view kBegin = "BEGIN, ";
constexpr std::string_view kCutOff = "not sent: the session was cut off (no \"done\" line)";

// The components of a path, "" and "." left out.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  // `at` may equal the size, which gives an empty last part that is left out; the step past it
  // then ends the loop.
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
  // From "/f/a.zip (1024, 512.00 CPS, 2:5020/1)" the closing bracket is dropped and the text after
  // the last ", " is "2:5020/1". A line of another form gives an empty address.
  if (!rest.ends_with(')')) return {};
  rest.remove_suffix(1);
  const size_t comma = rest.rfind(", ");
  return comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
}

bool EndsWithRequest(std::string_view name) {
  return name.size() >= 4 && FoldEqual(name.substr(name.size() - 4), ".REQ");
}

std::string PathSentAs(const Session& session, std::string_view name) {
  // Searched from the newest entry back, because two files may have been sent under one name and
  // the later line speaks of the latest.
  for (auto it = session.sendingAs.rbegin(); it != session.sendingAs.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return {};
}

// Marks the queued file(s) of `path` not sent yet with what the log tells of them.
void NoteFate(Session& session, std::string_view path, std::string_view fate) {
  for (QueuedFile& file : session.queued) {
    // A later fate replaces an earlier one. If the file is sent after all, its entry leaves the
    // queue and the fate goes with it.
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
  // A reference into the map's entry: it must not be used after the erase at the end, nor may the
  // caller use its own.
  const Session& session = it->second;
  for (const QueuedFile& file : session.queued) {
    LogEvent& event = events.emplace_back(EventOf(EventKind::kNotSent, session, line));
    event.path = file.path;
    // What the log told of this very file goes before the general reason for the session's end.
    event.reason = file.fate.empty() ? std::string(why) : file.fate;
  }
  // A request came in, yet no queue line and no line of the detail level was seen: the missing
  // queue lines then come from the log's level, not from a request that found nothing.
  if (session.gotRequest && !session.sawQueue && !session.sawDetail) {
    events.push_back(EventOf(EventKind::kLowLogLevel, session, line));
  }
  state.open.erase(it);
}

void ReadSent(Session& session, std::string_view rest, uint64_t line,
              std::vector<LogEvent>& events) {
  const std::string_view path = FirstWord(rest);
  // Paths are compared as the log spells them. One entry goes for each sent line, so a path queued
  // twice can yield two events, which TellSentAgain then sorts out.
  auto queued = std::find_if(session.queued.begin(), session.queued.end(),
                             [&](const QueuedFile& file) { return file.path == path; });
  if (queued == session.queued.end()) return;  // mail, a bundle, a hatched file: no request
  session.queued.erase(queued);
  LogEvent& event = events.emplace_back(EventOf(EventKind::kSent, session, line));
  event.path = path;
  // The address in the sent line itself replaces the one EventOf took from the session.
  event.address = SentAddress(rest);
}

// "sending PATH as NAME (SIZE)": kept for a file queued, which a later line
// may name by NAME alone.
void ReadSending(Session& session, std::string_view rest) {
  const std::string_view path = FirstWord(rest);
  const std::string_view after = rest.substr(path.size());
  const bool queued = std::any_of(session.queued.begin(), session.queued.end(),
                                  [&](const QueuedFile& file) { return file.path == path; });
  if (queued && after.starts_with(" as ")) {
    session.sendingAs.emplace_back(std::string(FirstWord(after.substr(4))), std::string(path));
  }
}

// The lines of a session that tell of its files; a line is told by its
// first character first, so that most lines are passed over at once.
void ReadSessionLine(Session& session, std::string_view message, uint64_t line,
                     std::vector<LogEvent>& events) {
  // The message must not be empty; ReadLogLine turns empty ones away.
  switch (message[0]) {
    case 'p':
      if (message.starts_with(kQueued) && message.ends_with(kQueuedEnd)) {
        // The two phrases cannot overlap, as the first ends with a backquote that the second does
        // not hold, so the length never falls below zero.
        const std::string_view path =
            message.substr(kQueued.size(), message.size() - kQueued.size() - kQueuedEnd.size());
        session.queued.push_back({std::string(path), ""});
        session.sawQueue = true;
        return;
      }
      // A line that only shares the first letter may begin with a file's name, so it goes on to
      // the checks below the switch.
      break;
    case 's':
      if (message.starts_with(kSent)) {
        ReadSent(session, message.substr(kSent.size()), line, events);
        return;
      }
      if (message.starts_with(kSending)) {
        ReadSending(session, message.substr(kSending.size()));
        return;
      }
      break;
    case 'r':
      if (message.starts_with(kReceived)) {
        // Once set this stays set: a later file that is no request does not undo it.
        session.gotRequest =
            session.gotRequest || EndsWithRequest(FirstWord(message.substr(kReceived.size())));
        return;
      }
      if (message.starts_with(kAlreadyHas)) {
        NoteFate(session, PathSentAs(session, message.substr(kAlreadyHas.size())),
                 "the remote already has it");
        return;
      }
      break;
    case 'a':
      if (message.starts_with(kAddress)) {
        // The first address the remote gives stands for the session; later ones are passed over.
        if (session.address.empty()) session.address = FirstWord(message.substr(kAddress.size()));
        return;
      }
      break;
    default:
      break;
  }
  // The lines that begin with a file's name tell only of a file queued.
  if (session.queued.empty()) return;
  if (message.ends_with(kSkipped)) {
    const std::string_view name = message.substr(0, message.size() - kSkipped.size());
    NoteFate(session, PathSentAs(session, name), "skipped by the remote");
    return;
  }
  // "PATH: cannot open: REASON", the path without a blank.
  const std::string_view path = FirstWord(message);
  // For "/f/a.zip: cannot open: REASON" the first word is "/f/a.zip:". Its colon belongs to the
  // phrase, hence the steps back by one here and below.
  if (path.size() > 1 && path.ends_with(':') &&
      message.substr(path.size() - 1).starts_with(kCannotOpen)) {
    NoteFate(session, path.substr(0, path.size() - 1),
             "binkd cannot open it: " +
                 std::string(message.substr(path.size() - 1 + kCannotOpen.size())));
  }
}

void BeginSession(LogState& state, const LogLine& parsed, uint64_t lineNumber,
                  std::vector<LogEvent>& events) {
  // A process id holds one open session at a time. A new one under the same id shows that the old
  // one ended without its "done" line, and its files must be told before the entry is used again.
  if (auto it = state.open.find(parsed.pid); it != state.open.end()) {
    EndSession(state, it, kCutOff, lineNumber, events);
  }
  Session& session = state.open[parsed.pid];
  // The serial tells apart sessions that had the same process id, which EndGoneSession relies on.
  session.serial = state.nextSerial++;
  session.pid = parsed.pid;
  session.sawDetail = parsed.level >= kLevelDetail;
}

// "rc(PID)=": the manager saw the session's process end.
bool ManagerSawEnd(std::string_view message, uint64_t& pid) {
  if (!message.starts_with("rc(")) return false;
  size_t at = 3;
  pid = 0;
  // Ten digits at most, which cannot overflow 64 bits. "rc(28801)=0" stops at index 8, on ")=";
  // with an eleventh digit the check below meets that digit and fails.
  while (at < message.size() && message[at] >= '0' && message[at] <= '9' && at < 13) {
    pid = pid * 10 + static_cast<uint64_t>(message[at] - '0');
    ++at;
  }
  return at > 3 && message.substr(at, 2) == ")=";
}

}  // namespace

std::string JoinedPath(std::string_view binkdDir, std::string_view path) {
  // Named, not passed on as a temporary: the components are views into this string and need it to
  // outlive the loop.
  const std::string absolute = Absolute(binkdDir, path);
  std::string joined;
  // ".." is kept, since dropping it by its spelling could lead elsewhere where a directory is a
  // symbolic link. "/b" with "./out//a.zip" gives "/b/out/a.zip".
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
    // Here ".." is resolved by spelling alone: "/a/b" with "../c" gives "/a/c", and a ".." at the
    // root is dropped. The result serves to compare paths, without a look at the disk.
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
  if (!ParseLogLine(line, parsed) || parsed.message.empty()) return;
  const std::string_view message = parsed.message;
  switch (message[0]) {
    case 'i':
    case 'o':
      if (message.starts_with(kIncoming) || message.starts_with(kOutgoing)) {
        BeginSession(state, parsed, lineNumber, events);
        return;
      }
      break;
    case 'r':
      // This line names the ended process in its brackets, not by the id of the process that wrote
      // it, so it is handled before the lookup by parsed.pid.
      if (uint64_t ended = 0; ManagerSawEnd(message, ended)) {
        if (auto gone = state.open.find(ended); gone != state.open.end()) {
          EndSession(state, gone, kCutOff, lineNumber, events);
        }
        return;
      }
      break;
    case 'B':
      if (message.starts_with(kBegin)) {
        // Only a mark: a session may outlive the start of another binkd, so the caller ends those
        // whose process it finds gone.
        for (auto& [pid, session] : state.open) session.binkdBegan = true;
        return;
      }
      break;
    default:
      break;
  }
  auto it = state.open.find(parsed.pid);
  if (it == state.open.end()) return;  // no session of this process is open
  Session& session = it->second;
  // Noted before the "done" line is looked at, so that this line's level counts too when
  // EndSession judges the log.
  session.sawDetail = session.sawDetail || parsed.level >= kLevelDetail;
  if (message.starts_with(kDone)) {
    const bool failed = message.find(", failed,") != std::string_view::npos;
    EndSession(state, it, failed ? "not sent: the session failed" : "not sent", lineNumber, events);
    return;
  }
  ReadSessionLine(session, message, lineNumber, events);
}

void EndGoneSession(LogState& state, uint64_t pid, uint64_t serial, uint64_t lineNumber,
                    std::vector<LogEvent>& events) {
  auto it = state.open.find(pid);
  // Between the caller's list and this call the log may have ended the session and opened another
  // under the same process id; the serial keeps that one open.
  if (it == state.open.end() || it->second.serial != serial) return;
  EndSession(state, it, "not sent: binkd ended without ending the session", lineNumber, events);
}

void TellSentAgain(LogState& state, LogEvent& event, std::string key) {
  auto it = state.open.find(event.pid);
  // Without the open session there are no keys to compare with, and the event stays as it is.
  if (event.kind != EventKind::kSent || it == state.open.end()) return;
  std::vector<std::string>& sent = it->second.sentKeys;
  // The key, not the logged path, is compared, so two spellings with one key count as one file.
  // The first sending records the key and stays kSent; the next becomes kSentAgain.
  if (std::find(sent.begin(), sent.end(), key) == sent.end()) {
    sent.push_back(std::move(key));
    return;
  }
  event.kind = EventKind::kSentAgain;
  event.reason = "sent again in the same session: one file counts once a session";
}
