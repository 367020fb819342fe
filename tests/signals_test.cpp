// The program on a terminal when signals reach it: Ctrl-Z and the shell's
// fg, bg and kill, with and without a shell above it; every signal that
// ends it; signals that end nothing; and a terminal that goes away.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <tuple>

#include <unistd.h>

#include <sys/ioctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "child.h"
#include "messages.h"
#include "onpty.h"
#include "traced.h"

using namespace msg;

namespace {

using ::operator<<;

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

	// Ctrl-Z, and the job stops with the shell's terminal as it was. At a
	// year prompt, where the terminal is in line mode, it echoes the ^Z:
	// that is read too, so that it is no output of the program's after.
	void ctrlz()
	{
		struct termios t;
		ASSERT_EQ(tcgetattr(c.slave, &t), 0);
		std::size_t from = c.output.size();
		send(c, "\x1a");
		expectstopped(SIGTSTP);
		expectrestored();
		if ((t.c_lflag & (ICANON | ECHO | ECHOCTL)) == (ICANON | ECHO | ECHOCTL)) {
			ASSERT_TRUE(readuntil(c, "^Z", from)) << c.output;
		}
	}

	// kill -STOP: no handler runs, and the shell sets its terminal back
	// itself.
	void sigstop()
	{
		kill(c.job, SIGSTOP);
		expectstopped(SIGSTOP);
		ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &before), 0);
	}

	// bg: run in the background, it stops at its read instead of taking
	// the terminal from the shell, and leaves the shell's settings alone,
	// SIGTTOU ignored or not.
	void bgstops()
	{
		bg(c);
		expectstopped(SIGTTIN);
		expectrestored();
	}
};

struct Suspension {
	const char *name;
	OnPty::Wait where;
	int times = 1;				// stopped and brought back this many times
	bool bgfirst = false;			// bg before fg, as a user may try
	void (AsJob::*stop)() = &AsJob::ctrlz;	// or &AsJob::sigstop
	Start how = {};
};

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
		ASSERT_NO_FATAL_FAILURE((this->*s.stop)());
		if (s.bgfirst) {
			ASSERT_NO_FATAL_FAILURE(bgstops());
		}
		from = c.output.size();
		fg(c);
		if (k + 1 < s.times) {
			ASSERT_TRUE(waitforkeyread(c)) << "not set for the key after fg";
		}
	}
	carryon(s.where, from);
}

INSTANTIATE_TEST_SUITE_P(Stop, Suspended, ::testing::Values(
	Suspension{ .name = "AtTheYearPrompt", .where = OnPty::yearprompt },
	Suspension{ .name = "AtTheYearPromptAfterAKeyRead", .where = OnPty::secondprompt },
	Suspension{ .name = "AtTheKeyRead", .where = OnPty::keyread },
	Suspension{ .name = "AtThePause", .where = OnPty::pauseread },
	Suspension{ .name = "TwiceAtTheKeyRead", .where = OnPty::keyread, .times = 2 },
	Suspension{ .name = "AtTheKeyReadThenBg", .where = OnPty::keyread, .bgfirst = true },
	Suspension{ .name = "AtThePauseThenBg", .where = OnPty::pauseread, .bgfirst = true },
	Suspension{ .name = "BySigstopAtTheKeyRead", .where = OnPty::keyread, .stop = &AsJob::sigstop },
	Suspension{ .name = "BySigstopAtThePauseThenBg", .where = OnPty::pauseread, .bgfirst = true, .stop = &AsJob::sigstop },
	Suspension{ .name = "SigcontIgnoredAtTheKeyRead", .where = OnPty::keyread, .how = { .ignored = SIGCONT } },
	Suspension{ .name = "SigcontIgnoredAtThePause", .where = OnPty::pauseread, .how = { .ignored = SIGCONT } },
	// Ignoring SIGCONT takes away its handler, not the continue.
	Suspension{ .name = "SigcontIgnoredBySigstopAtTheKeyRead", .where = OnPty::keyread, .stop = &AsJob::sigstop,
	            .how = { .ignored = SIGCONT } },
	Suspension{ .name = "SigcontIgnoredBySigstopAtThePause", .where = OnPty::pauseread, .stop = &AsJob::sigstop,
	            .how = { .ignored = SIGCONT } },
	Suspension{ .name = "SigcontBlockedAtTheKeyRead", .where = OnPty::keyread, .how = { .blocked = SIGCONT } },
	Suspension{ .name = "SigcontBlockedAtThePause", .where = OnPty::pauseread, .how = { .blocked = SIGCONT } },
	Suspension{ .name = "SigttouIgnoredAtTheKeyReadThenBg", .where = OnPty::keyread, .bgfirst = true,
	            .how = { .ignored = SIGTTOU } },
	Suspension{ .name = "SigttouIgnoredAtThePauseThenBg", .where = OnPty::pauseread, .bgfirst = true,
	            .how = { .ignored = SIGTTOU } }),
	byname<Suspension>);

