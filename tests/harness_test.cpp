// The harness's own promise: a test that runs past its bound ends, says
// which test it was and what the harness waited for, and leaves nothing it
// started running.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"

namespace {

// The processes whose parent is this one, but zombies: what a test that
// ended left, come here as to a subreaper.
std::vector<pid_t> livingchildren()
{
	std::vector<pid_t> found;
	DIR *proc = opendir("/proc");
	if (proc == nullptr)
		return found;
	while (struct dirent *d = readdir(proc)) {
		pid_t pid = std::atoi(d->d_name);
		if (pid <= 0)
			continue;
		std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
		std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
		std::size_t name = all.rfind(')');
		if (name == std::string::npos || name + 4 > all.size())
			continue;
		char state = all[name + 2];
		if (state != 'Z' && state != 'X' && std::atoi(all.c_str() + name + 4) == getpid())
			found.push_back(pid);
	}
	closedir(proc);
	return found;
}

std::string commandline(pid_t pid)
{
	std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
	std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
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
	ASSERT_TRUE(finish(hang, 15000)) << "the hanging test outlived its bound";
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
