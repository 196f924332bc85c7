#include "binkd/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The settings file as tally.sh reads it: each line and what tallyman-binkd
// takes from it, or the warning it gives.
TEST(BinkdSettings, ReadsTheLinesAsTallyShDoes) {
  struct Case {
    const char* line;
    std::vector<std::string> areas;
    std::string log;
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {"TALLYMAN_BINKD_AREAS=/srv/a /srv/b", {"/srv/a", "/srv/b"}, "", ""},
      {"  TALLYMAN_BINKD_AREAS = \"/srv/a  /srv/b\"  ", {"/srv/a", "/srv/b"}, "", ""},
      {"TALLYMAN_BINKD_LOG='/var/log/binkd/binkd # not a comment'",
       {},
       "/var/log/binkd/binkd # not a comment",
       ""},
      {"TALLYMAN_BINKD_LOG=/var/log/binkd/binkd # a comment", {}, "/var/log/binkd/binkd", ""},
      {"# TALLYMAN_BINKD_LOG=/x", {}, "", ""},
      {"TALLY_BOARD=/srv/bbs", {}, "", ""},
      {"TALLYMAN_DRIVE_D=/srv/files", {}, "", ""},
      {"export TALLYMAN_BINKD_LOG=/x", {}, "/x", ""},
      {"  export\t TALLYMAN_BINKD_LOG = /x # a shell's line", {}, "/x", ""},
      {"export TALLYMAN_DRIVE_D=/srv/files", {}, "", ""},
      {"export", {}, "", "line 1 of F is not NAME=value: passed over"},
      {"exportTALLYMAN_BINKD_LOG=/x", {}, "", "line 1 of F is not NAME=value: passed over"},
      {"TALLYMAN_BINKD_LOG", {}, "", "line 1 of F is not NAME=value: passed over"},
      {"tallyman_binkd_log=/x", {}, "", "line 1 of F is not NAME=value: passed over"},
      {"TALLYMAN_BINKD_AREA=/srv/a",
       {},
       "",
       "line 1 of F: TALLYMAN_BINKD_AREA is no setting of tallyman-binkd: passed over"},
  };
  for (const Case& c : cases) {
    BinkdOptions settings;
    std::vector<std::string> warnings;
    ReadSettingsText(std::string(c.line) + "\n", "F", settings, warnings);
    EXPECT_EQ(settings.areas, c.areas) << c.line;
    EXPECT_EQ(settings.log, c.log) << c.line;
    EXPECT_EQ(warnings,
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
        << c.line;
  }
}

// What is set already (the environment) wins; the first line of a name wins
// over a later one, as the shell's lines would not: tally.sh reads them so.
TEST(BinkdSettings, WhatIsSetAlreadyWins) {
  BinkdOptions settings;
  settings.state = "/from/the/environment";
  std::vector<std::string> warnings;
  ReadSettingsText(
      "TALLYMAN_BINKD_STATE=/from/the/file\nTALLYMAN_BINKD_DIR=/srv/ftn\n"
      "TALLYMAN_BINKD_DIR=/later\n",
      "F", settings, warnings);
  EXPECT_EQ(settings.state, "/from/the/environment");
  EXPECT_EQ(settings.binkdDir, "/srv/ftn");
  BinkdOptions options;
  options.binkdDir = "/from/the/option";
  FillFromSettings(settings, options);
  EXPECT_EQ(options.binkdDir, "/from/the/option");
  EXPECT_EQ(options.state, "/from/the/environment");
}

}  // namespace
