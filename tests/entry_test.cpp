#include <climits>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "judge.h"
#include "year_entry.h"

using namespace std::string_literals;

// What the dialogue makes of the next line of in: "end" when the input
// ended before it, "digits" or "range" for a complaint, or "year N".
static std::string judge(std::istream &in)
{
	return verdict(judgeline(in));
}

TEST(Entry, EachLineIsJudgedWholeAndLeavesTheNextLineIntact)
{
	const std::string z(30, '0');
	struct { std::string line; std::string verdict; } casi[] = {
		{ "1978", "year 1978" },
		{ "", "year 0" },
		{ "0000", "year 0" },
		{ std::string(15, '0') + "2000", "year 2000" },
		{ z + "1978", "year 1978" },
		{ z + z, "year 0" },
		{ "9999", "year 9999" },
		{ "10000", "range" },
		{ "0000000000000010000", "range" },
		{ "4294967296", "range" },
		{ "1234567890123456789", "range" },
		{ "12345678901234567890123456789", "range" },
		{ z + "99999", "range" },
		{ "19a8", "digits" },
		{ "1234567890123456789a", "digits" },
		{ "123456789012345678901234567890x", "digits" },
		{ "x123456789012345678901234567890", "digits" },
		{ z + z + "a", "digits" },
		{ z + "1978 ", "digits" },
		{ std::string(100000, '5') + "\t", "digits" },
		{ "1978\xc3\xa8", "digits" },
		{ "2000\r", "year 2000" },
		{ "\r", "year 0" },
		{ "20\r00", "digits" },
		{ "2000\r\r", "digits" },
		{ "\r2000", "digits" },
		{ "20\0" "00"s, "digits" },	// a NUL hides nothing after it
		{ "\0"s, "digits" },
		{ std::string(25, '1') + '\0', "digits" },
	};
	for (const auto &c : casi) {
		SCOPED_TRACE("line " + testing::PrintToString(c.line));
		std::istringstream in(c.line + "\n" + "7\n");
		EXPECT_EQ(judge(in), c.verdict);
		EXPECT_EQ(judge(in), "year 7") << "on the next line";
		EXPECT_EQ(judge(in), "end") << "after the next line";
	}
}

// A line longer than a piece is read in several: what falls at the end of
// a piece, a CR above all, is judged as anywhere else.
TEST(Entry, LinesLongerThanAPieceAreJudgedWhole)
{
	const std::size_t pezzo = pezzoriga - 1;	// bytes kept in a full piece
	struct { char riempi; std::string coda; std::string verdict; } casi[] = {
		{ '1', "\r\n", "range" },
		{ '1', "\r", "digits" },	// no LF after the CR: the CR is part of the line
		{ '1', "\rx\n", "digits" },
		{ '1', "\r\r\n", "digits" },
		{ '1', "\r5\n", "digits" },
		{ '1', "\0\n"s, "digits" },
		{ '1', "5\n", "range" },
		{ '0', "\r\n", "year 0" },
		{ '0', "7\r\n", "year 7" },
		{ '0', "x\n", "digits" },
		{ '0', "1900\n", "year 1900" },
	};
	for (std::size_t fine : { pezzo, 2 * pezzo })
		for (std::size_t lunghezza = fine - 4; lunghezza <= fine + 4; lunghezza++)
			for (const auto &c : casi) {
				std::string line = std::string(lunghezza, c.riempi) + c.coda;
				std::istringstream in(line + "7\n");
				SCOPED_TRACE(testing::PrintToString(c.coda) + " after " + std::to_string(lunghezza) + " of " + c.riempi);
				if (c.coda.back() == '\n') {
					EXPECT_EQ(judge(in), c.verdict);
					EXPECT_EQ(judge(in), "year 7");
				} else {
					EXPECT_EQ(judge(in), c.verdict);	// the line runs on to the end
				}
				EXPECT_EQ(judge(in), "end");
			}
}

// Long runs of digits and zeros are passed over in bulk: a byte next to
// the digits in ASCII, or one with the digits' low bits, is found wherever
// it falls.
TEST(Entry, ANonDigitIsFoundAnywhereInALongRun)
{
	for (char strano : { '/', ':', ';', '?', ' ', '\xb0', '\xb9', '\x70', '\0' })
		for (std::size_t dove = 0; dove < 48; dove++) {
			SCOPED_TRACE(testing::PrintToString(strano) + " at " + std::to_string(dove));
			std::string cifre(48, '7'), zeri(48, '0');
			cifre[dove] = strano;
			zeri[dove] = strano;
			std::istringstream in(cifre + "\n" + zeri + "\n" + zeri.substr(0, dove) + "1996\n");
			EXPECT_EQ(judge(in), "digits");
			EXPECT_EQ(judge(in), "digits");
			EXPECT_EQ(judge(in), "year 1996");
		}
}

TEST(Entry, EndOfInput)
{
	struct { std::string input; std::string first; } casi[] = {
		{ "", "end" },
		{ "2000", "year 2000" },	// a last line cut off by the end is still a line
		{ "20x0", "digits" },
		{ "2000\r", "digits" },		// no LF after the CR: the CR is part of the line
		{ std::string(40, '0') + "1900", "year 1900" },
	};
	for (const auto &c : casi) {
		SCOPED_TRACE("input " + testing::PrintToString(c.input));
		std::istringstream in(c.input);
		EXPECT_EQ(judge(in), c.first);
		EXPECT_EQ(judge(in), "end");
		EXPECT_EQ(judge(in), "end") << "a second time";
	}
}

TEST(Entry, ConversionSaturatesInsteadOfOverflowing)
{
	struct { const char *anno; int intero; } casi[] = {
		{ "", 0 }, { "0", 0 }, { "00012", 12 }, { "9999", 9999 },
		{ "214748364", 214748364 }, { "2147483646", 2147483646 },
		{ "2147483647", INT_MAX }, { "2147483648", INT_MAX }, { "2147483650", INT_MAX },
		{ "4294967296", INT_MAX }, { "9999999999999999999", INT_MAX },
	};
	for (auto c : casi)
		EXPECT_EQ(convertianno(c.anno), c.intero) << "entry " << testing::PrintToString(std::string(c.anno));
}

// A stream buffer that gives its text, then fails as a device can: by
// throwing, which the stream takes as an error of its own (badbit).
class Failing : public std::streambuf {
	std::string text;
	bool given = false;

	int_type underflow() override
	{
		if (given || text.empty())
			throw std::runtime_error("the device failed");
		given = true;
		setg(text.data(), text.data(), text.data() + text.size());
		return traits_type::to_int_type(text[0]);
	}

public:
	explicit Failing(std::string t) : text(std::move(t)) {}
};

// An error of the stream ends the line as the end of the input does, and
// the next read finds the end: the reading never goes round for ever.
TEST(Entry, AStreamErrorEndsTheLine)
{
	struct { std::string text; std::string first; } casi[] = {
		{ "", "end" },
		{ "20", "year 20" },
		{ "20x", "digits" },
		{ std::string(pezzoriga + 10, '0') + "1900", "year 1900" },
		{ std::string(3 * pezzoriga, '1'), "range" },
	};
	for (const auto &c : casi) {
		SCOPED_TRACE(std::to_string(c.text.size()) + " bytes, then an error");
		Failing failing(c.text);
		std::istream in(&failing);
		alarm(10);	// a reading that goes round for ever ends the tests
		EXPECT_EQ(judge(in), c.first);
		EXPECT_EQ(judge(in), "end");
		alarm(0);
		EXPECT_TRUE(in.bad());
	}
}
