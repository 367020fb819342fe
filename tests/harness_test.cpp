// The harness's own promise: a test that runs past its bound ends, says
// which test it was and what the harness waited for, and leaves nothing it
// started running.
#include <climits>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"
#include "names.h"

namespace {

using ::operator<<;

// The processes whose parent is this one, but zombies: what a test that
// ended left, come here as to a subreaper.
std::vector<pid_t> livingchildren()
{
	return processes([](const std::vector<std::string> &f) {
		return f[Stat::state] != "Z" && f[Stat::state] != "X" && std::stol(f[Stat::parent]) == getpid();
	});
}

std::string commandline(pid_t pid)
{
	std::string all = procfile(pid, "cmdline");
	for (char &c : all)
		if (c == '\0')
			c = ' ';
	return all;
}

// The hanging test's bound is a second: on a busy machine its bound may
// come before it has started all it starts, and then before its wait, and
// the report names none. Such a try checks the ending only; the test tries
// again, three times at most, and says so, skipped, if no try reached the
// wait.
TEST(Harness, ABoundEndsEverythingItsTestStarted)
{
	const std::string named = "*** Hanging.Forever ran past its bound; the harness was waiting for "
	                          "a hang that only the bound ends";
	const std::string early = "*** Hanging.Forever ran past its bound; the harness was waiting for "
	                          "nothing of a child's";
	for (int tries = 0; tries < 3; tries++) {
		Child hang;
		Start how;
		how.program = { BOUND_HANG_PATH, "--gtest_brief=1" };
		how.environment = { "BISESTILE_TESTBOUND=1" };
		startpiped(hang, how);
		ASSERT_TRUE(finish(hang)) << "the hanging test outlived its bound";
		EXPECT_TRUE(exitedwith(hang.status, 1));
		// What the bound killed may take a moment to end on a busy
		// machine; what it left running never ends.
		until(hang, [] { return livingchildren().empty(); }, tothebound, "what the hanging test started to end");
		for (pid_t left : livingchildren()) {
			ADD_FAILURE() << "left running: " << commandline(left);
			kill(left, SIGKILL);
		}
		if (hang.errors.find(named) != std::string::npos)
			return;
		ASSERT_NE(hang.errors.find(early), std::string::npos) << hang.errors;
	}
	GTEST_SKIP() << "the machine was too busy for the hanging test to reach its wait within its bound";
}

// What ctest is told of a run, by the status of the test program: a run
// of no test fails, one whose every test was skipped is skipped (77), one
// with a failure fails whatever else it holds; so too side by side, where
// each test's report comes whole; and tests left out are named, a run of
// them alone skipped.
struct Report {
	const char *name;
	std::vector<std::string> args;
	const char *leftout;	// the patterns of the file BISESTILE_LEFT_OUT names; null: none, "": no file
	int status;
	std::vector<std::string> said;	// each in the report, in order
};

class Reports : public ::testing::TestWithParam<Report> {};

TEST_P(Reports, TellCtestWhatTheRunGave)
{
	const Report &r = GetParam();
	TempFile patterns;
	Start how;
	how.program = { BOUND_HANG_PATH };
	how.program.insert(how.program.end(), r.args.begin(), r.args.end());
	if (r.leftout != nullptr) {
		if (*r.leftout != '\0')
			std::ofstream(patterns.path) << r.leftout;
		how.environment = { "BISESTILE_LEFT_OUT=" + patterns.path + (*r.leftout != '\0' ? "" : ".none") };
	}
	RunResult run = runpiped("", how);
	EXPECT_TRUE(exitedwith(run.status, r.status)) << run.out;
	std::size_t at = 0;
	for (const std::string &s : r.said) {
		std::size_t found = run.out.find(s, at);
		ASSERT_NE(found, std::string::npos) << "no " << ::testing::PrintToString(s) << " after byte " << at
		                                    << " of " << run.out;
		at = found + s.size();
	}
}

const std::string passing = "[       OK ] Ends.Passing", skipping = "[  SKIPPED ] Ends.Skipped",
                  failing = "[  FAILED  ] Ends.Failing";

INSTANTIATE_TEST_SUITE_P(Harness, Reports, ::testing::Values(
	Report{ "NoTest", { "--gtest_filter=Ends.None" }, nullptr, 1, { "No test matches the filter Ends.None" } },
	Report{ "OnePassing", { "--gtest_filter=Ends.Passing" }, nullptr, 0, { passing } },
	Report{ "AllSkipped", { "--gtest_filter=Ends.Skipped" }, nullptr, 77, { skipping } },
	Report{ "SomeSkipped", { "--gtest_filter=Ends.Passing:Ends.Skipped" }, nullptr, 0, { passing, skipping } },
	Report{ "AFailureAmongSkips", { "--gtest_filter=Ends.Skipped:Ends.Failing" }, nullptr, 1, { skipping, failing } },
	Report{ "SideBySide", { "--side-by-side=0", "--gtest_filter=Ends.*" }, nullptr, 1,
	     { "=== Ends.Passing\n", passing, "=== Ends.Skipped\n", skipping, "=== Ends.Failing\n", failing } },
	Report{ "SideBySideOneAtATime", { "--side-by-side=1", "--gtest_filter=Ends.Passing:Ends.Skipped" }, nullptr, 0,
	     { "=== Ends.Passing\n", passing, "=== Ends.Skipped\n", skipping } },
	Report{ "SideBySideAllSkipped", { "--side-by-side=2", "--gtest_filter=Ends.Skipped" }, nullptr, 77, { skipping } },
	Report{ "SideBySideNoTest", { "--side-by-side=2", "--gtest_filter=Ends.None" }, nullptr, 1,
	     { "No test matches the filter Ends.None" } },
	Report{ "LeftOut", { "--gtest_filter=Ends.*" }, "# the reason\n\nEnds.Fail*\nHanging.*\n", 0,
	     { ": Ends.Failing\n", passing, skipping } },
	Report{ "LeftOutBesideAPass", { "--gtest_filter=Ends.*-Ends.Skipped" }, "Ends.Fail*\n", 0, { ": Ends.Failing\n", passing } },
	Report{ "AllLeftOut", { "--gtest_filter=Ends.Failing" }, "Ends.F?iling", 77, { ": Ends.Failing\n" } },
	Report{ "LeftOutSideBySide", { "--side-by-side=0", "--gtest_filter=Ends.*" }, "Ends.Failing\nEnds.Skipped\n", 0,
	     { ": Ends.Skipped\n", ": Ends.Failing\n", "=== Ends.Passing\n", passing } },
	Report{ "LeftOutUnread", { "--gtest_filter=Ends.Passing" }, "", 1, { "BISESTILE_LEFT_OUT: cannot read" } }),
	byname<Report>);

// A count, seed or bound from the environment is taken whole or not at
// all: strtoul would read "1e4" as 1 and "abc" as 0, and a run of the
// random sessions would pass having run one, or none.
TEST(Harness, ASettingIsAWholeNumberInItsRangeOrNothing)
{
	struct {
		const char *text;
		bool whole;
		unsigned long value;
	} cases[] = {
		{ "1", true, 1 }, { "40", true, 40 }, { "007", true, 7 }, { "1000", true, 1000 },
		{ "0", false, 0 }, { "1001", false, 0 }, { "99999999999999999999999", false, 0 },
		{ "", false, 0 }, { "abc", false, 0 }, { "1e4", false, 0 }, { "1.5", false, 0 },
		{ "-1", false, 0 }, { "+1", false, 0 }, { " 1", false, 0 }, { "1 ", false, 0 },
		{ "1\n", false, 0 }, { "0x10", false, 0 }, { "\xd9\xa3", false, 0 },
	};
	for (const auto &k : cases) {
		unsigned long value = 12345;
		SCOPED_TRACE(testing::PrintToString(std::string(k.text)));
		EXPECT_EQ(wholenumber(k.text, 1, 1000, value), k.whole);
		EXPECT_EQ(value, k.whole ? k.value : 12345) << "a value given back for no number";
	}
	// At the top of what the number can hold, and one past it (the
	// largest unsigned long ends in 5, of 32 bits or 64).
	std::string top = std::to_string(ULONG_MAX), past = top;
	past.back()++;
	unsigned long value = 0;
	EXPECT_TRUE(wholenumber(top.c_str(), 0, ULONG_MAX, value));
	EXPECT_EQ(value, ULONG_MAX);
	EXPECT_FALSE(wholenumber(past.c_str(), 0, ULONG_MAX, value));
	EXPECT_FALSE(wholenumber((top + "0").c_str(), 0, ULONG_MAX, value));
	EXPECT_TRUE(wholenumber("4294967295", 0, 4294967295UL, value));
	EXPECT_EQ(value, 4294967295UL);
	EXPECT_FALSE(wholenumber("4294967296", 0, 4294967295UL, value));

	setenv("BISESTILE_SOMECOUNT", "1e4", 1);
	EXPECT_THROW(fromenvironment("BISESTILE_SOMECOUNT", 5, 1, 100), std::invalid_argument);
	setenv("BISESTILE_SOMECOUNT", "", 1);
	EXPECT_EQ(fromenvironment("BISESTILE_SOMECOUNT", 5, 1, 100), 5u);
	unsetenv("BISESTILE_SOMECOUNT");
	EXPECT_EQ(fromenvironment("BISESTILE_SOMECOUNT", 5, 1, 100), 5u);
}

} // namespace
