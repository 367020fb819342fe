// The program on a terminal when things around it happen: Ctrl-Z and the
// shell's fg and bg, signals that end nothing, and a terminal that goes
// away.
#include <csignal>
#include <string>
#include <tuple>

#include <unistd.h>

#include <sys/ioctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "child.h"
#include "onpty.h"

// The program as a foreground job of a shell, as a user starts it.
struct AsJob : OnPty {
	void start() override
	{
		startjob(c);
	}

	// Waits for the job to stop by signal s.
	void expectstopped(int s)
	{
		int st = jobevent(c);
		ASSERT_TRUE(st != -1 && WIFSTOPPED(st)) << "status " << st;
		EXPECT_EQ(WSTOPSIG(st), s);
	}
};

struct Suspension {
	const char *name;
	OnPty::Wait where;
	bool bgfirst;	// bg before fg, as a user may try
	bool sigstop;	// stopped by kill -STOP instead of Ctrl-Z
};

void PrintTo(const Suspension &s, std::ostream *os)
{
	*os << s.name;
}

class Suspended : public AsJob, public ::testing::WithParamInterface<Suspension> {};

TEST_P(Suspended, WaitsAgainForTheSameThingAfterFg)
{
	const Suspension &s = GetParam();
	reach(s.where);
	if (s.sigstop) {
		// No handler runs: the shell sets its terminal back itself.
		kill(c.job, SIGSTOP);
		expectstopped(SIGSTOP);
		ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &before), 0);
	} else {
		send(c, "\x1a");	// Ctrl-Z
		expectstopped(SIGTSTP);
		expectrestored();
	}
	if (s.bgfirst) {
		// Run in the background, it stops again before it takes the
		// terminal from the shell.
		bg(c);
		expectstopped(SIGTTOU);
		expectrestored();
	}
	readuntil(c, "^Z", c.output.size(), 100);	// the terminal echoes it at the prompt
	std::size_t from = c.output.size();
	fg(c);
	carryon(s.where, from);
}

INSTANTIATE_TEST_SUITE_P(Stop, Suspended, ::testing::Values(
	Suspension{ "AtTheYearPrompt", OnPty::yearprompt, false, false },
	Suspension{ "AtTheKeyRead", OnPty::keyread, false, false },
	Suspension{ "AtThePause", OnPty::pauseread, false, false },
	Suspension{ "AtTheKeyReadThenBg", OnPty::keyread, true, false },
	Suspension{ "AtThePauseThenBg", OnPty::pauseread, true, false },
	Suspension{ "BySigstopAtTheKeyRead", OnPty::keyread, false, true },
	Suspension{ "BySigstopAtThePauseThenBg", OnPty::pauseread, true, true }),
	[](const ::testing::TestParamInfo<Suspension> &i) { return std::string(i.param.name); });

// A signal that ends nothing, by default or here: a window resize, or one
// sent with kill.
struct Harmless {
	const char *name;
	int signal;	// 0: the terminal's window is resized
};

void PrintTo(const Harmless &h, std::ostream *os)
{
	*os << h.name;
}

using WaitAndSignal = std::tuple<OnPty::Wait, Harmless>;

class Unmoved : public OnPty, public ::testing::WithParamInterface<WaitAndSignal> {};

static std::string unmovedname(const ::testing::TestParamInfo<WaitAndSignal> &i)
{
	static const char *const where[] = { "AtTheYearPrompt", "AtTheKeyRead", "AtThePause" };
	return std::string(std::get<1>(i.param).name) + where[std::get<0>(i.param)];
}

TEST_P(Unmoved, ByASignalThatEndsNothing)
{
	auto [where, h] = GetParam();
	reach(where);
	std::size_t from = c.output.size();
	if (h.signal == 0) {
		struct winsize size = {};
		size.ws_row = 50;
		size.ws_col = 132;
		ASSERT_EQ(ioctl(c.out, TIOCSWINSZ, &size), 0);	// SIGWINCH for the program
	} else {
		kill(c.pid, h.signal);
	}
	if (where != yearprompt) {
		EXPECT_TRUE(waitforkeyread(c, 0)) << "the terminal is no longer set for a key";
	}
	carryon(where, from);
}

INSTANTIATE_TEST_SUITE_P(Signals, Unmoved, ::testing::Combine(
	::testing::Values(OnPty::yearprompt, OnPty::keyread, OnPty::pauseread),
	::testing::Values(Harmless{ "Resize", 0 }, Harmless{ "Cont", SIGCONT },
	                  Harmless{ "Child", SIGCHLD }, Harmless{ "Urgent", SIGURG })),
	unmovedname);

// The terminal goes away while the program waits: its window is closed.
struct Closing {
	const char *name;
	OnPty::Wait where;
	bool nohup;	// SIGHUP ignored, as nohup leaves it
};

void PrintTo(const Closing &h, std::ostream *os)
{
	*os << h.name;
}

class Hangup : public OnPty, public ::testing::WithParamInterface<Closing> {
	void start() override
	{
		startpty(c, GetParam().nohup ? SIGHUP : 0);
	}
};

TEST_P(Hangup, EndsTheProgramPromptly)
{
	const Closing &h = GetParam();
	reach(h.where);
	close(c.slave);
	close(c.out);	// the master: the terminal hangs up
	c.in = c.out = c.slave = -1;
	ASSERT_TRUE(finish(c, 2000)) << "still running on a dead terminal";
	if (h.nohup) {
		ASSERT_TRUE(WIFEXITED(c.status)) << "status " << c.status;
		EXPECT_EQ(WEXITSTATUS(c.status), 0);
	} else {
		ASSERT_TRUE(WIFSIGNALED(c.status)) << "status " << c.status;
		EXPECT_EQ(WTERMSIG(c.status), SIGHUP);
	}
}

INSTANTIATE_TEST_SUITE_P(Terminal, Hangup, ::testing::Values(
	Closing{ "AtTheYearPrompt", OnPty::yearprompt, false },
	Closing{ "AtTheKeyRead", OnPty::keyread, false },
	Closing{ "AtThePause", OnPty::pauseread, false },
	Closing{ "NohupAtTheYearPrompt", OnPty::yearprompt, true },
	Closing{ "NohupAtTheKeyRead", OnPty::keyread, true },
	Closing{ "NohupAtThePause", OnPty::pauseread, true }),
	[](const ::testing::TestParamInfo<Closing> &i) { return std::string(i.param.name); });
