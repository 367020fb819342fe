// Where a key ends, decided from its bytes alone, with no terminal and no
// wait. Each row says which bytes arrive and how many of them the key
// takes; the counts are written out from ECMA-48 and UTF-8, not worked out
// by the decoder.
#include <string>

#include <gtest/gtest.h>

#include "key_decoder.h"

namespace {

// How the key starting at the first byte of bytes ends: the number of
// bytes it takes, and a "+" after it when the bytes ran out while the key
// still asked for more (a key whose end is then told by the silence after
// it).
std::string taken(const std::string &bytes)
{
	statotasto s = {};
	for (std::size_t k = 0; k < bytes.size(); k++) {
		int esito = decodificabyte(s, static_cast<unsigned char>(bytes[k]));
		if (esito == tastofinisce)
			return std::to_string(k + 1);
		if (esito == tastoescluso)
			return k == 0 ? "a first byte excluded" : std::to_string(k);
	}
	return std::to_string(bytes.size()) + "+";
}

std::string hex(const std::string &bytes)
{
	std::string shown;
	for (unsigned char c : bytes) {
		const char *cifre = "0123456789abcdef";
		shown += std::string(shown.empty() ? "" : " ") + cifre[c >> 4] + cifre[c & 15];
	}
	return shown;
}

// Every first byte at an edge of its range, followed by one byte of each
// kind. The columns: a continuation byte at each end of its range (0x80,
// 0xbf), a final byte ('~'), a parameter byte ('0'), an intermediate byte
// (' '), a plain letter ('x'), ESC.
const char followers[] = { '\x80', '\xbf', '~', '0', ' ', 'x', '\x1b' };

struct FirstByte {
	unsigned char first;
	const char *expected[7];
};

const FirstByte grid[] = {
	// A byte on its own.
	{ 0x00, { "1", "1", "1", "1", "1", "1", "1" } },
	// Escape: Alt with whatever key follows; Alt with Escape may still
	// start a sequence.
	{ 0x1b, { "2", "2", "2", "2", "2", "2", "2+" } },
	{ 0x7f, { "1", "1", "1", "1", "1", "1", "1" } },
	// Continuation bytes and the two leads of overlong forms never start
	// a sequence.
	{ 0x80, { "1", "1", "1", "1", "1", "1", "1" } },
	{ 0xbf, { "1", "1", "1", "1", "1", "1", "1" } },
	{ 0xc0, { "1", "1", "1", "1", "1", "1", "1" } },
	{ 0xc1, { "1", "1", "1", "1", "1", "1", "1" } },
	// Two-byte leads: a continuation byte ends the key, anything else is
	// not the key's.
	{ 0xc2, { "2", "2", "1", "1", "1", "1", "1" } },
	{ 0xdf, { "2", "2", "1", "1", "1", "1", "1" } },
	// Three- and four-byte leads: a continuation byte, and more to come.
	{ 0xe0, { "2+", "2+", "1", "1", "1", "1", "1" } },
	{ 0xef, { "2+", "2+", "1", "1", "1", "1", "1" } },
	{ 0xf0, { "2+", "2+", "1", "1", "1", "1", "1" } },
	{ 0xf4, { "2+", "2+", "1", "1", "1", "1", "1" } },
	// Past the last code point: no lead.
	{ 0xf5, { "1", "1", "1", "1", "1", "1", "1" } },
	{ 0xff, { "1", "1", "1", "1", "1", "1", "1" } },
};

TEST(KeyDecoder, EveryFirstByteAtTheEdgesOfItsRange)
{
	for (const FirstByte &row : grid)
		for (int k = 0; k < 7; k++) {
			std::string bytes = { static_cast<char>(row.first), followers[k] };
			EXPECT_EQ(taken(bytes), row.expected[k]) << hex(bytes);
		}
}

struct Row {
	const char *name;
	std::string bytes;
	const char *expected;
};

// Keys of several bytes, each followed by the bytes just inside and just
// outside the range that decides where it ends.
const Row rows[] = {
	// CSI: parameter bytes 0x30 to 0x3f, intermediate bytes 0x20 to 0x2f,
	// a final byte 0x40 to 0x7e.
	{ "CsiLowestFinal", "\033[@x", "3" },
	{ "CsiHighestFinal", "\033[~x", "3" },
	{ "CsiLowestParameter", "\033[0A", "4" },
	{ "CsiHighestParameter", "\033[?A", "4" },
	{ "CsiLowestIntermediate", "\033[ @", "4" },
	{ "CsiHighestIntermediate", "\033[/@", "4" },
	{ "CsiParametersThenAnIntermediate", "\033[1;5 q", "7" },
	{ "CsiBelowTheIntermediates", "\033[\x1f", "2" },
	{ "CsiAboveTheFinals", "\033[\x7f", "2" },
	{ "CsiWithAByteFromTheUpperHalf", "\033[\xc3", "2" },
	{ "CsiParametersThenBelowTheIntermediates", "\033[1;\x1f", "4" },
	{ "CsiParametersThenAboveTheFinals", "\033[15\x7f", "4" },
	{ "CsiParametersThenEscape", "\033[1\033[A", "3" },
	{ "CsiCutShort", "\033[1;", "4+" },
	// The Linux console's F1 to F5: ESC [ [ and one final byte.
	{ "LinuxConsoleF1", "\033[[Ax", "4" },
	{ "LinuxConsoleF5", "\033[[Ex", "4" },
	{ "LinuxConsoleThenNoFinal", "\033[[\x7f", "3" },
	{ "LinuxConsoleThenAParameter", "\033[[1", "3" },
	// SS3: one final byte.
	{ "Ss3BelowTheFinals", "\033O?", "2" },
	{ "Ss3LowestFinal", "\033O@x", "3" },
	{ "Ss3HighestFinal", "\033O~x", "3" },
	{ "Ss3AboveTheFinals", "\033O\x7f", "2" },
	{ "Ss3F1", "\033OPx", "3" },
	// Alt: Escape, then a key of its own.
	{ "AltS", "\033sx", "2" },
	{ "AltBackspace", "\033\x7fx", "2" },
	{ "AltCtrlA", "\033\x01x", "2" },
	{ "AltEGrave", "\033\xc3\xa8x", "3" },
	{ "AltEuro", "\033\xe2\x82\xacx", "4" },
	{ "AltWithALeadThenNoContinuation", "\033\xc3x", "2" },
	{ "AltUp", "\033\033[Ax", "4" },
	{ "AltF1", "\033\033OPx", "4" },
	{ "AltEscapeThenALetter", "\033\033x", "2" },
	{ "AltEscapeThenEscape", "\033\033\033", "2" },
	// UTF-8, two bytes: the key ends at its continuation byte, whatever
	// follows.
	{ "Utf8C2Then7f", "\xc2\x80\x7f", "2" },
	{ "Utf8C2Then80", "\xc2\x80\x80", "2" },
	{ "Utf8DfThenBf", "\xdf\xbf\xbf", "2" },
	{ "Utf8DfThenC0", "\xdf\xbf\xc0", "2" },
	{ "Utf8C2ThenC0", "\xc2\xc0", "1" },
	{ "Utf8DfThen7f", "\xdf\x7f", "1" },
	// Three bytes.
	{ "Utf8E0SecondThen7f", "\xe0\xa0\x7f", "2" },
	{ "Utf8E0SecondThen80", "\xe0\xa0\x80", "3" },
	{ "Utf8EfSecondThenBf", "\xef\xbf\xbf", "3" },
	{ "Utf8EfSecondThenC0", "\xef\xbf\xc0", "2" },
	{ "Utf8E0Then80", "\xe0\xa0\x80\x80", "3" },
	{ "Utf8EfThenBf", "\xef\xbf\xbf\xbf", "3" },
	{ "Utf8E0ThenC0", "\xe0\xc0", "1" },
	// Four bytes.
	{ "Utf8F0ThirdThen7f", "\xf0\x90\x80\x7f", "3" },
	{ "Utf8F0ThirdThen80", "\xf0\x90\x80\x80", "4" },
	{ "Utf8F4ThirdThenBf", "\xf4\x8f\xbf\xbf", "4" },
	{ "Utf8F4ThirdThenC0", "\xf4\x8f\xbf\xc0", "3" },
	{ "Utf8F0Then80", "\xf0\x90\x80\x80\x80", "4" },
	{ "Utf8F4ThenBf", "\xf4\x8f\xbf\xbf\xbf", "4" },
	{ "Utf8F0SecondThenEscape", "\xf0\x9f\033", "2" },
	// Truncated: the bytes stop while the key asks for more.
	{ "Utf8TruncatedAfterTheLead", "\xe2", "1+" },
	{ "Utf8TruncatedAfterTwoOfFour", "\xf0\x9f\x98", "3+" },
	{ "EscapeAlone", "\033", "1+" },
};

TEST(KeyDecoder, KeysOfSeveralBytes)
{
	for (const Row &row : rows)
		EXPECT_EQ(taken(row.bytes), row.expected) << row.name << ": " << hex(row.bytes);
}

// After a key has ended, whichever way, the decoder starts afresh: the
// byte a key excluded is the next key's first.
TEST(KeyDecoder, EachKeyStartsAfresh)
{
	statotasto s = {};
	EXPECT_EQ(decodificabyte(s, 0xe2), tastoinizia);
	EXPECT_EQ(decodificabyte(s, 0x1b), tastoescluso);
	EXPECT_EQ(decodificabyte(s, 0x1b), tastoinizia) << "the excluded Escape starts a key of its own";
	EXPECT_EQ(decodificabyte(s, '['), tastoinizia);
	EXPECT_EQ(decodificabyte(s, 'A'), tastofinisce);
	EXPECT_EQ(decodificabyte(s, 0xc3), tastoinizia);
	EXPECT_EQ(decodificabyte(s, 0xa8), tastofinisce);
	EXPECT_EQ(decodificabyte(s, '['), tastofinisce) << "a '[' of its own is a plain key";
}

} // namespace
