// The dialogue in a real pseudo-terminal: keys without Enter and without
// echo, taken in the order they come, and a terminal given back as it was
// found.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "child.h"
#include "messages.h"
#include "onpty.h"
#include "traced.h"

using namespace msg;

// The whole dialogue, on a terminal that is the program's controlling
// terminal, or is not: started with setsid, or with its streams on a
// terminal of another session. Nothing can stop it through a terminal
// that is not its own, so the terminal is set for each key all the same.
struct Controlling {
	const char *name;
	Control control;
};

class ControllingTerminal : public OnPty, public ::testing::WithParamInterface<Controlling> {
	void start() override
	{
		how.control = GetParam().control;
		OnPty::start();
	}
};

TEST_P(ControllingTerminal, WholeDialogue)
{
	typeline("1978");
	EXPECT_TRUE(waitforkeyread(c));
	std::size_t from = c.output.size();
	expectwaits(from, "at the continue prompt");
	presskey("s");
	ASSERT_TRUE(readuntil(c, turnoterminale(), from));
	typeline("19a8", prompt);
	typeline("2000");
	topause();
	expectpausewaits();
	presskey("x");
	expectexit0();

	// Typed lines are echoed by the terminal; the keys are not.
	EXPECT_EQ(c.output, turnoterminale() + onlcr("1978\n" + nonbisestile + continua) +
	                    turnoterminale() + onlcr("19a8\n" + cifre + prompt + "2000\n" + bisestile + continua) +
	                    onlcr(pulisciterminale + chiusura + pausa + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Terminal, ControllingTerminal, ::testing::Values(
	Controlling{ "ItsOwn", Control::thepty },
	Controlling{ "NoneAfterSetsid", Control::none },
	Controlling{ "AnotherSessions", Control::another }),
	byname<Controlling>);

// The clear on a terminal, by what TERM says of it: one that says it
// cannot clear (an editor's pty with nothing behind it) gets nothing, not
// even the form feed that a pipe gets, which it would show as ^L; any
// other, or none named, gets the escape sequences.
struct Term {
	const char *name;
	std::string term;	// as Start::environment takes it
	std::string clear;
};

class ClearOn : public OnPty, public ::testing::WithParamInterface<Term> {
	void start() override
	{
		how.environment = { GetParam().term };
		OnPty::start();
	}
};

TEST_P(ClearOn, ATerminalOfThisKind)
{
	std::string expected = onlcr(GetParam().clear + titolo + prompt);
	ASSERT_TRUE(readuntil(c, expected)) << c.output;
	typeline("1978");
	presskey("n");
	ASSERT_TRUE(readuntil(c, onlcr(pausa))) << c.output;
	presskey("x");
	expectexit0();
	EXPECT_EQ(c.output, expected + onlcr("1978\n" + nonbisestile + continua) +
	                    onlcr(GetParam().clear + chiusura + pausa + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Terminal, ClearOn, ::testing::Values(
	Term{ "Dumb", "TERM=dumb", "" },	// nothing at all, as clear(1) writes there
	Term{ "Xterm", "TERM=xterm-256color", pulisciterminale },
	Term{ "Linux", "TERM=linux", pulisciterminale },
	Term{ "Unset", "TERM", pulisciterminale },
	Term{ "Empty", "TERM=", pulisciterminale }),
	byname<Term>);

// Keys that send several bytes are one key press: none of their bytes may
// be left for the pause to take as its key, nor for the shell after it.
struct Key {
	const char *name;
	std::string bytes;
};

class SeveralBytes : public OnPty, public ::testing::WithParamInterface<Key> {};

TEST_P(SeveralBytes, CountsAsOneKey)
{
	typeline("1978");
	presskey(GetParam().bytes);
	ASSERT_TRUE(readuntil(c, pausa)) << c.output;
	ASSERT_TRUE(waitforkeyread(c));
	expectpausewaits("the pause took the rest of the key");
	presskey(GetParam().bytes);	// the same key ends the pause
	expectexit0();
	EXPECT_EQ(pendinginput(c), 0) << "part of the key is left for the shell to read";
}

INSTANTIATE_TEST_SUITE_P(Keys, SeveralBytes, ::testing::Values(
	Key{ "Up", "\033[A" },			// CSI
	Key{ "F1", "\033OP" },			// SS3
	Key{ "CtrlRight", "\033[1;5C" },		// CSI with parameters
	Key{ "AltUp", "\033\033[A" },		// on some terminals
	Key{ "EGrave", "\xc3\xa8" },		// UTF-8, two bytes
	Key{ "Emoji", "\xf0\x9f\x98\x80" },	// four
	Key{ "Escape", "\033" }),			// alone
	byname<Key>);

TEST_F(OnPty, AfterCtrlDAtTheYearPromptThePauseWaitsForAFreshKey)
{
	send(c, "\x04");
	ASSERT_TRUE(readuntil(c, onlcr(pulisciterminale + chiusura + pausa))) << c.output;
	ASSERT_TRUE(waitforkeyread(c));
	expectpausewaits();
	presskey("n");
	expectexit0();
	EXPECT_EQ(c.output, turnoterminale() + onlcr(pulisciterminale + chiusura + pausa + "\n"));
}

TEST_F(OnPty, KeysTypedBeforeThePauseDoNotCount)
{
	typeline("2000");
	presskey("nxyz");	// the stop key, and three more before the pause
	ASSERT_TRUE(readuntil(c, pausa));
	ASSERT_TRUE(waitforkeyread(c));
	expectpausewaits("typeahead ended the pause");
	presskey("k");
	expectexit0();
}

// A key, and at once in the same write more bytes, at the pause: the key
// is taken whole, and what follows it is left in the terminal for whoever
// reads it next, in its order. A key whose end shows only in the byte
// after it takes that byte with it. Where each key ends is the decoder's
// table; these check that the pause reads the terminal as it says.
struct KeyThenMore {
	const char *name;
	std::string key;
	std::string more = "x";
	std::string left = more;	// what stays in the terminal
};

class FollowedAtOnce : public OnPty, public ::testing::WithParamInterface<KeyThenMore> {};

TEST_P(FollowedAtOnce, TheKeyEndsWhereItsBytesEnd)
{
	const KeyThenMore &k = GetParam();
	reach(pauseread);
	send(c, k.key + k.more);
	expectexit0();
	EXPECT_EQ(testing::PrintToString(unreadinput(c, k.left.size())), testing::PrintToString(k.left));
}

INSTANTIATE_TEST_SUITE_P(Keys, FollowedAtOnce, ::testing::Values(
	KeyThenMore{ "CsiWithParameterBytes", "\033[?5~" },
	KeyThenMore{ "LinuxConsoleF1", "\033[[A" },
	KeyThenMore{ "Ss3", "\033OP" },
	KeyThenMore{ "AltS", "\033s" },
	KeyThenMore{ "Utf8FourBytesThenAStrayContinuation", "\xf0\x9f\x98\x80", "\x80" },
	KeyThenMore{ "ALeadThenNoContinuation", "\xc3", "x", "" },
	KeyThenMore{ "ALeadThenAnotherLead", "\xc3", "\xc3\xa8", "\xa8" },
	KeyThenMore{ "ATruncatedSequenceThenSeveralKeys", "\xf0\x9f\x98", "xyz\033[A", "yz\033[A" },
	KeyThenMore{ "ACsiCutShort", "\033[1;", "\x01", "" }),
	byname<KeyThenMore>);

// Ctrl-D after a year hands the line over without its newline; a second
// reads as the end of the input, and the year is judged. A key at the
// continue prompt shows that the terminal has not ended: the next year
// prompt waits for a year.
TEST_F(OnPty, CtrlDTwiceAfterAYearThenS)
{
	long reads = readcalls(c);
	std::size_t typed = c.output.size();
	send(c, "1978\x04");
	ASSERT_TRUE(readuntil(c, "1978", typed)) << c.output;	// the terminal's echo
	expectwaits(c.output.size(), "one Ctrl-D ended the input", reads);
	send(c, "\x04");
	ASSERT_TRUE(readuntil(c, onlcr(continua))) << c.output;
	std::size_t from = c.output.size();
	presskey("s");
	ASSERT_TRUE(readuntil(c, turnoterminale(), from)) << c.output;
	expectwaits(c.output.size(), "the next year prompt");
	typeline("2000");
	EXPECT_EQ(c.output, turnoterminale() + onlcr("1978" + nonbisestile + continua) +
	                    turnoterminale() + onlcr("2000\n" + bisestile + continua));
}

// A paste right after the pause's key, in the same write: everything
// after the key stays in the terminal, in order, whatever its size, for
// the shell to read. A key whose end shows only in the byte after it (the
// Latin-1 e grave, 0xe8, reads as the lead of a three-byte UTF-8
// sequence) takes that one byte with it.
struct Paste {
	const char *name;
	std::string key;
	std::size_t size;
	std::size_t taken;	// bytes of the paste that go with the key
};

class PasteAfterThePause : public OnPty, public ::testing::WithParamInterface<Paste> {};

TEST_P(PasteAfterThePause, StaysInTheTerminalInOrder)
{
	const Paste &p = GetParam();
	std::string paste;
	for (int k = 0; paste.size() < p.size; k++)
		paste += "riga " + std::to_string(k) + "\n";
	paste.resize(p.size);
	reach(pauseread);
	send(c, p.key + paste);
	expectexit0();
	std::string left = paste.substr(p.taken);
	std::string unread = unreadinput(c, left.size());
	ASSERT_EQ(unread.size(), left.size());
	EXPECT_TRUE(unread == left) << "the paste came back out of order";
}

INSTANTIATE_TEST_SUITE_P(Terminal, PasteAfterThePause, ::testing::Values(
	Paste{ "X6000", "x", 6000, 0 },
	Paste{ "X12000", "x", 12000, 0 },
	Paste{ "Latin1EGrave6000", "\xe8", 6000, 1 },
	Paste{ "Latin1EGrave12000", "\xe8", 12000, 1 }),
	byname<Paste>);

// What the line read took from the terminal in one read, past its line,
// was typed before the pause: the pause discards it and waits for a key
// of its own. At the continue prompt, s and what follows it reach the
// program together; once the terminal is back in line mode, the rest is
// handed over in one read.
TEST_F(OnPty, WhatTheLineReadTookPastItsLineDoesNotEndThePause)
{
	reach(keyread);
	std::size_t from = c.output.size();
	send(c, "s2000\rnxyz");
	ASSERT_TRUE(readuntil(c, onlcr(pausa), from)) << c.output;
	expectpausewaits("typeahead ended the pause");
	presskey("k");
	expectexit0();
	// Received while the terminal was set for the key: not echoed.
	EXPECT_EQ(c.output.substr(from), turnoterminale() + onlcr(bisestile + continua) +
	                                 onlcr(pulisciterminale + chiusura + pausa + "\n"));
}

// A lone Escape is a key once 100 ms have passed since it came, however
// many signals interrupt the wait for what might follow it: with a signal
// every 30 ms, a wait that started again at each one would never end.
TEST_F(OnPty, ALoneEscapeCountsInTimeThroughASignalStorm)
{
	reach(keyread);
	std::size_t from = c.output.size();
	send(c, "\033");
	auto storm = [&] {
		kill(c.pid, SIGCONT);
		readfor(c, 30);
		return c.output.find(onlcr(pausa), from) != std::string::npos;
	};
	ASSERT_TRUE(until(c, storm, tothebound, "the Escape taken as a key")) << "the wait started again at each signal";
	presskey("x");
	expectexit0();
}

// A key ends at most 100 ms after its first byte, even while more bytes
// that would go on with it keep coming, as in a fast paste of garbage: it
// takes what had come by then, and the rest is left for the shell.
struct Flood {
	const char *name;
	std::string first;	// the key's start
	std::string more;	// what keeps coming after it, as fast as the terminal takes it
};

class FloodedKey : public OnPty, public ::testing::WithParamInterface<Flood> {};

TEST_P(FloodedKey, EndsInTimeWhileItsBytesKeepComing)
{
	reach(pauseread);
	send(c, GetParam().first);
	std::string more;	// enough to keep the terminal from running dry
	while (more.size() < 4096)
		more += GetParam().more;
	bool ended = false;
	auto flood = [&] {
		if (!stillrunning(c, 0))
			return ended = true;
		if (write(c.in, more.data(), more.size()) < 0 && errno != EAGAIN)
			return true;
		return false;
	};
	until(c, flood, tothebound, "the pause to end while its key's bytes keep coming");
	ASSERT_TRUE(ended) << "the terminal took no more bytes";
	EXPECT_TRUE(exitedwith(c.status, 0));
}

INSTANTIATE_TEST_SUITE_P(Keys, FloodedKey, ::testing::Values(
	Flood{ "CsiParameters", "\033[", "1;" },
	Flood{ "Ss3Parameters", "\033O", "1;" }),
	byname<Flood>);

// A writer that floods the terminal from a thread of its own, with the
// master blocking (this side reads only what poll says is there), so that
// it waits on the full terminal as a terminal's own writer does: first,
// then rest again and again, each after a pause of its own if one is
// given. Once it is told to stop, what it wrote is thrown away until it
// sees that it is done.
class Flooder {
	Child &c;
	int flags;
	std::atomic<bool> done{ false }, gone{ false };
	std::thread writer;

public:
	Flooder(Child &child, std::string first, std::string rest, int pause_ms = 0) : c(child)
	{
		flags = fcntl(c.in, F_GETFL);
		fcntl(c.in, F_SETFL, flags & ~O_NONBLOCK);
		writer = std::thread([this, first, rest, pause_ms] {
			for (const std::string *chunk = &first; !done; chunk = &rest) {
				if (chunk == &rest && pause_ms > 0)
					std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
				if (write(c.in, chunk->data(), chunk->size()) < 0 && errno != EINTR)
					break;
			}
			gone = true;
		});
	}

	~Flooder()
	{
		done = true;
		while (!gone) {
			tcflush(c.slave, TCIFLUSH);
			readfor(c, 1);
		}
		writer.join();
		fcntl(c.in, F_SETFL, flags);
	}
};

// A flood of a key's bytes still coming when the pause begins, as a
// paste of garbage at the continue question that goes on past it: the
// continue key ends 100 ms after its first byte, and the pause, which
// discards what came before it, takes its own key from the flood and
// ends. The flood is written as a terminal writes, 64 KiB at a time,
// waiting while the terminal is full. On Linux, a terminal set for the
// key and flushed in one step (TCSAFLUSH) then may leave the read asleep
// for good, with nothing to read and the writer never let in: a try hung
// now and then, until the test's bound. So the test makes tries for two
// seconds, each with a fresh program. (A busy machine may take seconds
// over a try, the key's bytes read one by one against the writer.)
TEST_F(OnPty, APauseBegunInAFloodEnds)
{
	using std::chrono::milliseconds;
	using std::chrono::steady_clock;
	const std::string first = "\033[" + std::string(65534, ';'), more(65536, ';');
	auto stop = steady_clock::now() + milliseconds(2000);
	int tries = 0;
	for (; tries == 0 || steady_clock::now() < stop; tries++) {
		if (tries > 0)
			restart();
		reach(keyread);
		{
			Flooder flood(c, first, more);
			until(c, [&] { return !stillrunning(c, 0); }, tothebound, "the pause to end in the flood");
		}
		EXPECT_TRUE(exitedwith(c.status, 0));
	}
	RecordProperty("tries", tries);
}

// A key whose bytes never stop coming, written by a writer that waits on
// the full terminal and never lets up: the key still ends once its 100 ms
// are up and what had come by then is read, and the pause with it. So it
// does whether the program reads all along, or is stopped across the
// key's 100 ms and continued. The key is read a byte at a time, so that
// what follows it stays in the terminal; with each of those reads held
// 5 ms (by strace), a writer of a byte every 2 ms keeps ahead of it, and
// the terminal never runs dry at a look: the key takes what had come when
// its time was up, and ends.
struct EndlessFlood {
	const char *name;
	bool stopped;	// across the key's 100 ms
	bool heldreads;
};

class FloodThatNeverLetsUp : public OnPty, public ::testing::WithParamInterface<EndlessFlood> {
protected:
	void start() override
	{
		if (GetParam().heldreads)
			how.program = traced({ "-DDD", "-o", "/dev/null", "-e", "trace=read", "-e", "signal=none", "-e",
			                       "inject=read:delay_exit=5000" });
		OnPty::start();
	}

	void SetUp() override
	{
		if (GetParam().heldreads && !canstrace())
			GTEST_SKIP() << "needs strace";
		OnPty::SetUp();
	}
};

TEST_P(FloodThatNeverLetsUp, EndsTheKey)
{
	reach(pauseread);
	if (GetParam().stopped)
		kill(c.pid, SIGSTOP);
	{
		Flooder flood(c, "\033[", GetParam().heldreads ? ";" : std::string(4096, ';'), GetParam().heldreads ? 2 : 0);
		if (GetParam().stopped) {
			EXPECT_TRUE(waitstopped(c));
			auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
			until(c, [&] { return std::chrono::steady_clock::now() > stop; }, tothebound, "300 ms stopped");
			kill(c.pid, SIGCONT);
		}
		until(c, [&] { return !stillrunning(c, 0); }, tothebound, "the key to end while its bytes keep coming");
	}
	EXPECT_TRUE(exitedwith(c.status, 0));
}

INSTANTIATE_TEST_SUITE_P(Keys, FloodThatNeverLetsUp, ::testing::Values(
	EndlessFlood{ "ReadAllAlong", false, false },
	EndlessFlood{ "StoppedAcrossItsTime", true, false },
	EndlessFlood{ "ThroughReadsHeld5Ms", false, true }),
	byname<EndlessFlood>);

// Local modes beyond the three a key changes, set from elsewhere while a
// key is awaited (stty tostop -echoctl </dev/pts/N), are the user's: they
// are kept when the terminal is given back.
TEST_F(OnPty, OtherLocalModesSetDuringAKeyAreKept)
{
	reach(keyread);
	struct termios t;
	ASSERT_EQ(tcgetattr(c.slave, &t), 0);
	t.c_lflag |= TOSTOP;
	t.c_lflag &= ~ECHOCTL;
	ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &t), 0);
	before.c_lflag |= TOSTOP;
	before.c_lflag &= ~ECHOCTL;
	presskey("n");
	ASSERT_TRUE(readuntil(c, onlcr(pausa))) << c.output;
	presskey("x");
	expectexit0();
}

// Started by a shell that runs it as one command of several, as sh -c
// 'bisestile; echo fine' does, the program does not lead its process group:
// its keys still want no Enter and are not echoed.
struct InAShellsGroup : OnPty {
	void start() override
	{
		how.program = { "/bin/sh", "-c", "\"$0\"; echo fine", BISESTILE_PATH };
		OnPty::start();
	}
};

TEST_F(InAShellsGroup, KeysAreSingleAndUnechoed)
{
	typeline("1978");
	presskey("n");
	ASSERT_TRUE(readuntil(c, onlcr(pausa))) << c.output;
	presskey("x");
	ASSERT_TRUE(readuntil(c, "fine\r\n")) << c.output;
	expectexit0();
	EXPECT_EQ(c.output, turnoterminale() + onlcr("1978\n" + nonbisestile + continua) +
	                    onlcr(pulisciterminale + chiusura + pausa + "\n" + "fine\n"));
}

// The milliseconds of the monotonic clock within its second, which the
// program's clock shares.
static long msinsecond()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_nsec / 1000000;
}

// The key's 100 ms are counted on a clock that neither runs back nor
// jumps: a lone Escape is a key 100 ms after it came wherever it falls in
// a second, through signals that come every 25 ms from a moment before
// those 100 ms are out, each of which makes the program look at its clock
// again. So it is across the turn of a second, where a clock of the
// milliseconds within the second runs back, and early in one, where a
// clock that runs back within each second would wait to the second's end.
// A try counts only when the test's own steps fell in their moments, and
// kept to them; a busy machine may need more than one, each with a fresh
// program, and a test whose tries never counted says so, skipped.
struct Moment {
	const char *name;
	long escape;	// the Escape sent at this millisecond of a second, or within 20 ms after
	long signal;	// the first signal at this millisecond of the next second or this one, or within 25 ms after
};

class EscapeAtAMoment : public OnPty, public ::testing::WithParamInterface<Moment> {};

TEST_P(EscapeAtAMoment, EndsInTime)
{
	using std::chrono::milliseconds;
	using std::chrono::steady_clock;
	const Moment &m = GetParam();
	auto at = [](long from, long to) {
		return [=] { long ms = msinsecond(); return ms >= from && ms < to; };
	};
	int tries = 0;
	for (; tries < 5; tries++) {
		if (tries > 0)
			restart();
		reach(keyread);
		ASSERT_TRUE(waiting(c));
		std::size_t from = c.output.size();
		until(c, at(m.escape, m.escape + 20), tothebound, "the Escape's moment");
		auto sent = steady_clock::now();
		send(c, "\033");
		long before = msinsecond();
		until(c, at(m.signal, m.signal + 25), tothebound, "the first signal's moment");
		long after = msinsecond();
		bool early = steady_clock::now() - sent < milliseconds(100);
		auto taken = [&] { return c.output.find(onlcr(pausa), from) != std::string::npos; };
		auto last = steady_clock::now();
		auto longest = last - last;	// the longest gap between the storm's steps
		auto storm = [&] {
			kill(c.pid, SIGCONT);
			readfor(c, 25);
			longest = std::max(longest, steady_clock::now() - last);
			last = steady_clock::now();
			return taken() || last - sent > milliseconds(700);
		};
		until(c, storm, tothebound, "the Escape taken as a key, or 700 ms since it came");
		auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - sent).count();
		if (before < m.escape || before >= m.escape + 30 || after < m.signal || after >= m.signal + 30 || !early)
			continue;	// not in the moments planned, the first signal within the Escape's 100 ms
		// A program that still waits for the rest of the key sleeps in its
		// poll; one that the machine holds back is kept from running, or
		// runs: that try does not count, nor one whose test was held back.
		if (!taken() && (longest > milliseconds(75) || !asleep(c)))
			continue;
		ASSERT_TRUE(taken()) << "the Escape was no key after " << took << " ms: " << c.output;
		presskey("x");
		expectexit0();
		return;
	}
	GTEST_SKIP() << "no try counted: the machine was too busy for the test's steps to keep to their moments";
}