// With no job-control shell above it, as the terminal's own command, the
// kernel discards Ctrl-Z's stop: the program goes on waiting as before.
class NoShell : public OnPty, public ::testing::WithParamInterface<OnPty::Wait> {};

TEST_P(NoShell, CtrlZChangesNothingWhereNoStopCanHappen)
{
	reach(GetParam());
	// Asleep in its read first: a read begun after the Ctrl-Z would not
	// count until it ends.
	ASSERT_TRUE(waiting(c)) << "it does not wait for the key";
	std::size_t from = c.output.size();
	long slept = sleeps(c);
	send(c, "\x1a");
	// Woken by the signal, whatever it does with it, it waits again.
	ASSERT_TRUE(asleepagain(c, slept)) << "it does not wait again after one Ctrl-Z";
	EXPECT_EQ(c.output.substr(from), "") << "after one Ctrl-Z";
	// A second time in the same wait. Its handler gives the terminal back
	// for a moment, and a key typed then is echoed as the user's settings
	// say: the answer waits until it is asleep again.
	slept = sleeps(c);
	send(c, "\x1a");
	ASSERT_TRUE(asleepagain(c, slept)) << "it does not wait again after a second Ctrl-Z";
	carryon(GetParam(), from);
}

INSTANTIATE_TEST_SUITE_P(Stop, NoShell, ::testing::Values(OnPty::keyread, OnPty::pauseread),
	byname<OnPty::Wait>);

// What the user changes with stty while the program is stopped is kept,
// for the key read after fg and when the terminal is given back.
struct SttyChange {
	const char *name;
	OnPty::Wait where;
	void (*change)(struct termios &);
};

class SttyWhileStopped : public AsJob, public ::testing::WithParamInterface<SttyChange> {};

TEST_P(SttyWhileStopped, IsKeptForTheKeyAndAfter)
{
	const SttyChange &s = GetParam();
	reach(s.where);
	ctrlz();
	struct termios changed = before;
	s.change(changed);
	ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &changed), 0);
	before = changed;
	fg(c);
	ASSERT_TRUE(waitforkeyread(c));
	struct termios during, expected = changed;
	ASSERT_EQ(tcgetattr(c.slave, &during), 0);
	expected.c_lflag &= ~(ICANON | ECHO | IEXTEN);
	expected.c_cc[VMIN] = 1;
	expected.c_cc[VTIME] = 0;
	EXPECT_TRUE(sametermios(during, expected)) << "not the settings stty left, set for the key";
	if (s.where == keyread) {
		presskey("n");
		ASSERT_TRUE(readuntil(c, onlcr(pausa))) << c.output;
	}
	presskey("x");
	expectexit0();	// with the terminal as stty left it
}

