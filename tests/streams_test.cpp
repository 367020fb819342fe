// The program with odd standard streams: closed, full, sealed, a
// directory, empty, a reader that goes away, non-blocking, or a file that
// others read after it. Every run ends by itself, promptly; a write that
// failed is named on standard error, and the status is 1.
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"
#include "messages.h"
#include "names.h"

using namespace msg;

namespace {

using ::operator<<;

enum Input { script, longscript, closedin, directory, empty };
enum Output { pipeout, closedout, full, sealed, readerleaves };

struct Surrounding {
	const char *name;
	Input in;
	Output out;
	int ignored;		// a signal the program starts with ignored
	int endsby;		// the signal that ends it, 0 for an exit
	std::string expected;	// its output, when the test reads all of it
	int status = 0;		// its exit status
	std::string err = "";	// its standard error
};

const std::string soloscript = "1978\ns2000\nn";
const std::string dueturni = turno(prompt + nonbisestile + continua) + turno(prompt + bisestile + continua) + fine;
const std::string nienteinput = turno(prompt) + fine;

// An open file holding text, already unlinked.
int scriptfile(const std::string &text)
{
	char name[] = "/tmp/bisestile-script-XXXXXX";
	int fd = mkstemp(name);
	if (fd < 0)
		return -1;
	unlink(name);
	if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
		return -1;
	lseek(fd, 0, SEEK_SET);
	return fd;
}

// Ten thousand turns, far more output than a pipe holds.
std::string manyturns()
{
	std::string s;
	for (int k = 0; k < 10000; k++)
		s += "1978\ns";
	return s + "2000\nn";
}

// What those turns write.
std::string manyturnsout()
{
	std::string s;
	for (int k = 0; k < 10000; k++)
		s += turno(prompt + nonbisestile + continua);
	return s + turno(prompt + bisestile + continua) + fine;
}

} // namespace

class OddStreams : public ::testing::TestWithParam<Surrounding> {};