INSTANTIATE_TEST_SUITE_P(Keys, EscapeAtAMoment, ::testing::Values(
	Moment{ "AcrossTheTurnOfASecond", 930, 5 },
	Moment{ "EarlyInASecond", 100, 150 }),
	byname<Moment>);

// Stopped while it waits for the rest of a key, and continued once the
// key's 100 ms are long past, the program waits no more for it: it ends
// the key at once, and never sleeps on its input again for it. So it is
// whatever the load, and however the wait is built; a wait that starts
// its 100 ms again at each signal, or a clock that stands still, sleeps
// again. What came of the key while it was stopped (ESC [ 1 ; 5, still
// short of its last byte) is the key's: the key takes all of it, and
// nothing is left in the terminal for the shell. A try counts only when
// the stop came within the key's 100 ms; a busy machine, or an emulated
// one, may need more than one, each with a fresh program.
TEST_F(OnPty, AKeyOverdueAfterAStopWaitsNoMore)
{
	using std::chrono::milliseconds;
	using std::chrono::steady_clock;
	for (int tries = 0; tries < 5; tries++) {
		if (tries > 0)
			restart();
		reach(pauseread);
		ASSERT_TRUE(waiting(c));
		long slept = sleeps(c);
		auto sent = steady_clock::now();
		send(c, "\033");
		bool waits = asleepagain(c, slept);
		kill(c.pid, SIGSTOP);
		bool intime = steady_clock::now() - sent < milliseconds(100);
		bool stopped = waitstopped(c);
		if (!intime && (!waits || !stopped))
			continue;	// the key may have ended before the stop
		ASSERT_TRUE(waits) << "it does not wait for the rest of the key";
		ASSERT_TRUE(stopped) << "it ended before it was stopped";
		if (!intime) {
			kill(c.pid, SIGCONT);
			continue;
		}
		send(c, "[1;5");
		until(c, [&] { return steady_clock::now() - sent > milliseconds(300); }, tothebound,
		      "the key's time long past");
		slept = sleeps(c);
		kill(c.pid, SIGCONT);
		bool again = false;
		auto over = [&] {
			if (!stillrunning(c, 0))
				return true;
			again = asleep(c) && sleeps(c) > slept;
			return again;
		};
		ASSERT_TRUE(until(c, over, tothebound, "the key ended, or a wait for more of it"));
		EXPECT_FALSE(again) << "it waits for more of a key whose time is up";
		EXPECT_TRUE(exitedwith(c.status, 0));
		int left = -1;
		ASSERT_EQ(ioctl(c.slave, FIONREAD, &left), 0);
		EXPECT_EQ(left, 0) << "bytes of the key left for the shell";
		return;
	}
	GTEST_SKIP() << "the machine was too busy to stop the program within the key's 100 ms";
}

