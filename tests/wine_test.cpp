// The Windows executable under Wine: scripted sessions through pipes, and
// a whole dialogue in a pseudo-terminal, where Wine's console gives the
// program its keys. What the command interpreter writes for the clear and
// the pause is its own, not the program's, and is not compared.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"
#include "messages.h"
#include "names.h"

using namespace msg;
using namespace std::string_literals;

namespace {

// Runs each test under Wine, in the build's own Wine prefix.
class Wine : public ::testing::Test {
protected:
	Start underwine;

	void SetUp() override
	{
		if (std::string(BISESTILE_EXE).empty())
			GTEST_SKIP() << "needs x86_64-w64-mingw32-g++ and wine64 (Debian's "
			                "g++-mingw-w64-x86-64 and wine64) when the build is configured, "
			                "and BISESTILE_WINDOWS_TESTS on";
		setenv("WINEPREFIX", WINE_PREFIX, 1);
		setenv("WINEDEBUG", "-all", 1);
		underwine.program = { WINE_LOADER, BISESTILE_EXE };
	}
};

// Checks that output is the program's own parts, in order and each whole,
// with only the interpreter's output before each part (the clear) and
// after the last (the pause). The pause must write after the program's
// last part: output that waits in a buffer comes after it.
::testing::AssertionResult ownparts(const std::string &output, const std::vector<std::string> &parts)
{
	std::size_t at = 0;
	for (const std::string &part : parts) {
		std::size_t found = output.find(part, at);
		if (found == std::string::npos)
			return ::testing::AssertionFailure() << "missing, from byte " << at << ": "
			       << ::testing::PrintToString(part) << "\nin " << ::testing::PrintToString(output);
		std::string between = output.substr(at, found - at);
		if (between.find("Programma") != std::string::npos || between.find('\t') != std::string::npos)
			return ::testing::AssertionFailure() << "the program wrote "
			       << ::testing::PrintToString(between) << " before " << ::testing::PrintToString(part);
		at = found + part.size();
	}
	if (at == output.size())
		return ::testing::AssertionFailure() << "nothing from the pause after the program's last message";
	return ::testing::AssertionSuccess();
}

} // namespace

// Scripted sessions through pipes, one a row, so that they run side by
// side. Without a console, the key read gets no s: each session has one
// turn. The lines that are refused share one session, as each line is
// judged whole and on its own, so that one run (the program, and cmd for
// each clear and the pause) shows every kind of refusal in turn.
struct Session {
	const char *name;
	std::string input;
	std::string turn;	// what the turn writes after its title
};

class WineSession : public Wine, public ::testing::WithParamInterface<Session> {};

TEST_P(WineSession, JudgesAsOnLinux)
{
	RunResult r = runpiped(GetParam().input, underwine);
	EXPECT_TRUE(ownparts(r.out, { onlcr(titolo + GetParam().turn), onlcr(chiusura) }));
	EXPECT_TRUE(exitedwith(r.status, 0));
}

INSTANTIATE_TEST_SUITE_P(Wine, WineSession, ::testing::Values(
	Session{ "NonLeap", "1978\n", prompt + nonbisestile + continua },
	Session{ "LeapGivenWithCrLf", "2000\r\n", prompt + bisestile + continua },
	// A letter, a year past 9999, a blank; a long line with a letter at
	// its end, and one of digits alone, each judged whole; values past
	// int, which never overflow; a CR, a NUL and a Ctrl-Z inside a line,
	// each a non-digit; and an empty line, the year 0.
	Session{ "EachKindOfRefusalThenAnEmptyLine",
	         "19a8\n10000\n 12\n" + std::string(30, '0') + "1978x\n" + std::string(1 << 20, '7') + "\n" +
	         "4294967296\n2147483648\n" + "20\r00\n20\0" "00\n19\x1a" "78\n"s + "\n",
	         prompt + cifre + prompt + massimo + prompt + cifre + prompt + cifre + prompt + massimo +
	         prompt + massimo + prompt + massimo + prompt + cifre + prompt + cifre + prompt + cifre +
	         prompt + bisestile + continua },
	Session{ "ALastLineCutOffByTheEndOfInput", "1996", prompt + bisestile + continua },
	Session{ "EndOfInputAtTheYearPrompt", "", prompt }),
	byname<Session>);

// The command line under Windows: the same options, with the same texts
// (each newline as CR LF), and /?, Windows' own way to ask for help.
struct WindowsArguments {
	const char *name;
	std::vector<std::string> args;
	std::string out;
	std::string err;
	int status;
};