TEST_P(OddStreams, EndPromptlyAndQuietly)
{
	const Surrounding &s = GetParam();
	int in = -1, out = -1, reader = -1;

	switch (s.in) {
	case script: in = scriptfile(soloscript); break;
	case longscript: in = scriptfile(manyturns()); break;
	case closedin: break;
	case directory: in = open("/", O_RDONLY | O_DIRECTORY); break;
	case empty: in = open("/dev/null", O_RDONLY); break;
	}
	if (s.in != closedin) {
		ASSERT_GE(in, 0);
	}
	switch (s.out) {
	case pipeout:
	case readerleaves: {
		int p[2];
		ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
		reader = p[0];
		out = p[1];
		break;
	}
	case closedout: break;
	case full: out = open("/dev/full", O_WRONLY); ASSERT_GE(out, 0); break;
	case sealed:
		// Every write fails with EPERM.
		out = memfd_create("bisestile-sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
		ASSERT_GE(out, 0);
		ASSERT_EQ(fcntl(out, F_ADD_SEALS, F_SEAL_WRITE), 0);
		break;
	}

	Child c;
	startstreams(c, in, out, { .ignored = s.ignored });
	if (in >= 0)
		close(in);
	if (out >= 0)
		close(out);
	c.out = reader;
	if (s.out == readerleaves) {
		// Like head -c 100: takes the first hundred bytes, then goes.
		ASSERT_TRUE(readbytes(c, 100));
		close(c.out);
		c.out = -1;
	}

	ASSERT_TRUE(finish(c)) << "still running";
	EXPECT_EQ(c.errors, s.err);
	EXPECT_TRUE(s.endsby != 0 ? endedby(c.status, s.endsby) : exitedwith(c.status, s.status));
	if (s.out == pipeout) {
		EXPECT_EQ(c.output, s.expected);
	} else if (s.out == readerleaves) {
		EXPECT_EQ(c.output, dueturni.substr(0, 100));
	}
}

INSTANTIATE_TEST_SUITE_P(Streams, OddStreams, ::testing::Values(
	Surrounding{ "OutputClosed", script, closedout, 0, 0, "", 1, scrittura("Bad file descriptor") },
	Surrounding{ "OutputFull", script, full, 0, 0, "", 1, scrittura("No space left on device") },
	Surrounding{ "OutputSealed", longscript, sealed, 0, 0, "", 1, scrittura("Operation not permitted") },
	Surrounding{ "InputClosed", closedin, pipeout, 0, 0, nienteinput },
	Surrounding{ "InputADirectory", directory, pipeout, 0, 0, nienteinput },
	Surrounding{ "InputEmpty", empty, pipeout, 0, 0, nienteinput },
	Surrounding{ "BothClosed", closedin, closedout, 0, 0, "", 1, scrittura("Bad file descriptor") },
	Surrounding{ "AScriptFromAFile", script, pipeout, 0, 0, dueturni },
	Surrounding{ "ReaderLeaves", longscript, readerleaves, 0, SIGPIPE, "" },
	Surrounding{ "ReaderLeavesWithSigpipeIgnored", longscript, readerleaves, SIGPIPE, 0, "", 1, scrittura("Broken pipe") }),
	byname<Surrounding>);

// A slow writer, its lines coming a few bytes at a time, is waited for,
// also on a pipe that the parent left non-blocking.
TEST(Streams, ASlowWriterIsWaitedFor)
{
	for (bool nonblocking : { false, true }) {
		SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
		Child c;
		startpiped(c, { .nonblocking = nonblocking });
		long reads = -1;
		for (const char *part : { "1", "978\ns", "2000\n", "n" }) {
			EXPECT_TRUE(waiting(c, reads)) << "it took the input as ended before " << part;
			EXPECT_EQ(c.output.find(pausa), std::string::npos) << "it took the input as ended before " << part;
			reads = readcalls(c);
			send(c, part);
		}
		ASSERT_TRUE(readuntil(c, pausa)) << c.output;
		EXPECT_TRUE(waiting(c)) << "the pause did not wait";
		send(c, "x");
		closeinput(c);
		ASSERT_TRUE(finish(c));
		EXPECT_EQ(c.output, dueturni);
		EXPECT_EQ(c.errors, "");
		EXPECT_TRUE(exitedwith(c.status, 0));
	}
}

// Waiting on a pipe that the parent left non-blocking, the program
// sleeps: at the year prompt and at the key read it is not woken, reads
// nothing and uses no processor time until input comes.
TEST(Streams, ANonBlockingPipeIsWaitedOnWithoutSpinning)
{
	Child c;
	startpiped(c, { .nonblocking = true });
	for (const char *before : { "", "1978\n" }) {
		SCOPED_TRACE(*before ? "at the key read" : "at the year prompt");
		send(c, before);
		ASSERT_TRUE(readuntil(c, *before ? continua : prompt)) << c.output;
		EXPECT_TRUE(sleepsthrough(c, 250)) << "it spins while it waits";
	}
}

// A pipe that the parent left non-blocking, and a reader that comes late:
// each message cut short by the full pipe goes on from where it stopped.
TEST(Streams, ANonBlockingOutputLosesNothingWhenReadLate)
{
	Child c;
	startpiped(c, { .nonblocking = true });
	send(c, manyturns());
	closeinput(c);
	// The program fills the pipe, and waits to write the rest.
	ASSERT_TRUE(waitingtowrite(c)) << "it does not wait for the pipe";
	ASSERT_TRUE(finish(c));
	std::string expected = manyturnsout();
	ASSERT_EQ(c.output.size(), expected.size());
	EXPECT_TRUE(c.output == expected) << "the output differs from the one expected";
	EXPECT_TRUE(exitedwith(c.status, 0));
}

// Input from a file: when the program ends, the file is left just after
// the last byte it used, for the next reader of the same open file, as in
// { bisestile; cat; } < script.
TEST(Streams, AFileIsLeftJustAfterWhatWasUsed)
{
	const std::string lunga(100000, '7');
	struct { const char *name; std::string input; std::string left; } casi[] = {
		{ "the key of the pause is the last byte used", "1978\nnx", "rest\n" },
		{ "two turns", "2000\ns1900\nnk", "" },
		{ "the pause takes a newline", "19a8\n2000\nn\n", "after" },
		{ "a line longer than a block of input", lunga + "\n2000\nnx", "tail" },
		{ "CR LF", "1978\r\nnx", "tail" },
		{ "an empty file", "", "" },
		{ "the input ends at the year prompt", "1996\ns", "" },
	};
	for (const auto &k : casi) {
		SCOPED_TRACE(k.name);
		int in = scriptfile(k.input + k.left);
		ASSERT_GE(in, 0);
		int out = open("/dev/null", O_WRONLY);
		ASSERT_GE(out, 0);
		Child c;
		startstreams(c, in, out);
		close(out);
		ASSERT_TRUE(finish(c));
		EXPECT_TRUE(exitedwith(c.status, 0));
		EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(k.input.size()));
		close(in);
	}
}