INSTANTIATE_TEST_SUITE_P(Stop, SttyWhileStopped, ::testing::Values(
	SttyChange{ "IntrAndIxonAtTheKeyRead", OnPty::keyread, [](struct termios &t) {
		t.c_cc[VINTR] = 0x18;	// stty intr ^X
		t.c_iflag &= ~IXON;	// stty -ixon
	} },
	SttyChange{ "QuitAtThePause", OnPty::pauseread, [](struct termios &t) {
		t.c_cc[VQUIT] = 0x1f;	// stty quit ^_
	} }),
	byname<SttyChange>);

// A signal, and what it is called here.
struct Ending {
	std::string name;
	int signal;
	const char *key = nullptr;	// sent as this key on the terminal, else with kill
};

using EndingAndWait = std::tuple<Ending, OnPty::Wait>;

// The shell's kill %1 for a job stopped by Ctrl-Z: a signal, then
// SIGCONT. The job ends by that signal, out of the foreground, and leaves
// the shell's terminal alone.
class KilledWhileStopped : public AsJob, public ::testing::WithParamInterface<EndingAndWait> {};

TEST_P(KilledWhileStopped, EndsByThatSignal)
{
	auto [e, where] = GetParam();
	reach(where);
	ctrlz();
	killjob(c, e.signal);
	EXPECT_TRUE(endedby(jobevent(c), e.signal));
	expectrestored();
}

INSTANTIATE_TEST_SUITE_P(Stop, KilledWhileStopped, ::testing::Combine(
	::testing::Values(Ending{ "Term", SIGTERM }, Ending{ "Hup", SIGHUP }, Ending{ "Int", SIGINT }),
	::testing::Values(OnPty::keyread, OnPty::pauseread)),
	byname<EndingAndWait>);

// The kill %1 of dash, busybox sh and fish, a signal alone: the job stays
// stopped, and ends by the signal once it is continued, by fg or by bg,
// as cat or sleep would, with the shell's terminal left as it was.
struct Continued {
	const char *name;
	void (*how)(Child &);
};

using EndingAndContinued = std::tuple<Ending, OnPty::Wait, Continued>;

class KilledAloneWhileStopped : public AsJob, public ::testing::WithParamInterface<EndingAndContinued> {};

TEST_P(KilledAloneWhileStopped, EndsByThatSignalOnceContinued)
{
	auto [e, where, continued] = GetParam();
	reach(where);
	ctrlz();
	killjobalone(c, e.signal);
	EXPECT_TRUE(waitstopped(c, 0)) << "the signal alone did not leave it stopped";
	continued.how(c);
	EXPECT_TRUE(endedby(jobevent(c), e.signal));
	expectrestored();
}

INSTANTIATE_TEST_SUITE_P(Stop, KilledAloneWhileStopped, ::testing::Combine(
	::testing::Values(Ending{ "Term", SIGTERM }, Ending{ "Hup", SIGHUP }),
	::testing::Values(OnPty::keyread, OnPty::pauseread),
	::testing::Values(Continued{ "ThenFg", fg }, Continued{ "ThenBg", bg })),
	byname<EndingAndContinued>);

// Stopped by Ctrl-Z, then ended from elsewhere (kill -TERM and kill -CONT
// from another terminal) while a later job of the same shell, whose group
// id is above the program's, holds the terminal: it ends by SIGTERM and
// leaves that job's terminal alone.
class KilledWhileAnotherJobRuns : public AsJob, public ::testing::WithParamInterface<OnPty::Wait> {};

TEST_P(KilledWhileAnotherJobRuns, LeavesThatJobsTerminalAlone)
{
	reach(GetParam());
	ctrlz();
	otherjob(c);
	ASSERT_TRUE(until(c, [&] { return tcgetpgrp(c.out) > c.job; }, tothebound, "the other job in the foreground"));
	kill(c.job, SIGTERM);
	kill(c.job, SIGCONT);
	EXPECT_TRUE(endedby(jobevent(c), SIGTERM));
	expectrestored();
}

