// The dialogue in a real pseudo-terminal: keys without Enter and without
// echo, taken in the order they come, and a terminal given back as it was
// found.
#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>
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
	ASSERT_TRUE(readuntil(c, turnoterminale(), from));
	typeline("19a8", prompt);
	typeline("2000");
	presskey("n");
	ASSERT_TRUE(readuntil(c, pausa));
	presskey("x");
	expectexit0();

	// Typed lines are echoed by the terminal; the keys are not.
	EXPECT_EQ(c.output, turnoterminale() + onlcr("1978\n" + nonbisestile + continua) +
	                    turnoterminale() + onlcr("19a8\n" + cifre + prompt + "2000\n" + bisestile + continua) +
	                    onlcr(pulisciterminale + chiusura + pausa + "\n"));
}

// Keys that send several bytes are one key press: none of their bytes may
// be left for the pause to take as its key, nor for the shell after it.
struct Key {
	const char *name;
	std::string bytes;
};

void PrintTo(const Key &k, std::ostream *os)
{
	*os << k.name;
}

class SeveralBytes : public OnPty, public ::testing::WithParamInterface<Key> {};

TEST_P(SeveralBytes, CountsAsOneKey)
{
	typeline("1978");
	presskey(GetParam().bytes);
	ASSERT_TRUE(readuntil(c, pausa)) << c.output;
	ASSERT_TRUE(waitforkeyread(c));
	EXPECT_TRUE(stillrunning(c, 300)) << "the pause took the rest of the key";
	presskey(GetParam().bytes);	// the same key ends the pause
	expectexit0();
	EXPECT_EQ(pendinginput(c), 0) << "part of the key is left for the shell to read";
}

INSTANTIATE_TEST_SUITE_P(Keys, SeveralBytes, ::testing::Values(
	Key{ "Up", "\033[A" },			// CSI
	Key{ "F1", "\033OP" },			// SS3
	Key{ "F5", "\033[15~" },			// CSI with a parameter
	Key{ "CtrlRight", "\033[1;5C" },		// CSI with parameters
	Key{ "LinuxConsoleF1", "\033[[A" },
	Key{ "AltS", "\033s" },
	Key{ "AltEGrave", "\033\xc3\xa8" },
	Key{ "AltUp", "\033\033[A" },		// on some terminals
	Key{ "EGrave", "\xc3\xa8" },		// UTF-8, two bytes
	Key{ "Euro", "\xe2\x82\xac" },		// three
	Key{ "Emoji", "\xf0\x9f\x98\x80" },	// four
	Key{ "Escape", "\033" }),			// alone
	byname<Key>);

TEST_F(OnPty, AfterCtrlDAtTheYearPromptThePauseWaitsForAFreshKey)
{
	send(c, "\x04");
	ASSERT_TRUE(readuntil(c, onlcr(pulisciterminale + chiusura + pausa))) << c.output;
	ASSERT_TRUE(waitforkeyread(c));
	EXPECT_TRUE(stillrunning(c, 300)) << "the pause did not wait";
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
	EXPECT_TRUE(stillrunning(c, 300)) << "typeahead ended the pause";
	presskey("k");
	expectexit0();
}

// A key, and at once in the same write another byte, at the pause: the
// key is taken whole, and what follows it is left in the terminal for
// whoever reads it next, in its order.
struct KeyThenMore {
	const char *name;
	std::string key;
	std::string more = "x";
};

void PrintTo(const KeyThenMore &k, std::ostream *os)
{
	*os << k.name;
}

class FollowedAtOnce : public OnPty, public ::testing::WithParamInterface<KeyThenMore> {};

TEST_P(FollowedAtOnce, TheKeyEndsWhereItsBytesEnd)
{
	const KeyThenMore &k = GetParam();
	typeline("1978");
	presskey("n");
	ASSERT_TRUE(readuntil(c, pausa)) << c.output;
	presskey(k.key + k.more);
	expectexit0();
	EXPECT_EQ(testing::PrintToString(unreadinput(c)), testing::PrintToString(k.more));
}

