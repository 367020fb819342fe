// The program on a terminal when signals reach it: Ctrl-Z and the shell's
// fg, bg and kill, with and without a shell above it; every signal that
// ends it; signals that end nothing; and a terminal that goes away.
#include <csignal>
#include <string>
#include <tuple>

#include <unistd.h>

#include <sys/ioctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "child.h"
#include "messages.h"
#include "onpty.h"

using namespace msg;

namespace {

// The program as a foreground job of a shell, as a user starts it.
struct AsJob : OnPty {
	void start() override
	{
		startjob(c, how);
	}

	// Waits for the job to stop by signal s.
	void expectstopped(int s)
	{
		int st = jobevent(c);
		ASSERT_TRUE(st != -1 && WIFSTOPPED(st)) << "status " << st;
		EXPECT_EQ(WSTOPSIG(st), s);
	}

	// Ctrl-Z, and the job stops with the shell's terminal as it was.
	void ctrlz()
	{
		send(c, "\x1a");
		expectstopped(SIGTSTP);
		expectrestored();
	}
};

struct Suspension {
	const char *name;
	OnPty::Wait where;
	Start how;
	bool bgfirst = false;	// bg before fg, as a user may try
	bool sigstop = false;	// stopped by kill -STOP instead of Ctrl-Z
	int times = 1;		// stopped and brought back this many times
};

void PrintTo(const Suspension &s, std::ostream *os)
{
	*os << s.name;
}

class Suspended : public AsJob, public ::testing::WithParamInterface<Suspension> {
	void start() override
	{
		how = GetParam().how;
		AsJob::start();
	}
};

TEST_P(Suspended, WaitsAgainForTheSameThingAfterFg)
{
	const Suspension &s = GetParam();
	std::size_t from = 0;
	reach(s.where);
	for (int k = 0; k < s.times; k++) {
		if (s.sigstop) {
			// No handler runs: the shell sets its terminal back itself.
			kill(c.job, SIGSTOP);
			expectstopped(SIGSTOP);
			ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &before), 0);
		} else {
			ctrlz();
		}
		if (s.bgfirst) {
			// Run in the background, it stops at its read instead of
			// taking the terminal from the shell, and leaves the shell's
			// settings alone, SIGTTOU ignored or not.
			bg(c);
			expectstopped(SIGTTIN);
			expectrestored();
		}
		readfor(c, 100);	// the terminal echoes the ^Z at a year prompt
		from = c.output.size();
		fg(c);
		if (s.where == keyread || s.where == pauseread) {
			EXPECT_TRUE(waitforkeyread(c)) << "not set for the key after fg";
		}
	}
	carryon(s.where, from);
}

INSTANTIATE_TEST_SUITE_P(Stop, Suspended, ::testing::Values(
	Suspension{ "AtTheYearPrompt", OnPty::yearprompt, {} },
	Suspension{ "AtTheYearPromptAfterAKeyRead", OnPty::secondprompt, {} },
	Suspension{ "AtTheKeyRead", OnPty::keyread, {} },
	Suspension{ "AtThePause", OnPty::pauseread, {} },
	Suspension{ "TwiceAtTheKeyRead", OnPty::keyread, {}, false, false, 2 },
	Suspension{ "AtTheKeyReadThenBg", OnPty::keyread, {}, true },
	Suspension{ "AtThePauseThenBg", OnPty::pauseread, {}, true },
	Suspension{ "BySigstopAtTheKeyRead", OnPty::keyread, {}, false, true },
	Suspension{ "BySigstopAtThePauseThenBg", OnPty::pauseread, {}, true, true },
	Suspension{ "SigcontIgnoredAtTheKeyRead", OnPty::keyread, { .ignored = SIGCONT } },
	Suspension{ "SigcontIgnoredAtThePause", OnPty::pauseread, { .ignored = SIGCONT } },
	Suspension{ "SigcontBlockedAtTheKeyRead", OnPty::keyread, { .blocked = SIGCONT } },
	Suspension{ "SigcontBlockedAtThePause", OnPty::pauseread, { .blocked = SIGCONT } },
	Suspension{ "SigttouIgnoredAtTheKeyReadThenBg", OnPty::keyread, { .ignored = SIGTTOU }, true },
	Suspension{ "SigttouIgnoredAtThePauseThenBg", OnPty::pauseread, { .ignored = SIGTTOU }, true }),
	byname<Suspension>);

// With no job-control shell above it, as the terminal's own command, the
// kernel discards Ctrl-Z's stop: the program goes on waiting as before.
using NoShell = OnPty;

TEST_F(NoShell, CtrlZChangesNothingWhereNoStopCanHappen)
{
	for (Wait where : { keyread, pauseread }) {
		SCOPED_TRACE(nameof(where));
		if (where == pauseread) {
			presskey("n");
			ASSERT_TRUE(readuntil(c, pausa)) << c.output;
			ASSERT_TRUE(waitforkeyread(c));
		} else {
			reach(where);
		}
		std::size_t from = c.output.size();
		send(c, "\x1a");
		EXPECT_TRUE(stillrunning(c, 100));
		send(c, "\x1a");	// a second time in the same wait
		carryon(where, from);
		if (where == keyread)
			typeline("2000");	// carryon pressed s: on to the next key read
	}
}