class WineCommandLine : public Wine, public ::testing::WithParamInterface<WindowsArguments> {};

TEST_P(WineCommandLine, AnswersOrRefuses)
{
	const WindowsArguments &a = GetParam();
	underwine.program.insert(underwine.program.end(), a.args.begin(), a.args.end());
	RunResult r = runpiped("", underwine);
	EXPECT_EQ(r.out, onlcr(a.out));
	EXPECT_EQ(r.err, onlcr(a.err));
	EXPECT_TRUE(exitedwith(r.status, a.status));
}

INSTANTIATE_TEST_SUITE_P(Wine, WineCommandLine, ::testing::Values(
	WindowsArguments{ "Help", { "--help" }, aiuto, "", 0 },
	WindowsArguments{ "WindowsHelp", { "/?" }, aiuto, "", 0 },
	WindowsArguments{ "Version", { "--version" }, versione(BISESTILE_VERSION), "", 0 },
	WindowsArguments{ "WindowsHelpThenVersion", { "/?", "--version" }, aiuto, "", 0 },
	WindowsArguments{ "AnUnknownOption", { "--bogus" }, "", argomento("--bogus"), 2 },
	WindowsArguments{ "AYear", { "1978" }, "", argomento("1978"), 2 },
	WindowsArguments{ "ALetter", { "x" }, "", argomento("x"), 2 },
	WindowsArguments{ "WindowsHelpAfterTheEndOfOptions", { "--", "/?" }, "", argomento("/?"), 2 },
	WindowsArguments{ "WindowsHelpThenAnOperand", { "/?", "x" }, "", argomento("x"), 2 },
	WindowsArguments{ "AnOperandThenWindowsHelp", { "x", "/?" }, "", argomento("x"), 2 }),
	byname<WindowsArguments>);

// A standard output where every write fails, under Windows as elsewhere:
// the failure is named on standard error, and the status is 1.
TEST_F(Wine, AFailedWriteIsNoSuccess)
{
	for (bool help : { true, false }) {
		SCOPED_TRACE(help ? "--help" : "a session");
		Start how = underwine;
		if (help)
			how.program.push_back("--help");
		int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
		int out = open("/dev/full", O_WRONLY | O_CLOEXEC);
		Child c;
		startstreams(c, in, out, how);
		close(in);
		close(out);
		ASSERT_TRUE(finish(c));
		EXPECT_EQ(c.errors, onlcr(scrittura("No space left on device")));
		EXPECT_TRUE(exitedwith(c.status, 1));
	}
}

// What a screen shows of text, as far as it can be compared here: escape
// sequences dropped (a cursor move right stands for a blank), and every
// run of blanks, tabs and line ends as one blank.
static std::string shown(const std::string &text)
{
	std::string out;
	bool blank = true;
	for (std::size_t k = 0; k < text.size(); k++) {
		char ch = text[k];
		if (ch == '\033' && k + 1 < text.size() && text[k + 1] == '[') {
			std::size_t end = k + 2;
			while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7e))
				end++;
			ch = end < text.size() && text[end] == 'C' ? ' ' : '\0';
			k = end;
			if (ch == '\0')
				continue;
		}
		if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
			if (!blank)
				out += ' ';
			blank = true;
		} else {
			out += ch;
			blank = false;
		}
	}
	return out;
}

// Whether Wine's console shows a clear between from and to in the output:
// it erases every line of its screen, then puts the cursor home.
static bool clearedbetween(const std::string &output, std::size_t from, std::size_t to)
{
	if (from == std::string::npos || to == std::string::npos || to < from)
		return false;
	std::string gap = output.substr(from, to - from);
	std::size_t home = gap.rfind("\033[H");
	if (home == std::string::npos)
		return false;
	int erased = 0;
	for (std::size_t at = gap.find("\033[K\r"); at < home; at = gap.find("\033[K\r", at + 1))
		erased++;
	return erased >= 24;	// the window's rows at least
}