INSTANTIATE_TEST_SUITE_P(Keys, FollowedAtOnce, ::testing::Values(
	KeyThenMore{ "CsiWithParameterBytes", "\033[?5~" },
	KeyThenMore{ "CsiWithAnIntermediateByte", "\033[ @" },
	KeyThenMore{ "CsiWithTheLowestFinal", "\033[@" },
	KeyThenMore{ "CsiWithTheHighestFinal", "\033[1~" },
	KeyThenMore{ "LinuxConsoleF1", "\033[[A" },
	KeyThenMore{ "Ss3", "\033OP" },
	KeyThenMore{ "AltS", "\033s" },
	KeyThenMore{ "Utf8LeadC2", "\xc2\x80" },
	KeyThenMore{ "Utf8LeadDf", "\xdf\xbf" },
	KeyThenMore{ "Utf8LeadE0", "\xe0\xa0\x80" },
	KeyThenMore{ "Utf8LeadEf", "\xef\xbf\xbf" },
	KeyThenMore{ "Utf8LeadF0", "\xf0\x90\x80\x80" },
	KeyThenMore{ "Utf8LeadF4", "\xf4\x8f\xbf\xbf" },
	KeyThenMore{ "Utf8TwoBytesThenAStrayContinuation", "\xc3\xa8", "\xa8" },
	KeyThenMore{ "Utf8FourBytesThenAStrayContinuation", "\xf0\x9f\x98\x80", "\x80" },
	KeyThenMore{ "NotALeadC1", "\xc1" },
	KeyThenMore{ "NotALeadF5", "\xf5" },
	KeyThenMore{ "ALeadThenNoContinuation", "\xc3" },
	KeyThenMore{ "ALeadThenAnotherLead", "\xc3", "\xc3\xa8" },
	KeyThenMore{ "ATruncatedSequence", "\xe2\x82" },
	KeyThenMore{ "ATruncatedSequenceThenSeveralKeys", "\xf0\x9f\x98", "xyz\033[A" },
	KeyThenMore{ "ACsiCutShort", "\033[1;", "\x01" }),
	byname<KeyThenMore>);

TEST_F(OnPty, EnterAloneIsYearZero)
{
	typeline("", bisestile + continua);
	EXPECT_EQ(c.output, turnoterminale() + onlcr("\n" + bisestile + continua));
}

// Pasted at the year prompt, the bytes mean what they mean in a script:
// two turns, and the n of the second ends the dialogue.
TEST_F(OnPty, APasteIsTakenInOrder)
{
	send(c, "1978\rs2000\rn");
	ASSERT_TRUE(readuntil(c, onlcr(pausa))) << c.output;
	ASSERT_TRUE(waitforkeyread(c));
	EXPECT_TRUE(stillrunning(c, 300)) << "the pause did not wait";
	presskey("x");
	expectexit0();
	// The terminal echoes the whole paste as it arrives, in line mode.
	EXPECT_EQ(c.output, turnoterminale() + onlcr("1978\ns2000\nn") + onlcr(nonbisestile + continua) +
	                    turnoterminale() + onlcr(bisestile + continua) +
	                    onlcr(pulisciterminale + chiusura + pausa + "\n"));
}

TEST_F(OnPty, TheContinueKeyTypedAheadStartsTheNextTurn)
{
	send(c, "1978\rs");
	ASSERT_TRUE(readuntil(c, onlcr(continua) + turnoterminale())) << c.output;
	EXPECT_TRUE(stillrunning(c, 200));
	typeline("2000");
	EXPECT_EQ(c.output, turnoterminale() + onlcr("1978\ns") + onlcr(nonbisestile + continua) +
	                    turnoterminale() + onlcr("2000\n" + bisestile + continua));
}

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
	EXPECT_TRUE(stillrunning(c, 300)) << "it did not wait for a year";
	typeline("1978");
	EXPECT_TRUE(waitforkeyread(c));
	kill(c.pid, SIGCONT);	// its wait is interrupted, and goes on
	EXPECT_TRUE(stillrunning(c, 300)) << "it did not wait for the key";
	presskey("s");
	ASSERT_TRUE(readuntil(c, turnoterminale(), c.output.size())) << c.output;
	typeline("2000");
	presskey("n");
	ASSERT_TRUE(readuntil(c, pausa)) << c.output;
	EXPECT_TRUE(stillrunning(c, 300)) << "the pause did not wait";
	presskey("x");
	expectexit0();
	EXPECT_EQ(c.output, turnoterminale() + onlcr("1978\n" + nonbisestile + continua) +
	                    turnoterminale() + onlcr("2000\n" + bisestile + continua) +
	                    onlcr(pulisciterminale + chiusura + pausa + "\n"));
}

// A reader that comes late to a non-blocking terminal: the program's
// writes are cut short by the full terminal, and each goes on from where
// it stopped, so that every byte arrives once, in order.
TEST_F(NonBlocking, ALateReaderGetsEveryByte)
{
	struct termios noecho = before;
	noecho.c_lflag &= ~ECHO;	// only the program's own output, then
	ASSERT_EQ(tcsetattr(c.slave, TCSANOW, &noecho), 0);
	before = noecho;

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
	for (int b = 0; b < 12; b++) {
		send(c, batch);
		expected += turns;
		int waited = 0;
		for (; pendinginput(c) != 0 && waited < 300; waited += 10)
			usleep(10000);
		if (waited == 300) {
			full++;
			while (pendinginput(c) != 0)
				readfor(c, 10);
		}
	}
	send(c, "2000\nn");
	expected += onlcr(bisestile + continua + pulisciterminale + chiusura + pausa);
	ASSERT_TRUE(readuntil(c, onlcr(pausa), expected.size() - onlcr(pausa).size(), 20000)) << c.output.size();
	EXPECT_GT(full, 0) << "the output never filled the terminal";
	EXPECT_TRUE(c.output == expected) << "the output differs from the one expected";
	presskey("x");
	expectexit0();
}