// What the user changes with stty while the program is stopped is kept,
// for the key read after fg and when the terminal is given back.
TEST_F(AsJob, KeepsWhatSttyChangedWhileItWasStopped)
{
	struct termios changed = before;
	for (Wait where : { keyread, pauseread }) {
		SCOPED_TRACE(nameof(where));
		if (where == keyread) {
			reach(where);
		} else {
			presskey("n");
			ASSERT_TRUE(readuntil(c, pausa)) << c.output;
			ASSERT_TRUE(waitforkeyread(c));
		}
		ctrlz();
		if (where == keyread) {
			changed.c_cc[VINTR] = 0x18;	// stty intr ^X
			changed.c_iflag &= ~IXON;	// stty -ixon
		} else {
			changed.c_cc[VQUIT] = 0x1f;	// stty quit ^_
		}
		ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &changed), 0);
		before = changed;
		fg(c);
		ASSERT_TRUE(waitforkeyread(c));
		struct termios during;
		ASSERT_EQ(tcgetattr(c.slave, &during), 0);
		EXPECT_EQ(during.c_cc[VINTR], 0x18);
		EXPECT_FALSE(during.c_iflag & IXON);
		if (where == pauseread) {
			EXPECT_EQ(during.c_cc[VQUIT], 0x1f);
		}
		EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "not set for the key";
	}
	presskey("x");
	expectexit0();	// with the terminal as stty left it
}

// The shell's kill %1 for a job stopped at a key read: a signal, then
// SIGCONT. The job ends by that signal, out of the foreground, and leaves
// the shell's terminal alone.
// A signal, and what it is called here.
struct Ending {
	std::string name;
	int signal;
	const char *key = nullptr;	// sent as this key on the terminal, else with kill
};

void PrintTo(const Ending &e, std::ostream *os)
{
	*os << e.name;
}

using EndingAndWait = std::tuple<Ending, OnPty::Wait>;

class KilledWhileStopped : public AsJob, public ::testing::WithParamInterface<EndingAndWait> {};

TEST_P(KilledWhileStopped, EndsByThatSignal)
{
	auto [e, where] = GetParam();
	reach(where);
	ctrlz();
	killjob(c, e.signal);
	int st = jobevent(c);
	ASSERT_TRUE(st != -1 && WIFSIGNALED(st)) << "status " << st;
	EXPECT_EQ(WTERMSIG(st), e.signal);
	expectrestored();
}

INSTANTIATE_TEST_SUITE_P(Stop, KilledWhileStopped, ::testing::Combine(
	::testing::Values(Ending{ "Term", SIGTERM }, Ending{ "Hup", SIGHUP }, Ending{ "Int", SIGINT }),
	::testing::Values(OnPty::keyread, OnPty::pauseread)),
	byname<EndingAndWait>);

// A signal whose default action ends the program, sent while it waits for
// a key.
class EndedBySignal : public OnPty, public ::testing::WithParamInterface<EndingAndWait> {};

TEST_P(EndedBySignal, EndsByThatSignalWithTheTerminalGivenBack)
{
	auto [e, where] = GetParam();
	reach(where);
	if (e.key)
		send(c, e.key);
	else
		kill(c.pid, e.signal);
	ASSERT_TRUE(finish(c));
	ASSERT_TRUE(WIFSIGNALED(c.status)) << "status " << c.status;
	EXPECT_EQ(WTERMSIG(c.status), e.signal);
	expectrestored();
}

// Every signal whose default action ends a process on Linux, but SIGKILL.
const Ending endings[] = {
	{ "CtrlC", SIGINT, "\x03" },
	{ "CtrlBackslash", SIGQUIT, "\x1c" },
	{ "Hup", SIGHUP }, { "Int", SIGINT }, { "Quit", SIGQUIT }, { "Ill", SIGILL },
	{ "Trap", SIGTRAP }, { "Abrt", SIGABRT }, { "Bus", SIGBUS }, { "Fpe", SIGFPE },
	{ "Usr1", SIGUSR1 }, { "Segv", SIGSEGV }, { "Usr2", SIGUSR2 }, { "Pipe", SIGPIPE },
	{ "Alrm", SIGALRM }, { "Term", SIGTERM }, { "Stkflt", SIGSTKFLT }, { "Xcpu", SIGXCPU },
	{ "Xfsz", SIGXFSZ }, { "Vtalrm", SIGVTALRM }, { "Prof", SIGPROF }, { "Io", SIGIO },
	{ "Pwr", SIGPWR }, { "Sys", SIGSYS },
	{ "Rtmin", SIGRTMIN }, { "Rtmin1", SIGRTMIN + 1 }, { "Rtmax", SIGRTMAX },
};

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal, ::testing::Combine(
	::testing::ValuesIn(endings),
	::testing::Values(OnPty::keyread, OnPty::pauseread)),
	byname<EndingAndWait>);

