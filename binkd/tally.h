// Counting one download into its list, exactly once whatever stops the run:
// before a list is rewritten, the state records the list as it stands
// (its stamp); a run that finds a count stamped knows from the list whether
// the rewrite was done.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "binkd/areas.h"
#include "binkd/state.h"
#include "count/lineedit.h"

enum class Outcome {
  kCounted,      // the counter was raised
  kCountedThen,  // a run that was stopped had raised it already
  kOwed,         // the list cannot be rewritten now: the count waits for the next run
  // Its area, directory, list or line is not there: the sysop can mend that,
  // and the download is kept, tried again by every later run.
  kWaiting,
  kNotCounted,  // it never can be (a link leads out of its area): the reason says why
};

struct Tally {
  Outcome outcome = Outcome::kNotCounted;
  std::string list;  // the list's path, when one was found
  std::vector<CounterEdit> edits;
  std::string reason;
};

// Counts `state.owed[index]` into its list, under the directory's lock, taken
// with the bounded wait of dosfs/dirlock.h (a lock held past it leaves the
// count owed). A list with no line of the file is not rewritten. Before the
// rewrite, the stamp of the list is saved with the state at `statePath`;
// `saveError` is set when that save fails, and nothing is rewritten.
Tally CountOwed(BinkdState& state, size_t index, const std::vector<Area>& areas,
                const std::string& statePath, std::string& saveError);

// The (sub-)lines of one list that the counts a dry run predicted before
// edited, by line number, as they left them; and those of every list, by
// its directory's device and inode and its name.
using EditedListLines = std::map<size_t, std::string>;
using PredictedLists = std::map<std::tuple<dev_t, ino_t, std::string>, EditedListLines>;

// What CountOwed would do for `state.owed[index]`, changing nothing, after
// the counts predicted before in `earlier`, where this one's edits are
// recorded; the list is read under the directory's lock, held shared.
Tally PredictOwed(const BinkdState& state, size_t index, const std::vector<Area>& areas,
                  PredictedLists& earlier);
