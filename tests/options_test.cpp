// The command line: --help and --version answer and end; any other
// argument is refused with a diagnostic and status 2, before the dialogue
// clears anything. The build defines BISESTILE_VERSION, the project's.
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"
#include "messages.h"
#include "names.h"

using namespace msg;

struct Arguments {
	const char *name;
	std::vector<std::string> args;
	std::string out;	// standard output
	std::string err;	// standard error
	int status;
	std::vector<std::string> environment = {};	// as Start::environment takes it
};

class CommandLine : public ::testing::TestWithParam<Arguments> {};

const std::string locpath = "LOCPATH=" BISESTILE_LOCALES;

TEST_P(CommandLine, AnswersOrRefuses)
{
	const Arguments &a = GetParam();
	for (const std::string &e : a.environment)
		if (e.rfind("LOCPATH=", 0) == 0 && std::string(BISESTILE_LOCALES).empty())
			GTEST_SKIP() << "needs the locales made for the tests: localedef and the C library's "
			                "locale sources (Debian's locales) when the build is configured";
	Start how;
	how.program.insert(how.program.end(), a.args.begin(), a.args.end());
	how.environment = a.environment;
	RunResult r = runpiped("2000\nn", how);
	EXPECT_EQ(r.out, a.out);
	EXPECT_EQ(r.err, a.err);
	EXPECT_TRUE(exitedwith(r.status, a.status));
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLine, ::testing::Values(
	Arguments{ "Help", { "--help" }, aiuto, "", 0 },
	Arguments{ "Version", { "--version" }, versione(BISESTILE_VERSION), "", 0 },
	Arguments{ "TheFirstOptionAnswers", { "--version", "--help" }, versione(BISESTILE_VERSION), "", 0 },
	Arguments{ "HelpAfterTheEndOfOptions", { "--", "--help" }, "", argomento("--help"), 2 },
	Arguments{ "VersionAfterTheEndOfOptions", { "--", "--version" }, "", argomento("--version"), 2 },
	Arguments{ "AnUnknownOption", { "--bogus" }, "", argomento("--bogus"), 2 },
	Arguments{ "AShortOption", { "-h" }, "", argomento("-h"), 2 },
	Arguments{ "AnAbbreviation", { "--he" }, "", argomento("--he"), 2 },
	Arguments{ "AnOperand", { "1978" }, "", argomento("1978"), 2 },
	Arguments{ "AnEmptyArgument", { "" }, "", argomento(""), 2 },
	Arguments{ "TheWindowsHelpElsewhere", { "/?" }, "", argomento("/?"), 2 },
	Arguments{ "AWrongOneAfterAGoodOne", { "--help", "x" }, "", argomento("x"), 2 },
	Arguments{ "AnOperandAfterTheEndOfOptions", { "--", "x" }, "", argomento("x"), 2 },
	Arguments{ "ASecondEndOfOptions", { "--", "--" }, "", argomento("--"), 2 },
	// The first "--" ends the options wherever it stands.
	Arguments{ "HelpBeforeTheEndOfOptions", { "--help", "--" }, aiuto, "", 0 },
	Arguments{ "VersionBeforeTheEndOfOptions", { "--version", "--" }, versione(BISESTILE_VERSION), "", 0 },
	Arguments{ "AnOperandAfterAnOptionAndTheEnd", { "--help", "--", "x" }, "", argomento("x"), 2 },
	Arguments{ "AnOptionAfterAnOptionAndTheEnd", { "--version", "--", "--help" }, "", argomento("--help"), 2 },
	Arguments{ "TheEndOfOptionsBetweenTwo", { "--help", "--", "--" }, "", argomento("--"), 2 },
	// A refused argument is shown on one line, with no control byte.
	Arguments{ "ANewline", { "a\nb" }, "", argomento("a\\nb"), 2 },
	Arguments{ "ATabAndACarriageReturn", { "\tx\r" }, "", argomento("\\tx\\r"), 2 },
	Arguments{ "AnEscapeSequence", { "\033[2J\033]0;title\a" }, "", argomento("\\033[2J\\033]0;title\\x07"), 2 },
	Arguments{ "OtherControls", { "\x01\x1f\x7f" }, "", argomento("\\x01\\x1f\\x7f"), 2 },
	// Beyond ASCII, for the character set the environment names, in the
	// locales made for the tests.
	Arguments{ "C1ControlsInUtf8", { "\xc2\x80\xc2\x9b" "1m\xc2\x9f" }, "", argomento("\\xc2\\x80\\xc2\\x9b" "1m\\xc2\\x9f"), 2,
	           { locpath, "LC_ALL=C.UTF-8" } },
	Arguments{ "Utf8LettersAsTyped", { "anno\xc3\xa8\xc2\xa0\xe2\x82\xac" }, "", argomento("anno\xc3\xa8\xc2\xa0\xe2\x82\xac"), 2,
	           { locpath, "LC_ALL", "LC_CTYPE", "LANG=C.UTF-8" } },
	Arguments{ "Utf8WithoutItsSetInTheName", { "\xe2\x82\xac\xa0" }, "", argomento("\xe2\x82\xac\\xa0"), 2,
	           { locpath, "LC_ALL=hi_IN" } },
	Arguments{ "ALoneLeadAndAStrayContinuationInUtf8", { "\xc2x\x9b" }, "", argomento("\\xc2x\\x9b"), 2,
	           { locpath, "LC_ALL=C.UTF-8" } },
	Arguments{ "RawC1ControlsInLatin1", { "\x9b" "2J\x9b" "7m\xe8" }, "", argomento("\\x9b" "2J\\x9b" "7m\xe8"), 2,
	           { locpath, "LC_ALL", "LC_CTYPE", "LANG=it_IT" } },
	Arguments{ "BoxDrawingInKoi8r", { "\x81\xd2\x81" }, "", argomento("\x81\xd2\x81"), 2,
	           { locpath, "LC_ALL=ru_RU.KOI8-R" } },
	// A static program cannot load the conversion of a set of more than
	// one byte a character: it shows as \xHH every byte from 0x80 up
	// that is not a character of one byte.
	Arguments{ "ACharacterWithABackslashInBig5", { "ab\xb3\x5c\xb0\033[2J" }, "",
	           argomento(BISESTILE_STATICO ? "ab\\xb3\\\\xb0\\033[2J" : "ab\xb3\x5c\\xb0\\033[2J"), 2,
	           { locpath, "LC_ALL=zh_TW.Big5" } },
	Arguments{ "LettersInShiftJis", { "\x93\xfa\xb1" }, "", argomento(BISESTILE_STATICO ? "\\x93\\xfa\xb1" : "\x93\xfa\xb1"), 2,
	           { locpath, "LC_ALL=ja_JP.SJIS" } },
	Arguments{ "ALocaleNotInstalled", { "\xe8" }, "", argomento("\\xe8"), 2, { locpath, "LC_ALL=it_IT.ISO-8859-2" } },
	Arguments{ "NoByteBeyondAsciiInTheCLocale", { "\x9b\xc3\xa8" }, "", argomento("\\x9b\\xc3\\xa8"), 2,
	           { "LC_ALL=C" } },
	// Only the end of the options: the dialogue, as with no argument.
	Arguments{ "TheEndOfOptionsAlone", { "--" }, turno(prompt + bisestile + continua) + fine, "", 0 }),
	byname<Arguments>);

