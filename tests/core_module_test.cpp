#include "core/orvane_core.h"

#include <gtest/gtest.h>

namespace {

struct BuildCase {
  const char* date;
  const char* time;
  int32_t number;
};

TEST(BuildNumber, CountsMinutesInAYearOfThirtyDayMonths) {
  const BuildCase cases[] = {
      {"Feb 28 2017", "15:13:25", 84433},  {"Feb 28 2017", "15:13:14", 84433},  // seconds ignored
      {"Feb  8 2017", "15:13:25", 55633},                                       // one-digit day padded with a space
      {"Jan  1 1999", "00:00:59", 1440},   {"Jan  1 2030", "00:00:00", 1440},   // year ignored
      {"Dec 31 2016", "23:59:59", 521279},
  };
  for (const BuildCase& c : cases) EXPECT_EQ(BuildNumberFromTexts(c.date, c.time), c.number) << c.date << " " << c.time;
}

TEST(OrvaneCore, VersionIsOneLastingText) {
  OrvaneCore core(false);
  const char* first = core.GetVersion();
  EXPECT_STREQ(first, "0.5.5");
  EXPECT_EQ(core.GetVersion(), first);
  // Built from this module's own compile time: somewhere in the notional year.
  EXPECT_GE(core.GetBuildNumber(), 1440);
  EXPECT_LE(core.GetBuildNumber(), 521279);
}

}  // namespace
