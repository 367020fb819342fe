// A test fixture: the program on a fresh pseudo-terminal, and what a user
// does and sees there.
#ifndef ONPTY_H
#define ONPTY_H

#include <string>

#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "child.h"
#include "messages.h"
#include "names.h"

// A program on a fresh pty, with the pty's settings as they were before.
struct OnPty : ::testing::Test {
	Child c;
	Start how;	// what it inherits; a test sets it before SetUp
	struct termios before = {};

	// How the program is started on its pty: as the session's leader,
	// with no shell above it.
	virtual void start()
	{
		startpty(c, how);
	}

	void SetUp() override
	{
		start();
		ASSERT_EQ(tcgetattr(c.slave, &before), 0);
		// The first turn's start, whatever its clear.
		ASSERT_TRUE(readuntil(c, msg::onlcr(msg::titolo + msg::prompt))) << c.output;
	}

	// Ends the program and starts it afresh, for a test that tries again.
	void restart()
	{
		c.end();
		SetUp();
	}

	// Types a line at the year prompt, which the terminal echoes, and
	// waits for what the program writes up to its next question.
	void typeline(const std::string &line, const std::string &until = msg::continua)
	{
		std::size_t from = c.output.size();
		send(c, line + "\r");
		ASSERT_TRUE(readuntil(c, msg::onlcr(until), from)) << c.output;
	}

	// Turns the terminal's echo off, for a test that compares the
	// program's own output alone. Where the echo of bytes typed ahead
	// falls among that output is the kernel's: the program, woken by the
	// first line of a paste, can answer it before the terminal has echoed
	// the rest.
	void echooff()
	{
		struct termios noecho = before;
		noecho.c_lflag &= ~ECHO;
		ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &noecho), 0);
		before = noecho;
	}

	// Presses a key once the program waits for one.
	void presskey(const std::string &key)
	{
		ASSERT_TRUE(waitforkeyread(c)) << "no key read: " << c.output;
		send(c, key);
	}

	void expectrestored()
	{
		struct termios after;
		ASSERT_EQ(tcgetattr(c.slave, &after), 0);
		EXPECT_TRUE(sametermios(before, after)) << "the terminal was not given back:" << termiosdiff(before, after);
	}

	void expectexit0()
	{
		ASSERT_TRUE(finish(c)) << c.output;
		EXPECT_TRUE(exitedwith(c.status, 0));
		expectrestored();
	}

	// Checks that the program waits for input and has written nothing
	// since from. With after, it must have read since readcalls() gave
	// after: it took what came, and waits again.
	void expectwaits(std::size_t from, const std::string &what, long after = -1)
	{
		EXPECT_TRUE(waiting(c, after)) << what << ": it no longer waits";
		EXPECT_EQ(c.output.substr(from), "") << what << ": it wrote meanwhile";
	}

	// Checks that the pause still waits for a key of its own.
	void expectpausewaits(const std::string &what = "the pause")
	{
		std::size_t pause = c.output.rfind(msg::pausa);
		ASSERT_NE(pause, std::string::npos) << "no pause: " << c.output;
		expectwaits(pause + msg::pausa.size(), what);
	}

	// From the key read to the pause: n, the closing screen, and the
	// pause set for its key.
	void topause()
	{
		presskey("n");
		ASSERT_TRUE(readuntil(c, msg::onlcr(msg::pulisciterminale + msg::chiusura + msg::pausa))) << c.output;
		ASSERT_TRUE(waitforkeyread(c));
	}

	// The places where the program waits for the user: the year prompt
	// of the first turn, before any key read, and of the second, after
	// one; the continue prompt's key read; the pause.
	enum Wait { yearprompt, secondprompt, keyread, pauseread };

	// Brings the program to wait at w.
	void reach(Wait w)
	{
		if (w == yearprompt)
			return;
		typeline("1978");
		if (w == secondprompt) {
			std::size_t from = c.output.size();
			presskey("s");
			ASSERT_TRUE(readuntil(c, msg::turnoterminale(), from)) << c.output;
			return;
		}
		if (w == pauseread)
			topause();
		else
			ASSERT_TRUE(waitforkeyread(c));
	}

	// Checks that the program still waits at w and has written nothing
	// since from, then answers there and checks that it goes on as usual.
	void carryon(Wait w, std::size_t from)
	{
		expectwaits(from, "before the answer");
		switch (w) {
		case yearprompt:
		case secondprompt:
			// Typed in line mode: echoed, and taken at Enter.
			typeline("2000");
			EXPECT_EQ(c.output.substr(from), msg::onlcr("2000\n" + msg::bisestile + msg::continua));
			break;
		case keyread:
			presskey("s");
			ASSERT_TRUE(readuntil(c, msg::turnoterminale(), from)) << c.output;
			EXPECT_EQ(c.output.substr(from), msg::turnoterminale()) << "the key was echoed or something written twice";
			expectrestored();	// in line mode again for the year
			break;
		case pauseread:
			presskey("x");
			expectexit0();
			EXPECT_EQ(c.output.substr(from), "\r\n");
			break;
		}
	}
};

inline std::string nameof(OnPty::Wait w)
{
	static const char *const names[] = { "AtTheYearPrompt", "AtTheSecondYearPrompt", "AtTheKeyRead", "AtThePause" };
	return names[w];
}

#endif