// A signal that was ignored when the program started stays ignored.
class IgnoredAtStart : public OnPty, public ::testing::WithParamInterface<EndingAndWait> {
	void start() override
	{
		how.ignored = std::get<0>(GetParam()).signal;
		OnPty::start();
	}
};

TEST_P(IgnoredAtStart, StaysIgnored)
{
	auto [e, where] = GetParam();
	reach(where);
	std::size_t from = c.output.size();
	kill(c.pid, e.signal);
	carryon(where, from);
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStart, ::testing::Combine(
	::testing::Values(Ending{ "Term", SIGTERM }, Ending{ "Usr1", SIGUSR1 }, Ending{ "Rtmin", SIGRTMIN }),
	::testing::Values(OnPty::keyread, OnPty::pauseread)),
	byname<EndingAndWait>);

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

using HarmlessAndWait = std::tuple<Harmless, OnPty::Wait>;

class Unmoved : public OnPty, public ::testing::WithParamInterface<HarmlessAndWait> {};

TEST_P(Unmoved, ByASignalThatEndsNothing)
{
	auto [h, where] = GetParam();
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
	if (where == keyread || where == pauseread) {
		EXPECT_TRUE(waitforkeyread(c, 0)) << "the terminal is no longer set for a key";
	}
	carryon(where, from);
}

INSTANTIATE_TEST_SUITE_P(Signals, Unmoved, ::testing::Combine(
	::testing::Values(Harmless{ "Resize", 0 }, Harmless{ "Cont", SIGCONT },
	                  Harmless{ "Child", SIGCHLD }, Harmless{ "Urgent", SIGURG }),
	::testing::Values(OnPty::yearprompt, OnPty::secondprompt, OnPty::keyread, OnPty::pauseread)),
	byname<HarmlessAndWait>);

// A signal that ends nothing interrupts the key read; what comes next
// gets its usual result.
enum After { severalbytes, loneescape, ctrldnext, linenext };

std::string nameof(After a)
{
	static const char *const names[] = { "ThenAKeyOfSeveralBytes", "ThenALoneEscape", "ThenCtrlDAtTheYearPrompt",
	                                     "ThenALine" };
	return names[a];
}

using HarmlessAndAfter = std::tuple<Harmless, After>;

class Interrupted : public OnPty, public ::testing::WithParamInterface<HarmlessAndAfter> {};

TEST_P(Interrupted, TheKeyReadGoesOnAsUsual)
{
	auto [h, after] = GetParam();
	reach(keyread);
	kill(c.pid, h.signal);
	EXPECT_TRUE(stillrunning(c, 100));
	std::size_t from = c.output.size();
	switch (after) {
	case severalbytes:
	case loneescape:
		presskey(after == severalbytes ? "\033[1;5C" : "\033");
		ASSERT_TRUE(readuntil(c, onlcr(pulisciterminale + chiusura + pausa), from)) << c.output;
		EXPECT_TRUE(waitforkeyread(c));
		EXPECT_TRUE(stillrunning(c, 300)) << "part of the key ended the pause";
		presskey("x");
		expectexit0();
		break;
	case ctrldnext:
		presskey("s");
		ASSERT_TRUE(readuntil(c, turnoterminale(), from)) << c.output;
		send(c, "\x04");
		ASSERT_TRUE(readuntil(c, onlcr(pulisciterminale + chiusura + pausa), from)) << c.output;
		presskey("x");
		expectexit0();
		EXPECT_EQ(c.output.substr(from), turnoterminale() + onlcr(pulisciterminale + chiusura + pausa + "\n"));
		break;
	case linenext:
		presskey("s");
		ASSERT_TRUE(readuntil(c, turnoterminale(), from)) << c.output;
		typeline("2000");
		EXPECT_EQ(c.output.substr(from), turnoterminale() + onlcr("2000\n" + bisestile + continua));
		break;
	}
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Combine(
	::testing::Values(Harmless{ "Cont", SIGCONT }, Harmless{ "Winch", SIGWINCH }),
	::testing::Values(severalbytes, loneescape, ctrldnext, linenext)),
	byname<HarmlessAndAfter>);

// A signal between the bytes of one key: the key read still waits for the
// rest as long as it would have without it.
TEST_F(OnPty, ASignalInTheMiddleOfAKeyDoesNotCutIt)
{
	reach(pauseread);
	send(c, "\033");
	usleep(10000);
	kill(c.pid, SIGCONT);
	usleep(10000);
	send(c, "[A");
	expectexit0();
	EXPECT_EQ(testing::PrintToString(unreadinput(c)), testing::PrintToString(std::string()))
		<< "the key was cut in two";
}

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
		how.ignored = GetParam().nohup ? SIGHUP : 0;
		OnPty::start();
	}
};

TEST_P(Hangup, EndsTheProgramPromptly)
{
	const Closing &h = GetParam();
	reach(h.where);
	hangup(c);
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
	byname<Closing>);

} // namespace
