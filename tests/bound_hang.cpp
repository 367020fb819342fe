// A test that never ends, for the harness's own test of its bound: it
// starts a job that ignores what a shell would end it with, and a program
// under strace whose tracer has left for a session of its own, then waits
// for ever. And a test that ends each way a test ends, for the harness's
// test of the main that reports a run.
#include <csignal>

#include <gtest/gtest.h>

#include "child.h"

TEST(Hanging, Forever)
{
	Child job, traced;
	Start how;
	how.program = { "/bin/sh", "-c", "trap '' HUP INT TERM; exec sleep 1000" };
	how.blocked = SIGTERM;
	startjob(job, how);
	if (!std::string(STRACE_PATH).empty()) {
		Start strace;
		strace.program = { STRACE_PATH, "-DDD", "-o", "/dev/null", "/bin/sleep", "1000" };
		startpiped(traced, strace);
	}
	until(job, [] { return false; }, tothebound, "a hang that only the bound ends");
}

TEST(Ends, Passing) {}

TEST(Ends, Skipped)
{
	GTEST_SKIP() << "as a test does without what it needs";
}

TEST(Ends, Failing)
{
	ADD_FAILURE() << "as a test does that finds a fault";
}
