/*
 * Turns a BinkdState into lines of text and back, and keeps that text in a file that is replaced
 * whole. SerializeState writes a kind word and its fields on each line, and ParseState takes the
 * lines apart again through LineWords, so the two must agree on the order of the fields. A session
 * line comes before the queued, sentkey and as lines that belong to it, and the end line comes
 * last. LoadState reads the file and hands it to ParseState; SaveState settles the rights of a new
 * file, fills and flushes it, and only then renames it over the old one.
 */
#include "binkd/state.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "dosfs/nowait.h"

namespace {

// fchown's "leave this one as it is".
constexpr uid_t kKeepOwner = static_cast<uid_t>(-1);
constexpr gid_t kKeepGroup = static_cast<gid_t>(-1);

constexpr std::string_view kFirstLine = "tallyman-binkd-state 1";

// A text field: "=" and the text, with blanks, control bytes and "%" as %XX,
// so that every field is one word and an empty one is "=".
std::string Field(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string field = "=";
  for (char c : text) {
    // A plain char may be negative for bytes from 0x80 up: it would pass the test for control
    // bytes and index kHex below zero.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7F || byte == '%') {
      field += '%';
      field += kHex[byte >> 4];
      field += kHex[byte & 15];
    } else {
      field += c;
    }
  }
  return field;
}

// Takes capitals only, the digits Field writes; -1 marks any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes Field. When it returns false, `text` may hold the part decoded so far.
bool TextOf(const std::string& field, std::string& text) {
  if (field.empty() || field[0] != '=') return false;
  text.clear();
  for (size_t i = 1; i < field.size(); ++i) {
    if (field[i] != '%') {
      text += field[i];
      continue;
    }
    // Both digits must be there: "=%2" has size 3, and with i at 1 the sum 3 is refused, while
    // "=%20" has size 4 and passes.
    if (i + 2 >= field.size()) return false;
    const int high = HexDigit(field[i + 1]), low = HexDigit(field[i + 2]);
    if (high < 0 || low < 0) return false;
    text += static_cast<char>(high * 16 + low);
    // Two here and one from the loop step over all of "%20", which gave 2 * 16 + 0 = 32, a blank.
    i += 2;
  }
  return true;
}

std::string Flag(bool b) { return b ? "1" : "0"; }

// Puts the words out as they come, so a text that may hold a blank or a line end has to go through
// Field first.
void Words(std::ostringstream& out, std::initializer_list<std::string> words) {
  bool first = true;
  for (const std::string& word : words) {
    if (!first) out << ' ';
    out << word;
    first = false;
  }
  out << '\n';
}

template <typename T>
std::string Number(T n) {
  return std::to_string(n);
}

// The words of one line of the file, and reading them in order.
struct LineWords {
  std::vector<std::string> words;
  // Word 0 is the kind of the line, which ParseState looks at itself.
  size_t next = 1;
  // Once false it stays false, so a caller may read all its fields and ask Whole once at the end.
  bool ok = true;

  std::string Text() {
    std::string text;
    if (next >= words.size() || !TextOf(words[next++], text)) ok = false;
    return text;
  }
  template <typename T>
  T Num() {
    if (next >= words.size()) {
      ok = false;
      return 0;
    }
    const std::string& word = words[next++];
    errno = 0;
    char* end = nullptr;
    const bool negative = !word.empty() && word[0] == '-';
    // Two conversions, since neither covers all the numbers: a hash such as 0xFEDCBA9876543210 is
    // too large for a signed one, and a time before 1970 is negative.
    const unsigned long long value = negative ? 0 : std::strtoull(word.c_str(), &end, 10);
    const long long signedValue = negative ? std::strtoll(word.c_str(), &end, 10) : 0;
    // An empty word needs its own test, because its end is also '\0'. errno tells of a number out
    // of range, and *end of anything left after the digits, as in "12x".
    if (word.empty() || errno != 0 || end == nullptr || *end != '\0') ok = false;
    return negative ? static_cast<T>(signedValue) : static_cast<T>(value);
  }
  bool Flag() { return Num<int>() != 0; }
  // Words left over are refused as well as missing ones, so a line must match its kind exactly.
  bool Whole() const { return ok && next == words.size(); }
};

