// The whole dialogue, scripted through pipes and compared byte for byte.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"
#include "messages.h"
#include "traced.h"

using namespace msg;

// Runs one whole session and checks all that it leaves: the exact bytes of standard output, an
// empty standard error and exit code 0. The checks are EXPECT, so a session that fails does not
// keep the caller's loop from the next one.
static void expectsession(const std::string &input, const std::string &expected)
{
	RunResult r = runpiped(input);
	EXPECT_EQ(r.out, expected);
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(exitedwith(r.status, 0));
}

TEST(Dialogue, ScriptedSessions)
{
	const std::string z30(30, '0');
	struct { const char *name; std::string input; std::string expected; } casi[] = {
		{ "two years, s for the second", "1978\ns2000\nn",
		  turno(prompt + nonbisestile + continua) + turno(prompt + bisestile + continua) + fine },
		{ "S goes on too; Enter alone is year 0", "1900\nS0000\nS\nN",
		  turno(prompt + nonbisestile + continua) + turno(prompt + bisestile + continua) +
		  turno(prompt + bisestile + continua) + fine },
		{ "complaints, each followed by the prompt under the same title",
		  "19a8\n10000\na1b2c3\n+5\n 12\n2010\t\n9999\nn",
		  turno(prompt + cifre + prompt + massimo + prompt + cifre + prompt + cifre +
		        prompt + cifre + prompt + cifre + prompt + nonbisestile + continua) + fine },
		{ "leading zeros, up to a 19-character line", "002000\n0000000000000002000\nn",
		  turno(prompt + bisestile + continua) + fine },
		{ "a long line is judged whole: thirty zeros, then 1978", z30 + "1978\ns" + z30 + "1978x\n2000\nn",
		  turno(prompt + nonbisestile + continua) + turno(prompt + cifre + prompt + bisestile + continua) + fine },
		{ "a non-digit far down a long line, then the input goes on",
		  std::string(1 << 20, '7') + "a" + std::string(1 << 20, '7') + "\n1900\nn",
		  turno(prompt + cifre + prompt + nonbisestile + continua) + fine },
		{ "values past int never overflow", "4294967296\n2147483648\n12345678901234567890123\n2004\nn",
		  turno(prompt + massimo + prompt + massimo + prompt + massimo + prompt + bisestile + continua) + fine },
		{ "end of input at the year prompt gives no verdict", "",
		  turno(prompt) + fine },
		{ "end of input at the year prompt of a second turn", "2000\ns",
		  turno(prompt + bisestile + continua) + turno(prompt) + fine },
		{ "a last line cut off by the end of input is an entry", "1996",
		  turno(prompt + bisestile + continua) + fine },
		{ "end of input after complaints", "x\n99999\n",
		  turno(prompt + cifre + prompt + massimo + prompt) + fine },
		{ "CR LF line ends read as LF", "1978\r\ns2000\r\nn",
		  turno(prompt + nonbisestile + continua) + turno(prompt + bisestile + continua) + fine },
		{ "a CR anywhere else is a non-digit", "20\r00\r\n\r2000\n2000\r\r\n2000\nn",
		  turno(prompt + cifre + prompt + cifre + prompt + cifre + prompt + bisestile + continua) + fine },
	};
	for (const auto &c : casi) {
		SCOPED_TRACE(c.name);
		expectsession(c.input, c.expected);
	}
}

TEST(Dialogue, EveryKeyButSEndsTheDialogue)
{
	// The NUL is built with a count because a plain "\0" literal would give an empty string. The
	// byte \xd3 is S (0x53) with the top bit set, so a comparison that dropped that bit would take
	// it for a yes.
	const std::string keys[] = { "n", "N", "\n", "\r", " ", "\033", "x", "\x04", std::string(1, '\0'),
	                             "\x80", "\xe8", "\xd3", "\xff" };
	for (const std::string &key : keys) {
		SCOPED_TRACE(testing::PrintToString(key));
		// The text after the key would show up as a second turn if the key were taken for an s.
		expectsession("2000\n" + key + "1978\ns", turno(prompt + bisestile + continua) + fine);
	}
}

TEST(Dialogue, EachMessageIsInThePipeBeforeTheProgramWaits)
{
	Child c;
	startpiped(c);
	send(c, "1978\n");
	ASSERT_TRUE(readuntil(c, continua));
	// Once the program sleeps, everything it wrote has been read, so the comparison below fails if
	// a message is still held in a buffer of its own.
	EXPECT_TRUE(waiting(c)) << "it should wait for the key";
	EXPECT_EQ(c.output, turno(prompt + nonbisestile + continua));

	send(c, "n");
	ASSERT_TRUE(readuntil(c, pausa));
	EXPECT_TRUE(waiting(c)) << "the pause should wait for its key";
	// The last byte of fine is the newline written after the pause has had its key, so it must not
	// be there yet.
	EXPECT_EQ(c.output, turno(prompt + nonbisestile + continua) + fine.substr(0, fine.size() - 1));

	send(c, "x");
	ASSERT_TRUE(finish(c));
	EXPECT_EQ(c.output, turno(prompt + nonbisestile + continua) + fine);
	EXPECT_EQ(c.errors, "");
	EXPECT_TRUE(exitedwith(c.status, 0));
}