INSTANTIATE_TEST_SUITE_P(Stop, KilledWhileAnotherJobRuns, ::testing::Values(OnPty::keyread, OnPty::pauseread),
	byname<OnPty::Wait>);

// A container's shell is PID 1 of its namespace, and its process group is
// 1: stopped by Ctrl-Z, then kill %1, the program ends by SIGTERM and
// leaves the shell's terminal alone, group 1 being the shell's like any
// other.
struct UnderPidOne : AsJob {
	void SetUp() override
	{
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root, for a PID namespace";
		how.pidone = true;
		AsJob::SetUp();
	}
};

TEST_F(UnderPidOne, KilledWhileStoppedLeavesTheShellsTerminalAlone)
{
	reach(keyread);
	ctrlz();
	killjob(c, SIGTERM);
	EXPECT_TRUE(endedby(jobevent(c), SIGTERM));
	expectrestored();
}

// A job stopped by kill -STOP at a key read, with no handler to give the
// terminal back: the shell takes its terminal and sets it as its line
// editor wants it, then kill %1. The job ends by SIGTERM out of the
// foreground, without touching the shell's terminal: not stopped by
// SIGTTOU for trying, nor, with SIGTTOU ignored, changing it. Sent to the
// background with bg first, it stops at its read (SIGTTIN), SIGCONT
// ignored or not, and is killed there.
struct StoppedBySigstop {
	const char *name;
	int ignored;
	bool bgfirst = false;
};

class KilledInTheBackground : public AsJob, public ::testing::WithParamInterface<StoppedBySigstop> {
	void start() override
	{
		how.ignored = GetParam().ignored;
		AsJob::start();
	}
};

TEST_P(KilledInTheBackground, LeavesTheShellsTerminalAlone)
{
	reach(keyread);
	kill(c.job, SIGSTOP);
	expectstopped(SIGSTOP);
	struct termios shell = before;
	shell.c_lflag &= ~(ICANON | ECHO);	// as a line editor reads
	shell.c_cc[VMIN] = 1;
	shell.c_cc[VTIME] = 0;
	ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &shell), 0);
	before = shell;
	if (GetParam().bgfirst) {
		ASSERT_NO_FATAL_FAILURE(bgstops());
	}
	killjob(c, SIGTERM);
	EXPECT_TRUE(endedby(jobevent(c), SIGTERM));
	expectrestored();
}

INSTANTIATE_TEST_SUITE_P(Stop, KilledInTheBackground, ::testing::Values(
	StoppedBySigstop{ "Sigttou", 0 },
	StoppedBySigstop{ "SigttouIgnored", SIGTTOU },
	StoppedBySigstop{ "SigcontIgnoredThenBg", SIGCONT, true }),
	byname<StoppedBySigstop>);

// The user sets the terminal for single keys himself while the program is
// stopped at a year prompt, after an earlier key read: the program finds
// it so at its next key read, and leaves it so.
TEST_F(AsJob, KeepsAKeyModeTheUserSetWhileItWasStopped)
{
	reach(secondprompt);
	ctrlz();
	struct termios keys = before;
	keys.c_lflag &= ~(ICANON | ECHO | IEXTEN);	// stty -icanon -echo -iexten min 1 time 0
	keys.c_cc[VMIN] = 1;
	keys.c_cc[VTIME] = 0;
	ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &keys), 0);
	before = keys;
	fg(c);
	ASSERT_TRUE(waiting(c));
	std::size_t from = c.output.size();
	send(c, "2000\r");
	ASSERT_TRUE(readuntil(c, onlcr(continua), from)) << c.output;
	ASSERT_TRUE(waiting(c));
	send(c, "n");
	ASSERT_TRUE(readuntil(c, onlcr(pausa), from)) << c.output;
	ASSERT_TRUE(waiting(c));
	send(c, "x");
	expectexit0();
}