TEST_F(OnPty, EnterAloneIsYearZero)
{
	typeline("", bisestile + continua);
	EXPECT_EQ(c.output, turnoterminale() + onlcr("\n" + bisestile + continua));
}

// Pasted at the year prompt, the bytes mean what they mean in a script:
// two turns, and the n of the second ends the dialogue.
TEST_F(OnPty, APasteIsTakenInOrder)
{
	echooff();
	send(c, "1978\rs2000\rn");
	ASSERT_TRUE(readuntil(c, onlcr(pausa))) << c.output;
	ASSERT_TRUE(waitforkeyread(c));
	expectpausewaits();
	presskey("x");
	expectexit0();
	EXPECT_EQ(c.output, turnoterminale() + onlcr(nonbisestile + continua) + turnoterminale() +
	                    onlcr(bisestile + continua) + onlcr(pulisciterminale + chiusura + pausa + "\n"));
}

TEST_F(OnPty, TheContinueKeyTypedAheadStartsTheNextTurn)
{
	echooff();
	send(c, "1978\rs");
	ASSERT_TRUE(readuntil(c, onlcr(continua) + turnoterminale())) << c.output;
	expectwaits(c.output.size(), "the next year prompt");
	typeline("2000");
	EXPECT_EQ(c.output, turnoterminale() + onlcr(nonbisestile + continua) + turnoterminale() +
	                    onlcr(bisestile + continua));
}

