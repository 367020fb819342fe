/*
 * Runs the two entry checks over tables of cases and holds each to both its result and its output:
 * 0 with nothing written, or 1 with its message.
 */
#include <climits>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "messages.h"
#include "year_checks.h"

// Catches what a check writes to standard output.
class Checks : public ::testing::Test {
protected:
	void SetUp() override { old = std::cout.rdbuf(out.rdbuf()); }
	// The buffer belongs to out, which dies with the fixture, so std::cout needs its own back
	// first.
	void TearDown() override { std::cout.rdbuf(old); }
	// Empties out too, so the next case sees nothing of this one's.
	std::string written() { std::string s = out.str(); out.str(""); return s; }

	std::ostringstream out;
	std::streambuf *old = nullptr;
};

TEST_F(Checks, DigitCheck)
{
	// Length does not matter, even past what an int holds; '/' and ':' are the ASCII neighbours of
	// '0' and '9'.
	struct { std::string entry; int result; } casi[] = {
		{ "", 0 }, { "1978", 0 }, { "0", 0 }, { "0000", 0 }, { "01978", 0 },
		{ "9999", 0 }, { "10000", 0 }, { "1234567890123456789", 0 },
		{ "19a8", 1 }, { "a1b2c3", 1 }, { " 12", 1 }, { "12 ", 1 },
		{ "-5", 1 }, { "+5", 1 }, { "2010\t", 1 }, { "20/0", 1 }, { "20:0", 1 },
		{ "19\x80", 1 }, { "\xff", 1 }, { "20\xc3\xa8", 1 }, { "\r", 1 },
	};
	for (const auto &c : casi) {
		SCOPED_TRACE("entry " + testing::PrintToString(c.entry));
		EXPECT_EQ(controllocaratteri(c.entry.c_str()), c.result);
		EXPECT_EQ(written(), c.result ? msg::cifre : "");
	}
}

TEST_F(Checks, RangeCheck)
{
	// The limit is only an upper one: 9999 passes, 10000 fails, and negatives pass.
	struct { int anno; int result; } casi[] = {
		{ 0, 0 }, { 1978, 0 }, { 9998, 0 }, { 9999, 0 }, { -1, 0 }, { INT_MIN, 0 },
		{ 10000, 1 }, { 123456, 1 }, { INT_MAX, 1 },
	};
	for (auto c : casi) {
		EXPECT_EQ(controlloanno(c.anno), c.result) << "year " << c.anno;
		EXPECT_EQ(written(), c.result ? msg::massimo : "") << "year " << c.anno;
	}
}
