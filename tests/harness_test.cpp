// The harness's own promise: a test that runs past its bound ends, says
// which test it was and what the harness waited for, and leaves nothing it
// started running.
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"

namespace {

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

TEST(Harness, ABoundEndsEverythingItsTestStarted)
{
	Child hang;
	Start how;
	how.program = { BOUND_HANG_PATH, "--gtest_brief=1" };
	how.environment = { "BISESTILE_TESTBOUND=1" };
	startpiped(hang, how);
	ASSERT_TRUE(finish(hang)) << "the hanging test outlived its bound";
	EXPECT_TRUE(exitedwith(hang.status, 1));
	EXPECT_NE(hang.errors.find("*** Hanging.Forever ran past its bound; the harness was waiting for "
	                           "a hang that only the bound ends"),
	          std::string::npos)
		<< hang.errors;
	for (pid_t left : livingchildren()) {
		ADD_FAILURE() << "left running: " << commandline(left);
		kill(left, SIGKILL);
	}
}

} // namespace