// The end of the input at the continue question ends the dialogue, even
// when the last block read started with an s: no byte of an earlier block
// counts as a key.
TEST(Dialogue, TheEndOfTheInputAtTheContinueQuestionIsNoKey)
{
	Child c;
	startpiped(c);
	send(c, "1978\n");
	ASSERT_TRUE(readuntil(c, continua));
	ASSERT_TRUE(waiting(c));
	send(c, "s");
	// The first turn's prompt is already in c.output and would match at once, so the search starts
	// at the end of what has been read.
	ASSERT_TRUE(readuntil(c, prompt, c.output.size() - 1));
	ASSERT_TRUE(waiting(c));
	// The line sabc earns the digits complaint and 2000 a verdict, which leaves the next question
	// with no input at all. A leftover s taken as the key would open a third turn.
	send(c, "sabc\n2000\n");	// one block, which starts with s
	ASSERT_TRUE(readuntil(c, bisestile + continua));
	ASSERT_TRUE(waiting(c));
	closeinput(c);
	ASSERT_TRUE(finish(c));
	EXPECT_EQ(c.output, turno(prompt + nonbisestile + continua) + turno(prompt + cifre + prompt + bisestile + continua) +
	                    fine);
	EXPECT_TRUE(exitedwith(c.status, 0));
}

// What strace shows of each write(2) to standard output, decoded.
static std::vector<std::string> writes(const std::string &trace)
{
	std::vector<std::string> found;
	std::istringstream lines(trace);
	std::string line;
	const std::string start = "write(1, \"";
	while (std::getline(lines, line)) {
		if (line.compare(0, start.size(), start) != 0)
			continue;
		std::string bytes;
		// With -xx each byte takes four characters, so k moves by four and the closing quote ends
		// the loop: \x31\x39 becomes "19".
		for (std::size_t k = start.size(); k + 3 < line.size() && line.compare(k, 2, "\\x") == 0; k += 4)
			bytes += static_cast<char>(std::stoi(line.substr(k + 2, 2), nullptr, 16));
		// One entry for each call, so a message split over two writes gives two entries and fails
		// the comparison.
		found.push_back(bytes);
	}
	return found;
}

TEST(Dialogue, EachMessageIsOneWriteIntoAPipe)
{
	if (!canstrace())
		GTEST_SKIP() << "needs strace";
	TempFile trace;
	Start how;
	// The trace goes to a file, which keeps it out of the program's standard error. The large -s
	// stops strace from shortening a long string, and signal=none leaves out its lines about
	// signals.
	how.program = traced({ "-o", trace.path, "-e", "trace=write", "-e", "signal=none", "-xx", "-s", "100000" });
	RunResult r = runpiped("1978\ns19a8\n2000\nn", how);
	std::string text = trace.contents();

	std::vector<std::string> expected = {
		pulisciflusso, titolo, prompt, nonbisestile, continua,
		pulisciflusso, titolo, prompt, cifre, prompt, bisestile, continua,
		pulisciflusso, terminato, crediti, data, pausa, "\n",
	};
	EXPECT_EQ(writes(text), expected) << text;
	std::string whole;
	for (const std::string &w : expected)
		whole += w;
	// The traced writes and the bytes that came through the pipe must tell the same story.
	EXPECT_EQ(r.out, whole);
	EXPECT_TRUE(exitedwith(r.status, 0));
}

// The peak memory of a session once it waits in the pause, in KiB.
static long peakatpause(const std::string &input, const std::string &expected)
{
	// The helper returns a value, and gtest's ASSERT macros work only in void functions, hence
	// EXPECT throughout.
	Child c;
	startpiped(c);
	send(c, input);
	EXPECT_TRUE(readuntil(c, pausa));
	// Taken while the process is alive, since its /proc entry goes with it. Being a peak, it still
	// counts memory used for the long line and released before the pause.
	long kib = peakmemory(c.pid);
	closeinput(c);
	EXPECT_TRUE(finish(c));
	EXPECT_EQ(c.output, expected);
	return kib;
}

TEST(Dialogue, MemoryDoesNotGrowWithTheLengthOfALine)
{
	long small = peakatpause("2000\nn", turno(prompt + bisestile + continua) + fine);
	// Eight times the growth allowed.
	long large = peakatpause(std::string(8 << 20, '1') + "\n2000\nn",
	                         turno(prompt + massimo + prompt + bisestile + continua) + fine);
	// Without a real first reading, two zeros would pass the comparison below.
	ASSERT_GT(small, 0);
	EXPECT_LT(large - small, 1024) << "one-turn session " << small << " KiB, 8 MiB line " << large << " KiB";
}
