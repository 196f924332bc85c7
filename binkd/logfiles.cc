#include "binkd/logfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "binkd/gunzip.h"

namespace {

// How many bytes at a file's start and before the place tell it.
constexpr uint64_t kTellingBytes = 4096;
// The most rotated files looked at beside the log.
constexpr int kMostRotations = 99;

// A file of the log read whole; a gzip file inflated.
struct LogFile {
  std::string path;
  bool current = false;  // the log binkd writes to now
  std::string text;
};

// 0, ENOENT for a file that is not there, or the errno of the read; a gzip
// file that cannot be inflated is EINVAL, with `why` set.
int ReadLogFile(const std::string& path, std::string& text, std::string& why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string bytes;
  char block[1 << 16];
  int err = 0;
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    bytes.append(block, static_cast<size_t>(got));
  }
  close(fd);
  if (err != 0) return err;
  if (!LooksGzipped(bytes)) {
    text = std::move(bytes);
    return 0;
  }
  why = Gunzip(bytes, text, kLargestLog);
  return why.empty() ? 0 : EINVAL;
}

uint64_t LinesIn(std::string_view text) {
  return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

bool IsThePlace(const std::string& text, const LogPlace& place) {
  if (text.size() < place.offset || place.headLength > place.offset ||
      place.tailLength > place.offset) {
    return false;
  }
  const std::string_view all = text;
  return ContentHash(all.substr(0, place.headLength)) == place.headHash &&
         ContentHash(all.substr(place.offset - place.tailLength, place.tailLength)) ==
             place.tailHash;
}

// The current log's text up to its last LF: a line binkd has not ended yet waits.
size_t WholeLinesEnd(const LogFile& file) {
  if (!file.current) return file.text.size();
  const size_t lf = file.text.rfind('\n');
  return lf == std::string::npos ? 0 : lf + 1;
}

std::string Failure(const std::string& what, int err) { return what + ": " + std::strerror(err); }

}  // namespace

LogPlace PlaceAfter(const std::string& text, uint64_t lines) {
  LogPlace place;
  place.known = true;
  place.offset = text.size();
  place.lines = lines;
  place.headLength = std::min<uint64_t>(kTellingBytes, text.size());
  place.headHash = ContentHash(std::string_view(text).substr(0, place.headLength));
  place.tailLength = place.headLength;
  place.tailHash = ContentHash(std::string_view(text).substr(text.size() - place.tailLength));
  return place;
}

LogReading ReadUnreadLog(const std::string& logPath, const LogPlace& place) {
  LogReading reading;
  // The files, newest first: the current log, then LOG.1, LOG.2 ... as
  // rotation names them, plain or compressed.
  std::vector<LogFile> files;
  for (int n = 0; n <= kMostRotations; ++n) {
    bool found = false;
    for (const char* suffix : {"", ".gz"}) {
      if (n == 0 && suffix[0] != '\0') continue;
      LogFile file;
      file.path = n == 0 ? logPath : logPath + "." + std::to_string(n) + suffix;
      file.current = n == 0;
      std::string why;
      const int err = ReadLogFile(file.path, file.text, why);
      if (err == ENOENT) continue;
      if (err != 0) {
        reading.error = why.empty() ? Failure(file.path + " cannot be read", err)
                                    : file.path + " cannot be inflated: " + why;
        return reading;
      }
      files.push_back(std::move(file));
      found = true;
      break;
    }
    if (!found && n > 0) break;
  }
  if (files.empty() || (!place.known && !files[0].current)) {
    reading.error = Failure(logPath + " cannot be read", ENOENT);
    return reading;
  }

  // Where the reading starts: the file and the byte where the last run stopped.
  size_t from = 0;
  uint64_t offset = 0, lines = 0;
  if (place.known) {
    from = files.size();
    for (size_t i = 0; i < files.size() && from == files.size(); ++i) {
      if (IsThePlace(files[i].text, place)) from = i;
    }
    if (from == files.size()) {
      const LogFile& log = files[0];
      const bool truncated =
          log.current && log.text.size() < place.offset && log.text.size() >= place.headLength &&
          ContentHash(std::string_view(log.text).substr(0, place.headLength)) == place.headHash;
      reading.error =
          truncated ? logPath + " is shorter than where the last run stopped (byte " +
                          std::to_string(place.offset) + "): it was cut short"
                    : "the place where the last run stopped (byte " + std::to_string(place.offset) +
                          " of a file that began as it recorded) is in none of " + logPath +
                          " and its rotated files: the log was replaced, or rotated away unread";
      return reading;
    }
    offset = place.offset;
    lines = place.lines;
  }

  for (size_t i = from + 1; i-- > 0;) {
    const LogFile& file = files[i];
    const size_t end = std::max<size_t>(WholeLinesEnd(file), offset);
    LogPiece& piece = reading.pieces.emplace_back();
    piece.path = file.path;
    piece.text = file.text.substr(offset, end - offset);
    piece.firstLine = lines + 1;
    if (i == 0) reading.place = PlaceAfter(file.text.substr(0, end), lines + LinesIn(piece.text));
    offset = 0;
    lines = 0;
  }
  return reading;
}
