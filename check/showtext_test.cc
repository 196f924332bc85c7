#include "check/showtext.h"

#include <gtest/gtest.h>

namespace {

TEST(ShowText, EveryTextStaysOnItsLine) {
  // Code page 437: 0x81 is ü, a tab shows as ○ and a LF as ◙.
  const std::string dos = "C:\\F\x81R\tX\n";
  EXPECT_EQ(ShowDos(dos, true), "C:\\F\u00FCR\u25CBX\u25D9");
  EXPECT_EQ(ShowDos(dos, false), "C:\\F\\x81R\\x09X\\x0A");
  const std::string host = "/srv/b\xC3\xBCro/a\nb";
  EXPECT_EQ(ShowHost(host, true), "/srv/b\xC3\xBCro/a\\x0Ab");
  EXPECT_EQ(ShowHost(host, false), "/srv/b\\xC3\\xBCro/a\\x0Ab");
  EXPECT_EQ(Arrow(true), "\u2192");
  EXPECT_EQ(Arrow(false), "->");
}

}  // namespace
