#include "binkd/logfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dosfs/nowait.h"

namespace {

// The most rotated files looked at beside the log.
constexpr int kMostRotations = 99;
// The bytes of a plain file read at once.
constexpr size_t kPlainBlock = size_t{1} << 18;

std::string Failure(const std::string& what, int err) { return what + ": " + std::strerror(err); }

bool Fail(UnreadLog& log, std::string why) {
  log.error = std::move(why);
  return false;
}

// Up to `size` bytes at `at`; the count read, or -1 with errno set.
ssize_t ReadAt(int fd, char* into, size_t size, uint64_t at) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, into + got, size - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// `bytes` becomes what is left of the file's block.
void TakeBlock(LogFile& file, std::string_view bytes) {
  file.rest = bytes;
  file.lfBase = nullptr;
  file.lfBits = 0;
}

// The next block of the file's text into `file.rest`; false at its end, or
// with `error` set.
bool NextBlock(LogFile& file, std::string& error) {
  std::string_view block;
  if (file.gzipped) {
    // The inflating starts at the first block read: until then it holds no memory.
    if (file.gunzip.window.empty()) StartGunzip(file.gunzip, file.fd);
    if (!NextGunzipBlock(file.gunzip, block)) {
      if (!file.gunzip.error.empty())
        error = file.path + " cannot be inflated: " + file.gunzip.error;
      return false;
    }
  } else {
    if (file.block.empty()) file.block.resize(kPlainBlock);
    ssize_t got;
    do {
      got = read(file.fd, file.block.data(), file.block.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) error = Failure(file.path + " cannot be read", errno);
    if (got <= 0) return false;
    block = std::string_view(file.block.data(), static_cast<size_t>(got));
  }
  TakeBlock(file, block);
  file.offset += block.size();
  return true;
}

// Gives up the memory the reading of the file holds, until it is read again.
void ReleaseBlocks(LogFile& file) {
  TakeBlock(file, {});
  file.block = std::vector<char>();
  file.gunzip = GunzipReader();
}

// Reads the file from its start: plain from byte 0, a gzip file inflated anew.
bool Restart(LogFile& file, std::string& error) {
  ReleaseBlocks(file);
  file.offset = 0;
  if (lseek(file.fd, 0, SEEK_SET) != 0) {
    error = Failure(file.path + " cannot be read", errno);
    return false;
  }
  return true;
}

// Reads `file.head`, and tells a gzip file by it.
bool ReadHead(LogFile& file, std::string& error) {
  char first[kTellingBytes];
  const ssize_t got = ReadAt(file.fd, first, sizeof first, 0);
  if (got < 0) {
    error = Failure(file.path + " cannot be read", errno);
    return false;
  }
  file.gzipped = LooksGzipped(std::string_view(first, static_cast<size_t>(got)));
  if (!file.gzipped) {
    file.head.assign(first, static_cast<size_t>(got));
    return true;
  }
  if (!Restart(file, error)) return false;
  while (file.head.size() < kTellingBytes && NextBlock(file, error)) {
    file.head.append(file.rest.substr(0, kTellingBytes - file.head.size()));
  }
  return error.empty() && Restart(file, error);
}

// Reads the file from its start to `offset`, where the next line begins, and
// gives the sum of the `tailLength` bytes before it; false when the file's
// text ends before, with `error` set when it cannot be read.
bool ReadTo(LogFile& file, uint64_t offset, uint64_t tailLength, uint64_t& tailHash,
            std::string& error) {
  tailHash = kContentHashStart;
  const uint64_t tailStart = offset - tailLength;
  if (!file.gzipped) {
    std::string tail(tailLength, '\0');
    const ssize_t got = ReadAt(file.fd, tail.data(), tail.size(), tailStart);
    if (got < 0) error = Failure(file.path + " cannot be read", errno);
    if (got != static_cast<ssize_t>(tail.size())) return false;
    tailHash = ContentHashFrom(tailHash, tail);
    TakeBlock(file, {});
    file.offset = offset;
    return lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }
  if (!Restart(file, error)) return false;
  while (file.offset < offset) {
    if (!NextBlock(file, error)) return false;
    const uint64_t blockStart = file.offset - file.rest.size();
    const uint64_t from = std::max(blockStart, tailStart) - blockStart;
    const uint64_t to = std::min(file.offset, offset) - blockStart;
    if (to > from) tailHash = ContentHashFrom(tailHash, file.rest.substr(from, to - from));
  }
  TakeBlock(file, file.rest.substr(file.rest.size() - (file.offset - offset)));
  return true;
}

uint64_t SizeOf(const LogFile& file) {
  struct stat status;
  return fstat(file.fd, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

bool HeadMatches(const LogFile& file, const LogPlace& place) {
  return file.head.size() >= place.headLength &&
         ContentHash(std::string_view(file.head).substr(0, place.headLength)) == place.headHash;
}

// Could the place be in this file? A plain file is told by its first bytes
// and the bytes before the place; a gzip file by its first bytes, the rest
// checked as it is read to the place.
bool MayHoldPlace(LogFile& file, const LogPlace& place, std::string& error) {
  if (place.tailLength > place.offset) return false;
  if (place.byInode && (file.device != place.device || file.inode != place.inode)) return false;
  if (!HeadMatches(file, place)) return false;
  if (file.gzipped) return true;
  uint64_t tailHash = 0;
  return SizeOf(file) >= place.offset &&
         ReadTo(file, place.offset, place.tailLength, tailHash, error) &&
         tailHash == place.tailHash;
}

void CloseFile(LogFile& file) {
  if (file.fd >= 0) close(file.fd);
  file = LogFile();
}

bool SameFile(const LogFile& a, const LogFile& b) {
  return (a.device == b.device && a.inode == b.inode) || (!a.head.empty() && a.head == b.head);
}

// The files of the log, newest first, up to the one that holds the place
// (only the current log when there is none yet), or with `stopAt` up to that
// file. A file met twice while rotation moves the files on (by its inode, or
// its compressed copy by its first bytes) is taken once.
bool OpenFiles(const std::string& logPath, const LogPlace& place, std::vector<LogFile>& files,
               bool& found, std::string& error, const struct stat* stopAt = nullptr) {
  found = false;
  for (int n = 0; n <= kMostRotations && !found; ++n) {
    bool there = false;
    for (const char* suffix : {"", ".gz"}) {
      if (n == 0 && suffix[0] != '\0') continue;
      LogFile file;
      file.path = n == 0 ? logPath : logPath + "." + std::to_string(n) + suffix;
      // binkd's user may put a FIFO under a log's name: it is read as empty, with no wait.
      file.fd = open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (file.fd < 0 && errno == ENOENT) continue;
      if (int err = file.fd >= 0 ? ClearNonBlocking(file.fd) : 0) {
        close(file.fd);
        file.fd = -1;
        errno = err;
      }
      if (file.fd < 0) {
        error = Failure(file.path + " cannot be read", errno);
        return false;
      }
      there = true;
      struct stat status;
      if (fstat(file.fd, &status) != 0 || !ReadHead(file, error)) {
        if (error.empty()) error = Failure(file.path + " cannot be read", errno);
        CloseFile(file);
        return false;
      }
      file.device = status.st_dev;
      file.inode = status.st_ino;
      const bool again = std::any_of(files.begin(), files.end(),
                                     [&](const LogFile& taken) { return SameFile(taken, file); });
      if (again) {
        CloseFile(file);
        break;
      }
      found = stopAt != nullptr ? file.device == stopAt->st_dev && file.inode == stopAt->st_ino
                                : place.known && MayHoldPlace(file, place, error);
      if (!error.empty()) {
        CloseFile(file);
        return false;
      }
      files.push_back(std::move(file));
      break;
    }
    if (stopAt == nullptr && !place.known && n == 0) return true;
    if (!there && n > 0) break;
  }
  return true;
}

// Why the place is not there; `newest` is the newest file of the log.
std::string NotFoundWords(const std::string& logPath, const LogPlace& place, const LogFile& newest,
                          UnreadLog& log) {
  const std::string where = "(byte " + std::to_string(place.offset) + ")";
  log.placeLost = true;
  if (newest.path == logPath && SizeOf(newest) < place.offset && HeadMatches(newest, place)) {
    log.cutShort = true;
    return logPath + " is shorter than where the last run stopped " + where + ": it was cut short";
  }
  return "the last run stopped at byte " + std::to_string(place.offset) +
         " of a file of the log that is none of " + logPath +
         " and its rotated files now (a file is known by its first bytes, not by its name): "
         "the log was replaced or emptied, or rotated away unread";
}

}  // namespace

bool OpenUnreadLog(const std::string& logPath, const LogPlace& place, UnreadLog& log) {
  log = UnreadLog();
  std::vector<LogFile> newestFirst;
  bool found = false;
  if (!OpenFiles(logPath, place, newestFirst, found, log.error)) {
    for (LogFile& file : newestFirst) CloseFile(file);
    return false;
  }
  if (newestFirst.empty() || (!place.known && newestFirst[0].path != logPath)) {
    return Fail(log, Failure(logPath + " cannot be read", ENOENT));
  }
  if (place.known && !found) {
    log.error = NotFoundWords(logPath, place, newestFirst[0], log);
    for (LogFile& file : newestFirst) CloseFile(file);
    return false;
  }
  log.files.assign(std::make_move_iterator(newestFirst.rbegin()),
                   std::make_move_iterator(newestFirst.rend()));
  for (size_t i = 0; i < log.files.size(); ++i) {
    LogFile& file = log.files[i];
    uint64_t tailHash = 0;
    const bool placed = i == 0 && place.known;
    const bool ready = placed ? ReadTo(file, place.offset, place.tailLength, tailHash, log.error)
                              : Restart(file, log.error);
    if (placed && log.error.empty() && (!ready || tailHash != place.tailHash)) {
      log.error = NotFoundWords(logPath, place, log.files.back(), log);
    }
    if (!log.error.empty()) {
      CloseUnreadLog(log);
      return false;
    }
  }
  if (place.known) log.lineNumber = place.lines;
  return true;
}

bool OpenLogFrom(const std::string& logPath, const std::string& fromPath, UnreadLog& log) {
  log = UnreadLog();
  struct stat from;
  if (stat(fromPath.c_str(), &from) != 0) {
    return Fail(log, Failure(fromPath + " cannot be read", errno));
  }
  std::vector<LogFile> newestFirst;
  bool found = false;
  const bool opened = OpenFiles(logPath, LogPlace(), newestFirst, found, log.error, &from);
  if (opened && !found) {
    log.error = fromPath + " is none of the files of the log " + logPath + " (" + logPath + ", " +
                logPath + ".1, " + logPath + ".2.gz and on)";
  }
  if (!opened || !found) {
    for (LogFile& file : newestFirst) CloseFile(file);
    return false;
  }
  log.files.assign(std::make_move_iterator(newestFirst.rbegin()),
                   std::make_move_iterator(newestFirst.rend()));
  for (LogFile& file : log.files) {
    if (!Restart(file, log.error)) {
      CloseUnreadLog(log);
      return false;
    }
  }
  return true;
}

bool NextLogLineAcrossBlocks(UnreadLog& log, std::string_view& line, uint64_t& number) {
  if (log.partialOut) {
    log.partial.clear();
    log.partialBytes = 0;
    log.partialOut = false;
  }
  while (log.reading < log.files.size()) {
    LogFile& file = log.files[log.reading];
    const bool newest = log.reading + 1 == log.files.size();
    if (file.rest.empty() && !NextBlock(file, log.error)) {
      if (!log.error.empty() || newest) return false;
      // An older file's last line ends with the file.
      const bool take = log.partialBytes > 0 && !log.overlong;
      number = log.lineNumber + (log.partialBytes > 0);
      log.olderEnd = {true, log.reading, file.offset, number};
      ReleaseBlocks(file);
      log.lineNumber = 0;
      log.overlong = false;
      ++log.reading;
      if (take) {
        line = log.partial;
        log.partialOut = true;
        return true;
      }
      log.partial.clear();
      log.partialBytes = 0;
      continue;
    }
    const char* lf = FindLineEnd(file);
    if (lf == nullptr) {
      log.partialBytes += file.rest.size();
      log.overlong = log.overlong || log.partialBytes > kLongestLine;
      if (log.overlong) {
        log.partial.clear();
      } else {
        log.partial.append(file.rest);
      }
      TakeBlock(file, {});
      continue;
    }
    const std::string_view text = TakeLine(file, lf);
    number = ++log.lineNumber;
    const bool overlong = log.overlong || log.partialBytes + text.size() > kLongestLine;
    log.overlong = false;
    if (overlong) {
      log.partial.clear();
      log.partialBytes = 0;
      continue;
    }
    if (log.partialBytes == 0) {
      line = text;
      return true;
    }
    log.partial.append(text);
    line = log.partial;
    log.partialOut = true;
    return true;
  }
  return false;
}

namespace {

// Does the file's start hold a time stamp, past the empty lines binkd writes?
bool ToldByItsStart(const LogFile& file) {
  constexpr size_t kMarkAndTimeStamp = 18;  // "+ 25 Dec 19:26:27 "
  const size_t first = file.head.find_first_not_of('\n');
  return first != std::string::npos && file.head.size() - first >= kMarkAndTimeStamp;
}

}  // namespace

bool PlaceReached(UnreadLog& log, LogPlace& place) {
  place = LogPlace();
  // The reading ended in the newest file, before the line it has not ended.
  const size_t newest = log.files.size() - 1;
  const LogFile& last = log.files[newest];
  const uint64_t pending = log.partialOut ? 0 : log.partialBytes;
  LogEnd end = {true, newest, last.offset - last.rest.size() - pending, log.lineNumber};
  const bool told = ToldByItsStart(log.files[end.file]);
  if (!told && log.olderEnd.set && ToldByItsStart(log.files[log.olderEnd.file])) {
    end = log.olderEnd;
  }
  LogFile& file = log.files[end.file];
  place.known = true;
  place.byInode = !ToldByItsStart(file);
  place.device = file.device;
  place.inode = file.inode;
  place.offset = end.offset;
  place.lines = end.lines;
  // Its first bytes as read, a line begun among them too: binkd only adds to a file.
  place.headLength = file.head.size();
  place.headHash = ContentHash(file.head);
  place.tailLength = std::min<uint64_t>(kTellingBytes, end.offset);
  if (!ReadTo(file, place.offset, place.tailLength, place.tailHash, log.error)) {
    if (log.error.empty()) log.error = file.path + " cannot be read again: it is shorter now";
    return false;
  }
  return true;
}

void CloseUnreadLog(UnreadLog& log) {
  for (LogFile& file : log.files) CloseFile(file);
  log.files.clear();
}