TEST_F(Wine, WholeDialogueInAConsole)
{
	Child c;
	startpty(c, underwine);
	auto waitfor = [&](const std::string &text) {
		auto onscreen = [&] { return shown(c.output).find(shown(text)) != std::string::npos || c.outended; };
		until(c, onscreen, tothebound, "the console to show " + ::testing::PrintToString(text));
		return shown(c.output).find(shown(text)) != std::string::npos;
	};
	// Each answer once the program has asked for it, and once Wine's
	// console reads the terminal raw. The typed lines are echoed by the
	// console, the keys are not.
	auto type = [&](const std::string &keys) {
		ASSERT_TRUE(waitforkeyread(c)) << "the console does not read the terminal";
		send(c, keys);
	};
	ASSERT_TRUE(waitfor(titolo + prompt)) << c.output;
	type("1978\r");
	ASSERT_TRUE(waitfor(nonbisestile + continua)) << c.output;
	type("S");
	ASSERT_TRUE(waitfor(prompt + "1978" + nonbisestile + continua + titolo + prompt)) << c.output;
	type("19a8\r");
	ASSERT_TRUE(waitfor(cifre + prompt)) << c.output;
	type("2000\r");
	ASSERT_TRUE(waitfor(bisestile + continua)) << c.output;
	type("n");
	ASSERT_TRUE(waitfor(chiusura)) << c.output;
	ASSERT_TRUE(waitfor("continue")) << "no pause from the interpreter";
	type("x");
	ASSERT_TRUE(finish(c)) << c.output;
	EXPECT_TRUE(exitedwith(c.status, 0));

	// A clear before each title and before the closing screen.
	std::size_t title1 = c.output.find("Programma che calcola");
	std::size_t asked1 = c.output.find("(s / n)", title1);
	std::size_t title2 = c.output.find("Programma che calcola", asked1);
	std::size_t asked2 = c.output.find("(s / n)", title2);
	std::size_t closing = c.output.find("Programma terminato", asked2);
	EXPECT_TRUE(clearedbetween(c.output, 0, title1)) << "no clear before the first title";
	EXPECT_TRUE(clearedbetween(c.output, asked1, title2)) << "no clear before the second title";
	EXPECT_TRUE(clearedbetween(c.output, asked2, closing)) << "no clear before the closing screen";

	std::string program = shown(titolo + prompt + "1978" + nonbisestile + continua +
	                            titolo + prompt + "19a8" + cifre + prompt + "2000" + bisestile + continua +
	                            chiusura);
	std::string screen = shown(c.output);
	EXPECT_EQ(screen.substr(0, program.size()), program);
	EXPECT_GT(screen.size(), program.size()) << "nothing from the pause";
}

// A refused argument as the user typed it, run from cmd with LANG unset,
// in an Italian locale: its ANSI code page is 1252, its console's own 850.
// Through a pipe the line is in the ANSI code page, and a letter that the
// page lacks shows as an escape that names it; on the console every
// letter shows as it is, whatever the console's code page. Controls show
// as escapes everywhere. The cases are words of one argument, joined by
// '+', so that one run of the program shows them all. (A blank would need
// quotes, which Wine passes on to cmd escaped as Windows' runtime reads
// them, and cmd, which reads no escapes, as they are.)
struct WindowsLetters {
	const char *name;
	std::string arg;	// in UTF-8, as the terminal types it
	std::string inpipe;	// what the pipe gets, in code page 1252
	std::string onconsole;	// what the console shows, in UTF-8; "" where Wine cannot show it
};

// The case the console cannot show comes last, so that its line is
// compared up to it.
const std::vector<WindowsLetters> letters = {
	{ "AnAcuteAccent", "perch\xc3\xa9", "perch\xe9", "perch\xc3\xa9" },
	{ "AGraveAccent", "citt\xc3\xa0", "citt\xe0", "citt\xc3\xa0" },
	{ "TheEuroSign", "\xe2\x82\xacuro", "\x80uro", "\xe2\x82\xacuro" },
	{ "ALetterTheCodePageLacks", "\xce\xa9mega", "\\u03a9mega", "\xce\xa9mega" },
	{ "AC1Control", "a\xc2\x9b" "2J", "a\\u009b" "2J", "a\\u009b" "2J" },
	{ "AnEscape", "a\033[2J", "a\\033[2J", "a\\033[2J" },
	// Wine's console writes each half of a surrogate pair as U+FFFD.
	{ "BeyondTheFirstPlane", "a\xf0\x9f\x98\x80", "a\\U0001f600", "" },
};

// The cases' words of a kind, joined as the argument joins them; up to the
// first that is "", where there is one.
std::string joined(std::string WindowsLetters::*kind)
{
	std::string words;
	for (const WindowsLetters &l : letters) {
		if ((l.*kind).empty())
			break;
		words += (words.empty() ? "" : "+") + l.*kind;
	}
	return words;
}

