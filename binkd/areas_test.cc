/*
 * Checks how paths are shown, with plain strings alone: no directory needs to exist.
 */
#include "binkd/areas.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A path is shown as the sysop named the directory it lies beneath.
TEST(BinkdAreas, APathIsShownBeneathItsDirectoryAsNamed) {
  struct Case {
    const char* root;
    const char* named;
    const char* path;
    const char* shown;
  };
  // Trailing slashes of a relative name are dropped, "." leaves no prefix, and an absolute name
  // gives the path unchanged. "areas2" shares its first letters with the root but is not beneath
  // it.
  const Case cases[] = {
      {"/srv/ftn/areas", "areas", "/srv/ftn/areas/DOS/FILES.BBS", "areas/DOS/FILES.BBS"},
      {"/srv/ftn/areas", "areas//", "/srv/ftn/areas/DOS", "areas/DOS"},
      {"/srv/ftn/areas", "../ftn/areas", "/srv/ftn/areas", "../ftn/areas"},
      {"/srv/ftn/areas", ".", "/srv/ftn/areas/DOS/X.ZIP", "DOS/X.ZIP"},
      {"/srv/ftn/areas", ".", "/srv/ftn/areas", "."},
      {"/", ".", "/srv/X.ZIP", "srv/X.ZIP"},
      {"/srv/ftn/areas", "/srv/ftn/areas/", "/srv/ftn/areas/DOS", "/srv/ftn/areas/DOS"},
      {"/srv/ftn/areas", "areas", "/srv/ftn/areas2/DOS", "/srv/ftn/areas2/DOS"},
      {"/srv/ftn/areas", "areas", "/srv/ftn/magic/ALLFILES.TXT", "/srv/ftn/magic/ALLFILES.TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownBeneath(c.root, c.named, c.path), c.shown) << c.root << " " << c.named;
  }
  // The deepest area that holds the path.
  const std::vector<Area> areas = {{"/srv/ftn/areas", "areas"}, {"/srv/ftn/areas/CD", "/mnt/cd"}};
  // The deeper area has an absolute name, so the path stays whole; had the outer area been taken,
  // it would read "areas/CD/X.ZIP".
  EXPECT_EQ(ShownPath(areas, "/srv/ftn/areas/CD/X.ZIP"), "/srv/ftn/areas/CD/X.ZIP");
  EXPECT_EQ(ShownPath(areas, "/srv/ftn/areas/DOS/X.ZIP"), "areas/DOS/X.ZIP");
}

}  // namespace
