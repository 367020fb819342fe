// The dialogue in a real pseudo-terminal: keys without Enter and without
// echo, and a terminal given back as it was found.
#include <csignal>
#include <string>

#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "child.h"
#include "messages.h"
#include "onpty.h"

using namespace msg;

TEST_F(OnPty, WholeDialogue)
{
	typeline("1978");
	EXPECT_TRUE(waitforkeyread(c));
	EXPECT_TRUE(stillrunning(c, 200)) << "it should wait at the continue prompt";
	std::size_t from = c.output.size();
	presskey("s");
	ASSERT_TRUE(readuntil(c, turno(), from));
	typeline("19a8", prompt);
	typeline("2000");
	presskey("n");
	ASSERT_TRUE(readuntil(c, pausa));
	presskey("x");
	expectexit0();

	// Typed lines are echoed by the terminal; the keys are not.
	EXPECT_EQ(c.output, turno() + onlcr("1978\n" + nonbisestile + continua) +
	                    turno() + onlcr("19a8\n" + cifre + prompt + "2000\n" + bisestile + continua) +
	                    onlcr(pulisciterminale + chiusura + pausa + "\n"));
}

// Keys that send several bytes are one key press: none of their bytes may
// be left for the pause to take as its key, nor for the shell after it.
TEST_F(OnPty, AKeyOfSeveralBytesDoesNotSkipThePause)
{
	typeline("2000");
	presskey("\033[A");	// up arrow
	ASSERT_TRUE(readuntil(c, pausa)) << c.output;
	EXPECT_TRUE(waitforkeyread(c));
	EXPECT_TRUE(stillrunning(c, 300)) << "the pause took part of the arrow key as its key";
	presskey("\033[15~");	// F5 at the pause: one key, and the program ends
	expectexit0();
}

class SeveralBytes : public OnPty, public ::testing::WithParamInterface<std::string> {};

TEST_P(SeveralBytes, CountsAsOneKey)
{
	typeline("1978");
	presskey(GetParam());
	ASSERT_TRUE(readuntil(c, pausa)) << c.output;
	ASSERT_TRUE(waitforkeyread(c));
	EXPECT_TRUE(stillrunning(c, 300)) << "the pause took the rest of the key";
	presskey(GetParam());	// the same key ends the pause
	expectexit0();
	EXPECT_EQ(pendinginput(c), 0) << "part of the key is left for the shell to read";
}

INSTANTIATE_TEST_SUITE_P(Keys, SeveralBytes, ::testing::Values(
	"\033[A",		// arrow, CSI
	"\033OP",		// F1, SS3
	"\033[1;5C",		// Ctrl-Right, CSI with parameters
	"\033[[A",		// F1 on the Linux console
	"\033s",		// Alt-s
	"\033\xc3\xa8",	// Alt with e grave
	"\033\033[A",		// Alt-Up on some terminals
	"\xc3\xa8",		// e grave in UTF-8
	"\xe2\x82\xac",		// euro sign
	"\xf0\x9f\x98\x80",	// an emoji, four bytes
	"\033"));		// Escape alone

TEST_F(OnPty, AfterCtrlDAtTheYearPromptThePauseWaitsForAFreshKey)
{
	send(c, "\x04");
	ASSERT_TRUE(readuntil(c, onlcr(pulisciterminale + chiusura + pausa))) << c.output;
	ASSERT_TRUE(waitforkeyread(c));
	EXPECT_TRUE(stillrunning(c, 300)) << "the pause did not wait";
	presskey("n");
	expectexit0();
	EXPECT_EQ(c.output, turno() + onlcr(pulisciterminale + chiusura + pausa + "\n"));
}

TEST_F(OnPty, KeysTypedBeforeThePauseDoNotCount)
{
	typeline("2000");
	presskey("nxyz");	// the stop key, and three more before the pause
	ASSERT_TRUE(readuntil(c, pausa));
	ASSERT_TRUE(waitforkeyread(c));
	EXPECT_TRUE(stillrunning(c, 300)) << "typeahead ended the pause";
	presskey("k");
	expectexit0();
}

// How a signal reaches the program while it waits for a key.
struct Ending {
	const char *name;
	int signal;
	bool bykey;	// sent as its key on the terminal, else with kill
	bool atpause;	// while the pause waits, else at the continue prompt
};

void PrintTo(const Ending &e, std::ostream *os)
{
	*os << e.name;
}

class EndedBySignal : public OnPty, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndedBySignal, EndsByThatSignalWithTheTerminalGivenBack)
{
	const Ending &e = GetParam();
	typeline("1978");
	if (e.atpause) {
		presskey("n");
		ASSERT_TRUE(readuntil(c, pausa));
	}
	ASSERT_TRUE(waitforkeyread(c));
	if (e.bykey)
		send(c, e.signal == SIGINT ? "\x03" : "\x1c");
	else
		kill(c.pid, e.signal);
	ASSERT_TRUE(finish(c));
	ASSERT_TRUE(WIFSIGNALED(c.status)) << "status " << c.status;
	EXPECT_EQ(WTERMSIG(c.status), e.signal);
	expectrestored();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal, ::testing::Values(
	Ending{ "CtrlC", SIGINT, true, false },
	Ending{ "CtrlCAtPause", SIGINT, true, true },
	Ending{ "CtrlBackslash", SIGQUIT, true, false },
	Ending{ "Term", SIGTERM, false, false },
	Ending{ "TermAtPause", SIGTERM, false, true },
	Ending{ "Hangup", SIGHUP, false, false }),
	[](const ::testing::TestParamInfo<Ending> &i) { return std::string(i.param.name); });
