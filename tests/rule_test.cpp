/*
 * Checks controllobisestile against the standard library's calendar for 0 to 9999, then against a
 * hand-written table for negative and extreme years.
 */
#include <chrono>
#include <climits>

#include <gtest/gtest.h>

#include "year_checks.h"

TEST(Rule, AgreesWithTheCalendarForEveryYearTheDialogueAccepts)
{
	for (int anno = 0; anno <= 9999; anno++)
		ASSERT_EQ(controllobisestile(anno), std::chrono::year(anno).is_leap() ? 1 : 0)
			<< "year " << anno;
}

TEST(Rule, NegativeYearsAndTheExtremesOfInt)
{
	// INT_MIN, -2147483648, divides by 4 but not by 100, hence 1.
	struct { int anno; int verdetto; } casi[] = {
		{ -4, 1 }, { -400, 1 }, { -100, 0 }, { -1, 0 }, { -1900, 0 }, { -2000, 1 },
		{ INT_MAX, 0 }, { INT_MIN, 1 }, { INT_MIN + 4, 1 }, { INT_MAX - 3, 1 },
	};
	for (auto c : casi)
		EXPECT_EQ(controllobisestile(c.anno), c.verdetto) << "year " << c.anno;
}
