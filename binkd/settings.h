// The settings of tallyman-binkd outside its command line: the environment,
// then the settings file /etc/default/tallyman that it shares with tally.sh,
// read the same way (lines NAME=value, NAME="value" or NAME='value', each
// perhaps after "export", blank lines and # comments, never run). An option wins over the
// environment, the environment over the file.
#pragma once

#include <string>
#include <vector>

#include "binkd/options.h"

// The settings file's lines that give tallyman-binkd's settings fill in what
// `settings` leaves empty. Lines of tally.sh's own settings are passed over;
// a line that is not NAME=value, or names a setting of neither program, is
// passed over with a warning for `fileName` in `warnings`.
void ReadSettingsText(const std::string& text, const std::string& fileName, BinkdOptions& settings,
                      std::vector<std::string>& warnings);

// TALLYMAN_BINKD_AREAS, _LOG, _DIR and _STATE from the environment, where
// they are set and not empty.
void TakeEnvironment(BinkdOptions& settings);

// Reads the settings file `path` into `settings` (ReadSettingsText). A file
// that is not there, and /dev/null, give no settings. False with `error` set when it cannot
// be read, or when the run is root's and anyone but root may write the file:
// a run as root takes no settings that others may write.
bool ReadSettingsFile(const std::string& path, BinkdOptions& settings,
                      std::vector<std::string>& warnings, std::string& error);

// What the command line left out, from the settings.
void FillFromSettings(const BinkdOptions& settings, BinkdOptions& options);
