// The command line: --help and --version answer and end; any other
// argument is refused with a diagnostic and status 2, before the dialogue
// clears anything. The build defines BISESTILE_VERSION, the project's.
#include <string>
#include <vector>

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
};

class CommandLine : public ::testing::TestWithParam<Arguments> {};

TEST_P(CommandLine, AnswersOrRefuses)
{
	const Arguments &a = GetParam();
	Start how;
	how.program.insert(how.program.end(), a.args.begin(), a.args.end());
	RunResult r = runpiped("2000\nn", how);
	EXPECT_EQ(r.out, a.out);
	EXPECT_EQ(r.err, a.err);
	EXPECT_TRUE(exitedwith(r.status, a.status));
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLine, ::testing::Values(
	Arguments{ "Help", { "--help" }, aiuto, "", 0 },
	Arguments{ "Version", { "--version" }, versione(BISESTILE_VERSION), "", 0 },
	Arguments{ "TheFirstOptionAnswers", { "--version", "--help" }, versione(BISESTILE_VERSION), "", 0 },
	Arguments{ "AfterTheEndOfOptions", { "--", "--help" }, aiuto, "", 0 },
	Arguments{ "AnUnknownOption", { "--bogus" }, "", argomento("--bogus"), 2 },
	Arguments{ "AShortOption", { "-h" }, "", argomento("-h"), 2 },
	Arguments{ "AnAbbreviation", { "--he" }, "", argomento("--he"), 2 },
	Arguments{ "AnOperand", { "1978" }, "", argomento("1978"), 2 },
	Arguments{ "AnEmptyArgument", { "" }, "", argomento(""), 2 },
	Arguments{ "TheWindowsHelpElsewhere", { "/?" }, "", argomento("/?"), 2 },
	Arguments{ "AWrongOneAfterAGoodOne", { "--help", "x" }, "", argomento("x"), 2 },
	Arguments{ "AnOperandAfterTheEndOfOptions", { "--", "x" }, "", argomento("x"), 2 },
	Arguments{ "ASecondEndOfOptions", { "--", "--" }, "", argomento("--"), 2 },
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
		ASSERT_TRUE(finish(c, 5000));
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