std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    // Two blanks in a row give an empty word, which neither Text nor Num accepts; one blank at the
    // end of the line adds no word.
    words.emplace_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/state" gives "/", where the cut alone would give an empty name; "/a/state" gives "/a".
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write that takes no bytes counts as failed, or the loop might never end.
    if (written <= 0) return false;
    // write may take only part of the bytes; the next round goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool SyncRetrying(int fd) {
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  // EINVAL is how fsync answers for a file that does not support flushing, so it does not make the
  // save fail.
  return result == 0 || errno == EINVAL;
}

// Reads errno, so it must run before any close or unlink that could change it. It returns false so
// that a caller can return its result directly.
bool Failed(std::string& error, const std::string& what) {
  error = what + ": " + std::strerror(errno);
  return false;
}

// The owner, group and permissions the new state file takes: the old one's;
// for the first, the directory's owner and group when the run is root's, the
// run's own user otherwise, mode 0600. False with `error` set when a run of
// another user would take the state from its owner.
bool RightsOfState(const std::string& path, const std::string& dir, struct stat& rights,
                   std::string& error) {
  // lstat does not follow a link: a link under the name, or anything else but a plain file, is
  // treated as no old state.
  if (lstat(path.c_str(), &rights) == 0 && S_ISREG(rights.st_mode)) {
    // Drops the file type and the execute, set-ID and sticky bits: 0100640 becomes 0640, and 0755
    // would become 0644.
    rights.st_mode &= 0666;
    if (geteuid() == 0 || rights.st_uid == geteuid()) return true;
    error = "the state " + path + " is user " + std::to_string(rights.st_uid) +
            "'s, and a run of user " + std::to_string(geteuid()) +
            " may not take it from its owner: run as that user, or as root";
    return false;
  }
  // A directory that cannot be looked at gets no new file either: the make says so.
  if (geteuid() != 0 || stat(dir.c_str(), &rights) != 0) {
    rights.st_uid = geteuid();
    rights.st_gid = getegid();
  }
  // Until here the mode is the directory's or was never filled in.
  rights.st_mode = 0600;
  return true;
}

}  // namespace

uint64_t ContentHashFrom(uint64_t hash, std::string_view bytes) {
  for (char c : bytes) {
    // The byte goes in before the multiplication, as FNV-1a has it. Without the cast a negative
    // char would flip the upper 56 bits too.
    hash ^= static_cast<unsigned char>(c);
    // The product wraps modulo 2^64, which unsigned arithmetic defines and the sum relies on.
    hash *= 0x100000001B3u;
  }
  return hash;
}

uint64_t ContentHash(std::string_view bytes) { return ContentHashFrom(kContentHashStart, bytes); }

std::string SerializeState(const BinkdState& state) {
  std::ostringstream out;
  out << kFirstLine << '\n';
  if (!state.logPath.empty()) Words(out, {"log", Field(state.logPath)});
  const LogPlace& p = state.place;
  // A place that is not known gets no line, and reads back as not known because ParseState starts
  // from a fresh state.
  if (p.known) {
    Words(out, {"place", Number(p.offset), Number(p.lines), Number(p.headLength),
                Number(p.headHash), Number(p.tailLength), Number(p.tailHash), Flag(p.byInode),
                Number(p.device), Number(p.inode)});
  }
  Words(out, {"serial", Number(state.log.nextSerial)});
  for (const auto& [pid, s] : state.log.open) {
    Words(out, {"session", Number(pid), Number(s.serial), Flag(s.gotRequest), Flag(s.sawQueue),
                Flag(s.sawDetail), Field(s.address), Flag(s.binkdBegan)});
    for (const QueuedFile& file : s.queued)
      Words(out, {"queued", Field(file.path), Field(file.fate)});
    for (const std::string& key : s.sentKeys) Words(out, {"sentkey", Field(key)});
    for (const auto& [name, path] : s.sendingAs) Words(out, {"as", Field(name), Field(path)});
  }
  for (const OwedCount& owed : state.owed) {
    const ListStamp& t = owed.stamp;
    Words(out,
          {"owed", Field(owed.path), Field(owed.address), Flag(t.set), Number(t.dev), Number(t.ino),
           Number(t.size), Number(t.modifiedSeconds), Number(t.modifiedNanoseconds),
           Field(owed.why), Flag(owed.waiting), Number(owed.times)});
  }
  // Shows that the text is complete: ParseState refuses one without it, even if it was cut exactly
  // between two lines.
  out << "end\n";
  return out.str();
}