// A write that a handled signal interrupts, while it waits on a terminal
// whose output nobody reads, is made again: nothing is lost, and the
// dialogue goes on to its end. Each signal the program handles and lives
// through: SIGCONT, and Ctrl-Z's SIGTSTP, with a SIGCONT after it (here,
// with no shell's job control, the program's group is orphaned, and the
// stop does not come).
struct Interruption {
	const char *name;
	int signal;
};

class InterruptedWrite : public OnPty, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedWrite, IsMadeAgain)
{
	echooff();	// only the program's own output, then
	std::string batch, expected = turnoterminale();
	for (int k = 0; k < 600; k++) {
		batch += "1978\ns";
		expected += onlcr(nonbisestile + continua) + turnoterminale();
	}
	send(c, batch);
	// Each time the output is full: a signal while the write waits, which
	// takes what fitted, and a second once it waits again with nothing
	// written; then the late reader comes, until every turn has come and
	// the program waits for the next year. The output tells when: what is
	// typed reaches the terminal a while after it is sent, and can come in
	// pieces, so that the terminal may have nothing to read with more on
	// its way.
	int interrupted = 0, signalled = 0;
	auto allcame = [&] {
		if (waitingtowrite(c, 0)) {
			if (signalled < 2) {
				interrupted += signalled == 0;
				kill(c.pid, GetParam().signal);
				kill(c.pid, SIGCONT);	// for a SIGTSTP that stops it
				signalled++;
				return false;
			}
			signalled = 0;
			readnow(c);
		} else if (asleep(c)) {
			readnow(c);
			return c.output.size() >= expected.size();
		}
		return !stillrunning(c, 0);
	};
	until(c, allcame, tothebound, "the turns, read late", Output::leftalone);
	readnow(c);
	EXPECT_GT(interrupted, 0) << "the output never filled the terminal";
	ASSERT_EQ(c.output.size(), expected.size()) << "the turns did not all come: " << c.errors;
	EXPECT_TRUE(c.output == expected) << "the output differs from the one expected";
	send(c, "2000\nn");
	ASSERT_TRUE(readuntil(c, onlcr(pausa))) << c.output.substr(expected.size());
	presskey("x");
	expectexit0();
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWrite, ::testing::Values(
	Interruption{ "Continue", SIGCONT },
	Interruption{ "Stop", SIGTSTP }),
	byname<Interruption>);