class WineLetters : public Wine {
protected:
	void SetUp() override
	{
		Wine::SetUp();
		if (IsSkipped())
			return;
		if (std::string(BISESTILE_LOCALES).empty())
			GTEST_SKIP() << "needs the locales made for the tests: localedef and the C library's "
			                "locale sources (Debian's locales) when the build is configured";
		underwine.environment = { "LOCPATH=" BISESTILE_LOCALES, "LC_ALL", "LC_CTYPE", "LANG=it_IT.UTF-8" };
	}

	// cmd running the program on the argument of every case, once for
	// each of the console's code pages, set first.
	void fromcmd(const std::vector<const char *> &codepages)
	{
		std::string exe = std::string("Z:") + BISESTILE_EXE;
		for (char &ch : exe)
			if (ch == '/')
				ch = '\\';
		std::string line = "set LANG=";
		for (const char *codepage : codepages)
			line += std::string("& chcp ") + codepage + " >nul& " + exe + " " + joined(&WindowsLetters::arg);
		underwine.program = { WINE_LOADER, "cmd", "/c", line };
	}
};

// Through a pipe, with the console's code page at 850: a program that
// wrote the console's page for the ANSI one would write é as 0x82, not
// 0xe9.
TEST_F(WineLetters, ThroughAPipeInTheAnsiCodePage)
{
	fromcmd({ "850" });
	RunResult r = runpiped("", underwine);
	EXPECT_EQ(r.err, onlcr(argomento(joined(&WindowsLetters::inpipe))));
	EXPECT_TRUE(exitedwith(r.status, 2));
}

TEST_F(WineLetters, OnTheConsoleAsTyped)
{
	fromcmd({ "850", "1252" });
	Child c;
	startpty(c, underwine);
	ASSERT_TRUE(finish(c)) << c.output;
	std::string screen = shown(c.output);
	const std::string opening = argomento("").substr(0, argomento("").find('\'') + 1);
	const std::string refusal = shown(opening + joined(&WindowsLetters::onconsole));
	std::size_t at = 0;
	for (const char *codepage : { "850", "1252" }) {
		std::size_t line = screen.find(shown(opening), at);
		ASSERT_NE(line, std::string::npos) << codepage << ": no refusal in " << ::testing::PrintToString(c.output);
		EXPECT_EQ(screen.substr(line, refusal.size()), refusal) << codepage;
		at = line + 1;
	}
	EXPECT_TRUE(exitedwith(c.status, 2));
}

// The value of a string of the executable's version resource, as Windows
// Explorer shows it under Properties, Details: in the resource data, the
// key in UTF-16, its terminator, the padding, then the value up to its
// terminator. "" when the key is missing.
static std::string versionstring(const std::string &resources, const std::string &key)
{
	std::string wide;
	for (char ch : key)
		wide += std::string{ ch, '\0' };
	wide += std::string(2, '\0');
	std::size_t at = resources.find(wide);
	if (at == std::string::npos)
		return "";
	at += wide.size();
	while (at + 1 < resources.size() && resources[at] == '\0' && resources[at + 1] == '\0')
		at += 2;
	std::string value;
	for (; at + 1 < resources.size() && (resources[at] != '\0' || resources[at + 1] != '\0'); at += 2)
		value += resources[at];
	return value;
}

TEST(WindowsExe, CarriesItsVersionForExplorer)
{
	if (std::string(BISESTILE_EXE).empty() || std::string(MINGW_OBJCOPY).empty())
		GTEST_SKIP() << "needs x86_64-w64-mingw32-g++, its binutils and wine64 when the build is configured";
	TempFile section;
	std::string command = std::string(MINGW_OBJCOPY) + " -O binary --only-section=.rsrc " BISESTILE_EXE " " + section.path;
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	std::string resources = section.contents();

	EXPECT_EQ(versionstring(resources, "ProductName"), "bisestile");
	EXPECT_EQ(versionstring(resources, "FileDescription"), "bisestile: dice se un anno e' bisestile");
	EXPECT_EQ(versionstring(resources, "FileVersion"), BISESTILE_VERSION);
	EXPECT_EQ(versionstring(resources, "ProductVersion"), BISESTILE_VERSION);
	EXPECT_EQ(versionstring(resources, "LegalCopyright"), "Copyright (c) 2026 the bisestile authors (MIT)");
}