// In a terminal: the help as the terminal shows it, and a refusal that
// writes nothing there, clears nothing and leaves the terminal as it was.
TEST(CommandLineInATerminal, HelpAndRefusal)
{
	for (const char *arg : { "--help", "--bogus" }) {
		SCOPED_TRACE(arg);
		Start how;
		how.program.push_back(arg);
		Child c;
		startpty(c, how);
		struct termios before;
		ASSERT_EQ(tcgetattr(c.slave, &before), 0);
		ASSERT_TRUE(finish(c));
		struct termios after;
		ASSERT_EQ(tcgetattr(c.slave, &after), 0);
		EXPECT_TRUE(sametermios(before, after));
		if (std::string(arg) == "--help") {
			EXPECT_EQ(c.output, onlcr(aiuto));
			EXPECT_TRUE(exitedwith(c.status, 0));
		} else {
			EXPECT_EQ(c.output, onlcr(argomento(arg)));	// standard error is the terminal too
			EXPECT_TRUE(exitedwith(c.status, 2));
		}
	}
}

// A standard output where every write fails: full, or closed. The program
// says so on standard error in one line, and its status is 1, after an
// option's answer as after a whole scripted session.
struct FailingOutput {
	const char *name;
	std::vector<std::string> args;
	bool closed;	// else /dev/full
	std::string err;
};

class WriteFails : public ::testing::TestWithParam<FailingOutput> {};

TEST_P(WriteFails, IsNoSuccess)
{
	const FailingOutput &f = GetParam();
	Start how;
	how.program.insert(how.program.end(), f.args.begin(), f.args.end());
	int in[2];
	ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
	int out = f.closed ? -1 : open("/dev/full", O_WRONLY | O_CLOEXEC);
	Child c;
	startstreams(c, in[0], out, how);
	close(in[0]);
	if (out >= 0)
		close(out);
	c.in = in[1];
	send(c, "2000\nn");
	closeinput(c);
	ASSERT_TRUE(finish(c));
	EXPECT_EQ(c.errors, f.err);
	EXPECT_TRUE(exitedwith(c.status, 1));
}