bool ParseState(std::string_view text, BinkdState& state, std::string& error) {
  // What was there before is dropped. After a failure the state holds whatever was read up to the
  // bad line and is not to be used.
  state = BinkdState();
  // The session that queued, sentkey and as lines are added to. Each session line sets it again
  // after its insert into `open`, so no insert comes between setting and using it.
  Session* session = nullptr;
  size_t at = 0, number = 0;
  bool ended = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      error = "the last line has no line end";
      return false;
    }
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number);
    if (number == 1) {
      if (line != kFirstLine) {
        error = "it is not a state file of tallyman-binkd";
        return false;
      }
      continue;
    }
    if (ended) {
      error = where + " follows the end";
      return false;
    }
    LineWords w{Split(line)};
    const std::string kind = w.words.empty() ? "" : w.words[0];
    if (kind == "end") {
      // "end" with further words leaves this false, and Whole refuses the line below.
      ended = w.words.size() == 1;
    } else if (kind == "log") {
      state.logPath = w.Text();
    } else if (kind == "place") {
      LogPlace& p = state.place;
      p.known = true;
      p.offset = w.Num<uint64_t>();
      p.lines = w.Num<uint64_t>();
      p.headLength = w.Num<uint64_t>();
      p.headHash = w.Num<uint64_t>();
      p.tailLength = w.Num<uint64_t>();
      p.tailHash = w.Num<uint64_t>();
      // The short form has seven words, so after six numbers `next` is 7 and nothing is left. If
      // even one more word is there, all three fields must be.
      if (w.next < w.words.size()) {  // a state of an earlier version ends here
        p.byInode = w.Flag();
        p.device = w.Num<uint64_t>();
        p.inode = w.Num<uint64_t>();
      }
    } else if (kind == "serial") {
      state.log.nextSerial = w.Num<uint64_t>();
    } else if (kind == "session") {
      const auto pid = w.Num<uint64_t>();
      Session s;
      s.pid = pid;
      s.serial = w.Num<uint64_t>();
      s.gotRequest = w.Flag();
      s.sawQueue = w.Flag();
      s.sawDetail = w.Flag();
      s.address = w.Text();
      if (w.next < w.words.size()) s.binkdBegan = w.Flag();  // an earlier version's state ends here
      // A second session line with the same pid replaces the first.
      session = &(state.log.open[pid] = std::move(s));
    } else if (kind == "queued" && session != nullptr) {
      QueuedFile file;
      file.path = w.Text();
      file.fate = w.Text();
      session->queued.push_back(std::move(file));
    } else if (kind == "sentkey" && session != nullptr) {
      session->sentKeys.push_back(w.Text());
    } else if (kind == "as" && session != nullptr) {
      // Read in statements of their own: as arguments of one call, the two could be taken from the
      // line in either order.
      std::string name = w.Text();
      std::string path = w.Text();
      session->sendingAs.emplace_back(std::move(name), std::move(path));
    } else if (kind == "owed") {
      OwedCount owed;
      owed.path = w.Text();
      owed.address = w.Text();
      ListStamp& t = owed.stamp;
      t.set = w.Flag();
      t.dev = w.Num<uint64_t>();
      t.ino = w.Num<uint64_t>();
      t.size = w.Num<int64_t>();
      t.modifiedSeconds = w.Num<int64_t>();
      t.modifiedNanoseconds = w.Num<int64_t>();
      owed.why = w.Text();
      if (w.next < w.words.size()) {  // a state of an earlier version ends here
        owed.waiting = w.Flag();
        owed.times = w.Num<uint64_t>();
        // An owed entry stands for at least one download, so a zero is refused like an unreadable
        // number.
        if (owed.times == 0) w.ok = false;
      }
      state.owed.push_back(std::move(owed));
    } else {
      // An unknown kind, an empty line, or a session's line before any session ends up here.
      w.ok = false;
    }
    // One test for all kinds: a branch may store fields it failed to read, since the whole text is
    // refused here.
    if (!w.Whole()) {
      error = where + " cannot be read";
      return false;
    }
  }
  if (!ended) {
    error = "it has no end line";
    return false;
  }
  return true;
}

