// What tallyman-binkd remembers from one run to the next, in its state
// file: where in the log the last run stopped, the sessions still open
// there, and the counts owed to lists that could not be rewritten.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binkd/sessions.h"

// Where the last run stopped, told by the content of the file it read last:
// its first bytes, and the bytes before the place.
struct LogPlace {
  bool known = false;
  uint64_t offset = 0;  // bytes read of that file
  uint64_t lines = 0;   // lines before `offset`
  uint64_t headLength = 0;
  uint64_t headHash = 0;
  uint64_t tailLength = 0;  // the bytes before `offset` that `tailHash` sums
  uint64_t tailHash = 0;
  // A file whose first bytes do not tell it from another (a new log of one
  // empty line) is that file itself, its inode, and no copy.
  bool byInode = false;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// A list as it stood before a rewrite began: the rewrite gives the list a
// new file, so a list that is still this one has not been rewritten.
struct ListStamp {
  bool set = false;
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
};

// A download not yet counted into its list: owed to a list that could not
// be rewritten, or waiting for its area, list or line, which the sysop can
// mend. The downloads of one path that wait are kept as one, with their number.
struct OwedCount {
  std::string path;      // the file sent, made absolute against binkd's directory
  std::string address;   // the remote's (of the last download, for those that wait)
  ListStamp stamp;       // set once a rewrite for this count has begun
  std::string why;       // why the last try failed, for the report
  bool waiting = false;  // a run told already that it waits
  uint64_t times = 1;    // the downloads it stands for
};

struct BinkdState {
  std::string logPath;  // the log the state was kept for, made absolute
  LogPlace place;
  LogState log;
  std::vector<OwedCount> owed;
};

std::string SerializeState(const BinkdState& state);

// False with `error` set when `text` is not a whole state file.
bool ParseState(std::string_view text, BinkdState& state, std::string& error);

// The state at `path`; a file that is not there is the state of a first run.
bool LoadState(const std::string& path, BinkdState& state, std::string& error);

// Writes the state so that a crash at any moment leaves the old state or
// the new one whole: a new file beside it (never through a link, mode
// 0600), flushed to disk, renamed over the old one, and the directory
// flushed. The new file keeps the old one's owner, group and permissions, or
// takes the directory's owner and group where there is none yet, so that a
// run as root leaves the state to the user the service runs as; a run of
// another user may not take the state from its owner. False with `error` set
// when that fails; the old state then stands.
bool SaveState(const std::string& path, const BinkdState& state, std::string& error);

// The sum that tells files apart by their bytes (64-bit FNV-1a), and the
// same taken a piece at a time: ContentHashFrom(kContentHashStart, bytes)
// is ContentHash(bytes).
constexpr uint64_t kContentHashStart = 0xCBF29CE484222325u;
uint64_t ContentHashFrom(uint64_t hash, std::string_view bytes);
uint64_t ContentHash(std::string_view bytes);