INSTANTIATE_TEST_SUITE_P(Options, WriteFails, ::testing::Values(
	FailingOutput{ "HelpToAFullDevice", { "--help" }, false, scrittura("No space left on device") },
	FailingOutput{ "VersionToAFullDevice", { "--version" }, false, scrittura("No space left on device") },
	FailingOutput{ "ASessionToAFullDevice", {}, false, scrittura("No space left on device") },
	FailingOutput{ "HelpToAClosedOutput", { "--help" }, true, scrittura("Bad file descriptor") },
	FailingOutput{ "VersionToAClosedOutput", { "--version" }, true, scrittura("Bad file descriptor") },
	FailingOutput{ "ASessionToAClosedOutput", {}, true, scrittura("Bad file descriptor") }),
	byname<FailingOutput>);

// A pipe that the parent left non-blocking, full when the program starts,
// as when its reader is a little behind: the answer waits for room, and
// reaches the reader whole, after what was there before.
struct Answer {
	const char *name;
	std::string arg;
	std::string text;
};

class FullPipe : public ::testing::TestWithParam<Answer> {};

TEST_P(FullPipe, TheAnswerWaitsAndArrivesWhole)
{
	int p[2];
	ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
	std::string before;
	const std::string filler(4096, '.');
	for (ssize_t n; (n = write(p[1], filler.data(), filler.size())) > 0;)
		before.append(filler, 0, static_cast<std::size_t>(n));
	ASSERT_EQ(errno, EAGAIN);
	Start how;
	how.program.push_back(GetParam().arg);
	Child c;
	startstreams(c, -1, p[1], how);
	close(p[1]);
	c.out = p[0];
	ASSERT_TRUE(waitingtowrite(c)) << "it does not wait for the pipe";
	ASSERT_TRUE(finish(c));
	EXPECT_EQ(c.errors, "");
	EXPECT_TRUE(exitedwith(c.status, 0));
	EXPECT_TRUE(c.output == before + GetParam().text) << "the answer did not arrive whole";
}

INSTANTIATE_TEST_SUITE_P(Options, FullPipe, ::testing::Values(
	Answer{ "Help", "--help", aiuto },
	Answer{ "Version", "--version", versione(BISESTILE_VERSION) }),
	byname<Answer>);

// A refusal whose line would not fit in the memory the program may have
// (prlimit --as): the program still refuses, in one line of its own with
// status 2, and never ends by a signal. Where it cannot show the argument
// whole, it shows its start and says so. The limits go up from where the
// program can start at all (a static program needs less than a dynamic
// one) to where the whole line fits. A sanitizer's runtime cannot run
// under such a limit.
TEST(Refusal, AnArgumentTooLongForTheMemoryThereIsIsStillRefused)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer cannot run under a limit on the address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
	GTEST_SKIP() << "AddressSanitizer cannot run under a limit on the address space";
#endif
#endif
	auto escapes = [](std::size_t n) {
		std::string shown;
		for (std::size_t k = 0; k < n; k++)
			shown += "\\033";
		return shown;
	};
	const std::string whole = argomento(escapes(131000));
	const std::string shortened = "bisestile: argomento non valido, troppo lungo per mostrarlo intero: comincia con '" +
	                              escapes(64) + "'; si veda 'bisestile --help'\n";
	const std::string bare = "bisestile: argomento non valido; si veda 'bisestile --help'\n";
	int started = 0, cut = 0, shownwhole = 0;
	for (unsigned long limit = 1ul << 20; limit <= 64ul << 20 && shownwhole == 0; limit += 256ul << 10) {
		SCOPED_TRACE("prlimit --as=" + std::to_string(limit));
		// Started with as much on its stack (an environment variable as
		// long as the argument), the program can answer there.
		Start version = { .addressspace = limit, .environment = { "BISESTILE_PAD=" + std::string(131000, 'x') } };
		version.program.push_back("--version");
		if (!exitedwith(runpiped("", version).status, 0))
			continue;	// too little to start with
		started++;
		Start how = { .addressspace = limit };
		how.program.push_back(std::string(131000, '\033'));
		RunResult r = runpiped("", how);
		EXPECT_TRUE(exitedwith(r.status, 2));
		EXPECT_EQ(r.out, "");
		if (r.err == shortened)
			cut++;
		else if (r.err == whole)
			shownwhole++;
		else
			EXPECT_EQ(r.err, bare);
	}
	EXPECT_GT(started, 0) << "the program never started";
	EXPECT_GT(cut, 0) << "no limit called for a shortened line";
	EXPECT_GT(shownwhole, 0) << "no limit let the line be shown whole";
}