// A terminal that another program left non-blocking: the program still
// waits for each line and key.
struct NonBlocking : OnPty {
	void start() override
	{
		how.nonblocking = true;
		OnPty::start();
	}
};

TEST_F(NonBlocking, TheProgramStillWaitsForTheUser)
{
	expectwaits(c.output.size(), "the year prompt");
	typeline("1978");
	EXPECT_TRUE(waitforkeyread(c));
	kill(c.pid, SIGCONT);	// its wait is interrupted, and goes on
	expectwaits(c.output.size(), "the key read");
	presskey("s");
	ASSERT_TRUE(readuntil(c, turnoterminale(), c.output.size())) << c.output;
	typeline("2000");
	topause();
	expectpausewaits();
	presskey("x");
	expectexit0();
	EXPECT_EQ(c.output, turnoterminale() + onlcr("1978\n" + nonbisestile + continua) +
	                    turnoterminale() + onlcr("2000\n" + bisestile + continua) +
	                    onlcr(pulisciterminale + chiusura + pausa + "\n"));
}

// Waiting on a non-blocking terminal, the program sleeps: at the year
// prompt and at the key read it is not woken, reads nothing and uses no
// processor time until input comes.
class NonBlockingWait : public NonBlocking, public ::testing::WithParamInterface<OnPty::Wait> {};

