// The test programs' main: GoogleTest's, with what ctest needs of a run
// that holds more than one test.
//
// - A run whose filter picks no test fails: a table renamed, or a test
//   whose entry outlived it, never passes unrun.
// - A run whose every test was skipped ends with 77, which ctest reports
//   as skipped; a run with a failure fails, whatever else was skipped.
// - With --side-by-side=N, each test the filter picks runs in a process
//   of its own, N at a time (0: as many as the processors this one may
//   run on), and each one's report is written whole once they have ended:
//   for tests that spend their time waiting on the program (a terminal
//   held by strace, Wine's processes), which would otherwise take a slot
//   of ctest's each while leaving a processor idle.
// - Where BISESTILE_LEFT_OUT names a file of patterns, the tests they match
//   are left out, each named in the report: a run whose every test is left
//   out is skipped. (So tests/left-out-under-qemu leaves out what cannot
//   pass under emulation, in an entry of one test or of a table alike.)
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fnmatch.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr int passed = 0, failed = 1, skipped = 77;

int outcome(int status)
{
	const ::testing::UnitTest &u = *::testing::UnitTest::GetInstance();
	if (status != 0)
		return failed;
	if (u.test_to_run_count() == 0) {
		std::printf("No test matches the filter %s\n", GTEST_FLAG_GET(filter).c_str());
		return failed;
	}
	return u.successful_test_count() == 0 ? skipped : passed;
}

// Whether a test's full name matches one of a filter's patterns, each
// ending at ':', with GoogleTest's wildcards (* and ?).
bool matchesone(const std::string &patterns, const std::string &name)
{
	for (std::size_t at = 0; at <= patterns.size();) {
		std::size_t end = patterns.find(':', at);
		if (end == std::string::npos)
			end = patterns.size();
		if (fnmatch(patterns.substr(at, end - at).c_str(), name.c_str(), FNM_NOESCAPE) == 0)
			return true;
		at = end + 1;
	}
	return false;
}

// The tests a filter picks: matching its patterns before the first '-'
// (all, where there are none), and none after it.
std::vector<std::string> picked(const std::string &filter)
{
	std::size_t minus = filter.find('-');
	std::string positive = filter.substr(0, minus), negative = minus == std::string::npos ? "" : filter.substr(minus + 1);
	if (positive.empty())
		positive = "*";
	std::vector<std::string> names;
	const ::testing::UnitTest &u = *::testing::UnitTest::GetInstance();
	for (int s = 0; s < u.total_test_suite_count(); s++) {
		const ::testing::TestSuite &suite = *u.GetTestSuite(s);
		for (int t = 0; t < suite.total_test_count(); t++) {
			std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(t)->name();
			if (matchesone(positive, name) && !(minus != std::string::npos && matchesone(negative, name)))
				names.push_back(name);
		}
	}
	return names;
}

// The patterns of the file BISESTILE_LEFT_OUT names, joined as a filter's
// are: one a line, but empty lines and those that begin with #. False
// where the file cannot be read.
bool leftout(std::string &patterns)
{
	const char *path = std::getenv("BISESTILE_LEFT_OUT");
	if (path == nullptr || *path == '\0')
		return true;
	std::ifstream file(path);
	if (!file) {
		std::printf("BISESTILE_LEFT_OUT: cannot read %s\n", path);
		return false;
	}
	for (std::string line; std::getline(file, line);)
		if (!line.empty() && line[0] != '#')
			patterns += (patterns.empty() ? "" : ":") + line;
	return true;
}

int sidebyside(long atonce)
{
	std::vector<std::string> names = picked(GTEST_FLAG_GET(filter));
	if (names.empty())
		return outcome(0);
	cpu_set_t cpus;
	if (atonce == 0)
		atonce = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
	std::printf("%zu tests side by side, %ld at a time, each in a process of its own\n", names.size(), atonce);
	std::fflush(stdout);
	struct Run {
		std::string name;
		std::FILE *report;
		pid_t pid;
		int status;
	};
	std::vector<Run> runs;
	long running = 0;
	auto reap = [&] {
		int status;
		pid_t pid;
		while ((pid = wait(&status)) < 0 && errno == EINTR) {}
		for (Run &r : runs)
			if (r.pid == pid)
				r.status = status;
		running--;
	};
	bool started = true;
	for (const std::string &name : names) {
		if (running == atonce)
			reap();
		std::FILE *report = std::tmpfile();
		pid_t pid = report != nullptr ? fork() : -1;
		if (pid == 0) {
			dup2(fileno(report), 1);
			dup2(fileno(report), 2);
			GTEST_FLAG_SET(filter, name);
			int status = outcome(RUN_ALL_TESTS());
			std::fflush(nullptr);
			_exit(status);
		}
		if (pid < 0) {
			std::perror(report == nullptr ? "tmpfile" : "fork");
			if (report != nullptr)
				std::fclose(report);
			started = false;
			break;
		}
		runs.push_back({ name, report, pid, 0 });
		running++;
	}
	while (running > 0)
		reap();
	int result = started ? skipped : failed;
	for (Run &r : runs) {
		int status = r.status;
		int code = WIFEXITED(status) ? WEXITSTATUS(status) : failed;
		std::printf("\n=== %s", r.name.c_str());
		if (WIFSIGNALED(status))
			std::printf(", ended by signal %d", WTERMSIG(status));
		std::printf("\n");
		std::rewind(r.report);
		char buffer[4096];
		for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, r.report)) > 0;)
			std::fwrite(buffer, 1, n, stdout);
		std::fclose(r.report);
		if (code != skipped && result != failed)
			result = code == passed ? passed : failed;
	}
	return result;
}

} // namespace

int main(int argc, char **argv)
{
	long atonce = -1;	// not side by side
	int kept = 1;
	const std::string flag = "--side-by-side=";
	for (int k = 1; k < argc; k++) {
		std::string arg = argv[k];
		if (arg.compare(0, flag.size(), flag) == 0)
			atonce = std::strtol(arg.c_str() + flag.size(), nullptr, 10);
		else
			argv[kept++] = argv[k];
	}
	argc = kept;
	argv[argc] = nullptr;
	::testing::InitGoogleTest(&argc, argv);
	if (GTEST_FLAG_GET(list_tests))
		return RUN_ALL_TESTS();
	std::string out;
	if (!leftout(out))
		return failed;
	if (!out.empty()) {
		std::string filter = GTEST_FLAG_GET(filter);
		std::vector<std::string> before = picked(filter);
		filter += (filter.find('-') == std::string::npos ? "-" : ":") + out;
		std::vector<std::string> after = picked(filter);
		for (const std::string &name : before)
			if (std::find(after.begin(), after.end(), name) == after.end())
				std::printf("Left out, by %s: %s\n", std::getenv("BISESTILE_LEFT_OUT"), name.c_str());
		if (!before.empty() && after.empty())
			return skipped;
		GTEST_FLAG_SET(filter, filter);
	}
	return atonce >= 0 ? sidebyside(atonce) : outcome(RUN_ALL_TESTS());
}