// The user changes the terminal while the program is stopped by kill
// -STOP, with no shell above it, and continues it with kill -CONT. What
// the user set is the user's: a key mode of the user's own is no key mode
// of the program's, and SIGCONT is no Ctrl-Z, which would first give back
// what the program found before. The terminal is left as the user set it.
struct UserChange {
	const char *name;
	OnPty::Wait where;
	tcflag_t lflagoff;	// local modes the user turns off
	cc_t vmin, vtime;
};

class ChangedWhileStopped : public OnPty, public ::testing::WithParamInterface<UserChange> {};

TEST_P(ChangedWhileStopped, IsKeptToTheEnd)
{
	const UserChange &u = GetParam();
	reach(u.where);
	kill(c.pid, SIGSTOP);
	ASSERT_TRUE(waitstopped(c));
	struct termios user = before;
	user.c_lflag &= ~u.lflagoff;
	user.c_cc[VMIN] = u.vmin;
	user.c_cc[VTIME] = u.vtime;
	ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &user), 0);
	before = user;
	kill(c.pid, SIGCONT);
	ASSERT_TRUE(waitforkeyread(c));
	if (u.where == keyread) {
		presskey("n");
		ASSERT_TRUE(readuntil(c, onlcr(pausa))) << c.output;
	}
	expectpausewaits("the pause, continued with the user's settings");
	presskey("x");
	expectexit0();
}

INSTANTIATE_TEST_SUITE_P(Stop, ChangedWhileStopped, ::testing::Values(
	// stty -icanon -echo -iexten min 1 time 5, and min 5 time 0
	UserChange{ "AKeyModeWithATimeAtThePause", OnPty::pauseread, ICANON | ECHO | IEXTEN, 1, 5 },
	UserChange{ "AKeyModeWaitingForFiveAtThePause", OnPty::pauseread, ICANON | ECHO | IEXTEN, 5, 0 },
	// and min 0 time 0, where a read returns at once: no key read's mode
	UserChange{ "AKeyModeThatWaitsForNothingAtThePause", OnPty::pauseread, ICANON | ECHO | IEXTEN, 0, 0 },
	// stty -echo, in line mode
	UserChange{ "EchoOffAtTheKeyRead", OnPty::keyread, ECHO, 1, 0 }),
	byname<UserChange>);

// Only the handled signals get back what they had after a key: a job
// started with SIGTTIN ignored still has it ignored at its second year
// prompt, so that, sent to the background, its read gives EIO, the input
// has ended, and the dialogue ends with status 0, as before any key.
struct SigttinIgnored : AsJob {
	void start() override
	{
		how.ignored = SIGTTIN;
		AsJob::start();
	}
};

TEST_F(SigttinIgnored, AfterAKeyABackgroundReadEndsTheInput)
{
	reach(secondprompt);
	ctrlz();
	bg(c);
	int st = jobevent(c);
	EXPECT_TRUE(exitedwith(st, 0)) << "stopped by its read, or ended otherwise";
}

// A key cut short on a byte that keeps it going ends where its bytes stop,
// 100 ms after its first, and the program goes on without using the
// processor: at the pause, asleep, and not woken again for that key.
TEST_F(OnPty, AKeyCutShortEndsWhereItsBytesStop)
{
	reach(keyread);
	send(c, "\033[1");
	ASSERT_TRUE(readuntil(c, onlcr(pausa))) << c.output;
	EXPECT_TRUE(sleepsthrough(c, 250)) << "the pause does not wait, or spins";
	presskey("x");
	expectexit0();
}

// A terminal with odd settings for a non-canonical read, stty min 5 time
// 3, which matter only when the terminal is not in line mode: the key read
// sets them for itself and gives them back whole, a SIGCONT in its wait
// included, and the next year prompt is in line mode, echoing.
struct OddSettings : OnPty {
	void start() override
	{
		OnPty::start();
		struct termios t;
		ASSERT_EQ(tcgetattr(c.slave, &t), 0);
		t.c_cc[VMIN] = 5;
		t.c_cc[VTIME] = 3;
		ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &t), 0);
	}
};