bool LoadState(const std::string& path, BinkdState& state, std::string& error) {
  state = BinkdState();
  // The state directory may be binkd's user's: whatever stands under the
  // name is opened without waiting for a writer, and only a file is read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Only a missing file is a first run; one that exists but cannot be opened is reported, not
  // taken for an empty state.
  if (fd < 0 && errno == ENOENT) return true;
  if (fd < 0) return Failed(error, "it cannot be opened");
  struct stat status;
  if (fstat(fd, &status) != 0 || ClearNonBlocking(fd) != 0) {
    // close may change errno, which Failed still has to read.
    const int err = errno;
    close(fd);
    errno = err;
    return Failed(error, "it cannot be opened");
  }
  // Asked of the open descriptor, so the answer is about the very file that is read below.
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    error = "it is not a state file of tallyman-binkd";
    return false;
  }
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      close(fd);
      errno = err;
      return Failed(error, "it cannot be read");
    }
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  close(fd);
  return ParseState(text, state, error);
}

bool SaveState(const std::string& path, const BinkdState& state, std::string& error) {
  const std::string dir = DirectoryOf(path);
  struct stat rights;
  if (!RightsOfState(path, dir, rights, error)) return false;
  // mkostemp needs the six X at the end and writes the chosen name over them in this string.
  // Standing beside `path`, the file is in the same directory, as the rename needs.
  std::string temporary = path + ".XXXXXX";
  // mkostemp creates the file exclusively, mode 0600: never through a link.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Failed(error, "a new state file cannot be made beside " + path);
  // The owner first: a change of owner clears the set-ID bits. The group of
  // a plain user's run is kept where the user may not give it.
  struct stat made;
  // Stops at the first step that fails, before any of the state is written. With an old file of
  // another user, root's group and mode 0640, a run as root changes the owner, finds the group
  // right already, and sets 0640 last.
  const bool owned = fstat(fd, &made) == 0 &&
                     (made.st_uid == rights.st_uid || fchown(fd, rights.st_uid, kKeepGroup) == 0) &&
                     (made.st_gid == rights.st_gid || fchown(fd, kKeepOwner, rights.st_gid) == 0 ||
                      geteuid() != 0) &&
                     fchmod(fd, rights.st_mode) == 0;
  if (!owned) {
    const bool failed = Failed(error, "the new state file " + temporary +
                                          " cannot be given "
                                          "the old one's owner and permissions");
    close(fd);
    unlink(temporary.c_str());
    return failed;
  }
  const std::string text = SerializeState(state);
  // Flushed before the rename, or a crash could leave the name on a file whose bytes never reached
  // the disk.
  const bool written = WriteAll(fd, text) && SyncRetrying(fd);
  const int writeErr = errno;
  // close comes first in the test so that it runs even after a failed write; its own error counts
  // too, as some file systems report a lost write only then.
  if (close(fd) != 0 || !written) {
    errno = written ? errno : writeErr;
    const bool failed = Failed(error, "the new state file " + temporary + " cannot be written");
    unlink(temporary.c_str());
    return failed;
  }
  // rename swaps the name in one step, so a reader opens either the old file or the new one.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const bool failed = Failed(error, "the new state file cannot take the place of " + path);
    unlink(temporary.c_str());
    return failed;
  }
  // The new name is an entry of the directory, which flushing the file does not cover.
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return Failed(error, "the state's directory " + dir + " cannot be opened");
  const bool synced = SyncRetrying(dirFd);
  close(dirFd);
  if (!synced) return Failed(error, "the state's directory " + dir + " cannot be flushed");
  return true;
}