TEST_P(NonBlockingWait, UsesNoProcessorTime)
{
	reach(GetParam());
	EXPECT_TRUE(sleepsthrough(c, 250)) << "it spins while it waits";
}

INSTANTIATE_TEST_SUITE_P(Terminal, NonBlockingWait, ::testing::Values(OnPty::yearprompt, OnPty::keyread),
	byname<OnPty::Wait>);

// A reader that comes late to a non-blocking terminal: the program's
// writes are cut short by the full terminal, and each goes on from where
// it stopped, so that every byte arrives once, in order.
TEST_F(NonBlocking, ALateReaderGetsEveryByte)
{
	echooff();	// only the program's own output, then

	// Batches of turns, each small enough for the terminal to take in at
	// once, and read by the program while nobody reads its output, until
	// its output is full and it waits.
	std::string batch, turns;
	for (int k = 0; k < 600; k++) {
		batch += "1978\ns";
		turns += onlcr(nonbisestile + continua) + turnoterminale();
	}
	std::string expected = turnoterminale();
	int full = 0;
	for (int b = 0; b < 4; b++) {
		send(c, batch);
		expected += turns;
		// It goes through the batch until its output fills the terminal
		// and it waits to write; then the late reader comes, and takes
		// all there is each time the program waits again.
		bool filled = false;
		auto allcame = [&] {
			if (waitingtowrite(c, 0)) {
				filled = true;
				readnow(c);
			} else if (asleep(c)) {
				readnow(c);
			}
			return c.output.size() >= expected.size();
		};
		until(c, allcame, tothebound, "the batch's turns, read late", Output::leftalone);
		full += filled;
		ASSERT_EQ(c.output.size(), expected.size()) << "the batch's turns did not all come";
	}
	send(c, "2000\nn");
	expected += onlcr(bisestile + continua + pulisciterminale + chiusura + pausa);
	ASSERT_TRUE(readuntil(c, onlcr(pausa), expected.size() - onlcr(pausa).size())) << c.output.size();
	EXPECT_GT(full, 0) << "the output never filled the terminal";
	EXPECT_TRUE(c.output == expected) << "the output differs from the one expected";
	presskey("x");
	expectexit0();
}