TEST_F(OddSettings, AreGivenBackWholeAfterASigcontAtTheKeyRead)
{
	reach(keyread);
	kill(c.pid, SIGCONT);
	std::size_t from = c.output.size();
	carryon(keyread, from);
	typeline("2000");
	EXPECT_EQ(c.output.substr(from), turnoterminale() + onlcr("2000\n" + bisestile + continua));
}

// The moments when the key read changes the terminal, made long: under
// strace, every ioctl the program makes is held 50 ms at its return. A
// signal that comes while the terminal has just been changed waits until
// the key read has done with it, and then gets its usual result.
struct SlowTerminal : OnPty {
	int held_us = 50000;	// how long each ioctl is held

	void start() override
	{
		// With -DDD the tracer goes to a session of its own, and the
		// program keeps the pid, the session and the terminal.
		how.program = traced({ "-DDD", "-o", "/dev/null", "-e", "trace=ioctl", "-e", "signal=none",
		                       "-e", "inject=ioctl:delay_exit=" + std::to_string(held_us) });
		OnPty::start();
	}

	void SetUp() override
	{
		if (!canstrace())
			GTEST_SKIP() << "needs strace";
		OnPty::SetUp();
	}

	// Waits until the terminal is back in line mode.
	bool waitforlinemode()
	{
		auto linemode = [&] {
			struct termios t;
			return tcgetattr(c.slave, &t) == 0 && (t.c_lflag & ICANON);
		};
		return until(c, linemode, tothebound, "the terminal in line mode");
	}
};

// With no shell above it, Ctrl-Z's handler gives the terminal back, finds
// that no stop can happen, and sets it for the key again. A SIGTERM that
// comes while it does, just after the terminal was set, waits for the
// handler to end, and then gives the terminal back.
TEST_F(SlowTerminal, ASignalDuringTheCtrlZHandlerWaitsForIt)
{
	reach(keyread);
	send(c, "\x1a");
	ASSERT_TRUE(waitforlinemode()) << "Ctrl-Z's handler did not give the terminal back";
	ASSERT_TRUE(waitforkeyread(c)) << "nor set it for the key again";
	kill(c.pid, SIGTERM);	// while that last change is held
	ASSERT_TRUE(finish(c));
	EXPECT_TRUE(endedby(c.status, SIGTERM));
	expectrestored();
}

TEST_F(SlowTerminal, ASigcontAsTheKeyReadGivesTheTerminalBack)
{
	reach(keyread);
	std::size_t from = c.output.size();
	send(c, "s");
	ASSERT_TRUE(waitforlinemode());
	kill(c.pid, SIGCONT);
	ASSERT_TRUE(readuntil(c, turnoterminale(), from)) << c.output;
	expectrestored();
	typeline("2000");
	EXPECT_EQ(c.output.substr(from), turnoterminale() + onlcr("2000\n" + bisestile + continua));
}

// The pause discards what was typed before it, then sets the terminal for
// its key: a key pressed as soon as the terminal is set counts, however
// long the setting takes to return. (Discarded after the setting, a key
// pressed while it returned would be lost, and the pause would wait on.)
TEST_F(SlowTerminal, AKeyPressedAsSoonAsThePauseSetsTheTerminalCounts)
{
	reach(pauseread);
	send(c, "x");
	expectexit0();
}

// A handler that outlasts the 100 ms a key's bytes may take: each ioctl
// held 150 ms, a SIGCONT while a lone Escape waits for what may follow it.
// The handler sets the terminal again, and returns once the 100 ms have
// passed: the wait that begins then is a wait of none, and the Escape is
// the key.
struct VerySlowTerminal : SlowTerminal {
	VerySlowTerminal() { held_us = 150000; }
};

