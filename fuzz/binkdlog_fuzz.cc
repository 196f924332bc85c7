// The reading of binkd's log over arbitrary bytes: a run that stops at any
// line and a next run that goes on from its state give the same events as
// one run over the whole log, and no file counts that no line queued. The
// log file's reader, on the log in a file, hands out exactly its whole lines
// (the last one without a LF waits), and a run over a part of the file,
// then one over the whole from the first's place, hand out each line once.
//
// Input: a control byte, a parameter byte, then the log's bytes.
//   control and parameter: where the first run stops, as a count of lines
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binkd/logfiles.h"
#include "binkd/sessions.h"
#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/memfile.h"

namespace {

void ReadLines(LogState& state, std::string_view text, uint64_t& number,
               std::vector<LogEvent>& events) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    ReadLogLine(state, text.substr(at, end - at), ++number, events);
    at = end + 1;
  }
}

bool SameEvents(const std::vector<LogEvent>& a, const std::vector<LogEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].path != b[i].path || a[i].line != b[i].line ||
        a[i].session != b[i].session || a[i].reason != b[i].reason) {
      return false;
    }
  }
  return true;
}

size_t Occurrences(std::string_view text, std::string_view word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

// The lines the file's reader hands out after `place`, each with its LF,
// and the place it reached.
std::string ReadFile(const MemoryFile& file, LogPlace& place) {
  UnreadLog log;
  std::string lines;
  if (!OpenUnreadLog(file.path(), place, log)) return "error";
  std::string_view line;
  uint64_t number = 0;
  while (NextLogLine(log, line, number)) {
    lines += line;
    lines += '\n';
  }
  Check(log.error.empty());
  Check(PlaceReached(log, place));
  CloseUnreadLog(log);
  return lines;
}

// The end of the last whole line of `text`.
size_t WholeLinesEnd(std::string_view text) {
  const size_t lf = text.rfind('\n');
  return lf == std::string_view::npos ? 0 : lf + 1;
}

// The file's reader against the text's own whole lines, in two runs.
void CheckFileReader(std::string_view text, size_t cut) {
  const size_t firstEnd = WholeLinesEnd(text.substr(0, cut));
  const size_t end = WholeLinesEnd(text);
  MemoryFile file;
  file.Fill(text.substr(0, cut));
  LogPlace place;
  const std::string first = ReadFile(file, place);
  Check(first == text.substr(0, firstEnd));
  Check(place.offset == firstEnd);
  file.Fill(text);
  const std::string rest = ReadFile(file, place);
  Check(first + rest == text.substr(0, end));
  Check(place.offset == end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ReaderInput input = ReadReaderInput(data, size);
  const std::string_view text = input.text;

  LogState whole;
  whole.binkdDir = "/srv/ftn";
  std::vector<LogEvent> expected;
  uint64_t number = 0;
  ReadLines(whole, text, number, expected);

  // The first run stops after that many lines; the second goes on from its state.
  size_t cut = 0;
  for (size_t lines = size_t{input.control} * 256 + input.parameter; lines > 0 && cut < text.size();
       --lines) {
    const size_t end = text.find('\n', cut);
    cut = end == std::string_view::npos ? text.size() : end + 1;
  }
  LogState state;
  state.binkdDir = "/srv/ftn";
  std::vector<LogEvent> events;
  number = 0;
  ReadLines(state, text.substr(0, cut), number, events);
  ReadLines(state, text.substr(cut), number, events);
  Check(SameEvents(events, expected));
  Check(state.open.size() == whole.open.size());

  size_t sent = 0;
  for (const LogEvent& event : expected) {
    sent += event.kind == EventKind::kSent || event.kind == EventKind::kSentAgain;
  }
  Check(sent <= Occurrences(text, "parse_response: add file `"));
  CheckFileReader(text, cut);
  return 0;
}