TEST_F(VerySlowTerminal, ALoneEscapeIsTheKeyOnceAHandlerOutlastsItsWait)
{
	reach(keyread);
	long reads = readcalls(c);
	send(c, "\033");
	ASSERT_TRUE(waiting(c, reads)) << "the Escape was not read";
	kill(c.pid, SIGCONT);
	ASSERT_TRUE(readuntil(c, onlcr(pausa))) << "the Escape was not taken as the key: " << c.output;
}

class SlowTerminalEnded : public SlowTerminal, public ::testing::WithParamInterface<Ending> {};

TEST_P(SlowTerminalEnded, AsTheKeyReadSetsTheTerminal)
{
	typeline("1978");
	ASSERT_TRUE(waitforkeyread(c));
	kill(c.pid, GetParam().signal);
	ASSERT_TRUE(finish(c));
	EXPECT_TRUE(endedby(c.status, GetParam().signal));
	expectrestored();
}

INSTANTIATE_TEST_SUITE_P(Signals, SlowTerminalEnded, ::testing::Values(
	Ending{ "Term", SIGTERM }, Ending{ "Rtmin", SIGRTMIN }),
	byname<Ending>);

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
	EXPECT_TRUE(endedby(c.status, e.signal));
	expectrestored();
}

// Every signal whose default action ends a process on Linux, but SIGKILL.
// Not every architecture has them all: MIPS has SIGEMT and no SIGSTKFLT.
const Ending endings[] = {
	{ "CtrlC", SIGINT, "\x03" },
	{ "CtrlBackslash", SIGQUIT, "\x1c" },
	{ "Hup", SIGHUP }, { "Int", SIGINT }, { "Quit", SIGQUIT }, { "Ill", SIGILL },
	{ "Trap", SIGTRAP }, { "Abrt", SIGABRT }, { "Bus", SIGBUS }, { "Fpe", SIGFPE },
	{ "Usr1", SIGUSR1 }, { "Segv", SIGSEGV }, { "Usr2", SIGUSR2 }, { "Pipe", SIGPIPE },
	{ "Alrm", SIGALRM }, { "Term", SIGTERM }, { "Xcpu", SIGXCPU },
	{ "Xfsz", SIGXFSZ }, { "Vtalrm", SIGVTALRM }, { "Prof", SIGPROF }, { "Io", SIGIO },
	{ "Sys", SIGSYS },
#ifdef SIGSTKFLT
	{ "Stkflt", SIGSTKFLT },
#endif
#ifdef SIGPWR
	{ "Pwr", SIGPWR },
#endif
#ifdef SIGEMT
	{ "Emt", SIGEMT },
#endif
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
	std::size_t from = c.output.size();
	kill(c.pid, h.signal);
	expectwaits(from, "after the signal");
	switch (after) {
	case severalbytes:
	case loneescape:
		presskey(after == severalbytes ? "\033[1;5C" : "\033");
		ASSERT_TRUE(readuntil(c, onlcr(pulisciterminale + chiusura + pausa), from)) << c.output;
		EXPECT_TRUE(waitforkeyread(c));
		expectpausewaits("part of the key ended the pause");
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
// rest as long as it would have without it. The test's own steps between
// the Escape and the rest must take well under the 100 ms a key may take:
// on a machine too busy for that, the try does not count, and the test
// tries again with a fresh program.
TEST_F(OnPty, ASignalInTheMiddleOfAKeyDoesNotCutIt)
{
	using std::chrono::steady_clock;
	for (int tries = 0; tries < 5; tries++) {
		if (tries > 0) {
			ASSERT_NO_FATAL_FAILURE(restart());
		}
		reach(pauseread);
		long reads = readcalls(c);
		auto sent = steady_clock::now();
		send(c, "\033");
		bool read = waiting(c, reads, 50);
		kill(c.pid, SIGCONT);	// while it waits for the rest of the key
		bool taken = read && waiting(c, -1, 50);
		if (steady_clock::now() - sent > std::chrono::milliseconds(50))
			continue;	// too late: the key may have ended before its rest
		ASSERT_TRUE(read) << "the Escape was not read";
		ASSERT_TRUE(taken) << "the signal ended the wait for the rest of the key";
		send(c, "[A");
		expectexit0();
		EXPECT_EQ(testing::PrintToString(unreadinput(c)), testing::PrintToString(std::string()))
			<< "the key was cut in two";
		return;
	}
	GTEST_SKIP() << "the machine was too busy for the test's steps to come within 50 ms";
}

// The terminal goes away while the program waits: the shell that leads
// its session goes, and the terminal is no longer anyone's controlling
// terminal; or its window is closed, and the terminal hangs up. SIGHUP
// ends the program, with the terminal given back where there is still a
// terminal. With SIGHUP ignored, as nohup leaves it, a terminal whose
// leader went is still set for each key, and the program goes on; on a
// terminal that hung up it goes on to its end, where what it writes
// reaches no one: status 1.
enum Going { leadergoes, windowcloses };

struct TerminalGoing {
	const char *name;
	Going going;
	OnPty::Wait where;
	bool nohup;
};

class TerminalGoes : public AsJob, public ::testing::WithParamInterface<TerminalGoing> {
	void start() override
	{
		how.ignored = GetParam().nohup ? SIGHUP : 0;
		if (GetParam().going == windowcloses) {
			OnPty::start();
			return;
		}
		AsJob::start();
	}
};

TEST_P(TerminalGoes, WhileTheProgramWaits)
{
	const TerminalGoing &g = GetParam();
	reach(g.where);
	if (g.going == windowcloses) {
		// The window closes while the program is held, and the kernel's
		// SIGHUP and SIGCONT to the session's leader come once the terminal
		// has hung up. Unheld, the program is woken as the window closes,
		// before the hang-up is whole, and can run on to its end with every
		// write taken, as on a terminal still there.
		kill(c.pid, SIGSTOP);
		ASSERT_TRUE(waitstopped(c));
		hangup(c);
	} else {
		shellgoes(c);
	}
	std::size_t from = c.output.size();
	if (g.going == leadergoes && g.nohup) {
		carryon(g.where, from);
		return;
	}
	ASSERT_TRUE(finish(c)) << "still running";
	EXPECT_TRUE(g.nohup ? exitedwith(c.status, 1) : endedby(c.status, SIGHUP));
	if (g.going == leadergoes) {
		expectrestored();
	}
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalGoes, ::testing::Values(
	TerminalGoing{ "LeaderGoesAtTheKeyRead", leadergoes, OnPty::keyread, false },
	TerminalGoing{ "LeaderGoesAtThePause", leadergoes, OnPty::pauseread, false },
	TerminalGoing{ "LeaderGoesNohupAtTheKeyRead", leadergoes, OnPty::keyread, true },
	TerminalGoing{ "LeaderGoesNohupAtThePause", leadergoes, OnPty::pauseread, true },
	TerminalGoing{ "WindowClosesAtTheYearPrompt", windowcloses, OnPty::yearprompt, false },
	TerminalGoing{ "WindowClosesAtTheKeyRead", windowcloses, OnPty::keyread, false },
	TerminalGoing{ "WindowClosesAtThePause", windowcloses, OnPty::pauseread, false },
	TerminalGoing{ "WindowClosesNohupAtTheYearPrompt", windowcloses, OnPty::yearprompt, true },
	TerminalGoing{ "WindowClosesNohupAtTheKeyRead", windowcloses, OnPty::keyread, true },
	TerminalGoing{ "WindowClosesNohupAtThePause", windowcloses, OnPty::pauseread, true }),
	byname<TerminalGoing>);

} // namespace
