// Where a key ends, decided from its bytes alone, with no terminal and no
// wait. Each row says which bytes arrive and how many of them the key
// takes; the counts are written out from ECMA-48 and UTF-8, not worked out
// by the decoder.
#include <algorithm>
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
		if (esito != tastoinizia)
			return "a result of " + std::to_string(esito) + " at byte " + std::to_string(k + 1);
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
	// Alt with a control key starts no sequence, and a '[' after a
	// CSI's parameter bytes is its final byte.
	{ "AltCtrlAThenACsi", "\033\x01[A", "2" },
	{ "AltCtrlAThenAnSs3", "\033\x01OP", "2" },
	{ "ABracketAfterAParameterIsFinal", "\033[1[x", "4" },
	{ "ABracketAfterAnIntermediateIsFinal", "\033[ [x", "4" },
	// SS3: parameter bytes, then one final byte.
	{ "Ss3BelowTheParameters", "\033O/", "2" },
	{ "Ss3AnIntermediateByte", "\033O P", "2" },
	{ "Ss3LowestParameter", "\033O0Px", "4" },
	{ "Ss3HighestParameter", "\033O?", "3+" },
	{ "Ss3ModifiedF1", "\033O1;5Px", "6" },
	{ "Ss3ModifierAlone", "\033O5Px", "4" },
	{ "Ss3ParametersThenNoFinal", "\033O5\x7f", "3" },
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

// The rules a second time, as a recogniser over a whole string rather
// than a machine fed a byte at a time: the length of the key at the start
// of the n bytes at b, the bytes stopping where they stop.
std::size_t modellength(const unsigned char *b, std::size_t n)
{
	auto at = [&](std::size_t k) { return k < n ? static_cast<int>(b[k]) : -1; };
	auto in = [](int c, int lo, int hi) { return c >= lo && c <= hi; };
	// A key that is no escape sequence: a UTF-8 letter, as many of its
	// continuation bytes as came, or else one byte.
	auto letter = [&](std::size_t k) {
		int c = at(k);
		int asks = in(c, 0xc2, 0xdf) ? 1 : in(c, 0xe0, 0xef) ? 2 : in(c, 0xf0, 0xf4) ? 3 : 0;
		std::size_t len = 1;
		while (asks-- > 0 && in(at(k + len), 0x80, 0xbf))
			len++;
		return len;
	};
	// Up to where bytes in [lo, hi] run from k, then one final byte if
	// one comes.
	auto runthenfinal = [&](std::size_t k, int lo, int hi) {
		while (in(at(k), lo, hi))
			k++;
		return in(at(k), 0x40, 0x7e) ? k + 1 : k;
	};
	if (at(0) != 0x1b)
		return letter(0);
	std::size_t k = 1;	// where a sequence's introducer would be
	if (at(1) == 0x1b) {
		// Alt with Escape: whole, unless a sequence follows.
		if (at(2) != '[' && at(2) != 'O')
			return 2;
		k = 2;
	} else if (at(1) == -1) {
		return 1;
	} else if (at(1) != '[' && at(1) != 'O') {
		return 1 + letter(1);	// Alt with a key
	}
	if (at(k) == 'O')
		return runthenfinal(k + 1, 0x30, 0x3f);	// SS3
	if (at(k + 1) == '[')
		return in(at(k + 2), 0x40, 0x7e) ? k + 3 : k + 2;	// the Linux console's ESC [ [
	return runthenfinal(k + 1, 0x20, 0x3f);	// CSI
}

// What the decoder says that is none of its three results: no model's
// length.
const std::size_t noresult = static_cast<std::size_t>(-1);

// The decoder's length of the same key: the bytes it takes until one ends
// the key or is excluded, or until they stop.
std::size_t decoderlength(const unsigned char *b, std::size_t n)
{
	statotasto s = {};
	for (std::size_t k = 0; k < n; k++) {
		int esito = decodificabyte(s, b[k]);
		if (esito == tastofinisce)
			return k + 1;
		if (esito == tastoescluso)
			return k;
		if (esito != tastoinizia)
			return noresult;
	}
	return n;
}

// Every string of up to five bytes over the bytes at the edges of every
// range the rules name, and a letter: 29 bytes, 21 million strings, each
// decoded key after key by both, which must agree on every key's length.
// One test for each first byte, so that no test holds the processor for
// long on a slow machine.
const unsigned char alphabet[] = { 0x00, 0x01, 0x1a, 0x1b, 0x1c, 0x1f, 0x20, 0x2f, 0x30, 0x3f,
                                   0x40, 0x4f, 0x5b, 0x5c, 0x7e, 0x7f, 0x80, 0xbf, 0xc0, 0xc1,
                                   0xc2, 0xdf, 0xe0, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 'x' };

class ModelOfTheRules : public ::testing::TestWithParam<unsigned char> {};

TEST_P(ModelOfTheRules, AgreesOnEveryShortStringFromThisByte)
{
	const std::size_t letters = sizeof alphabet, longest = 5;
	std::size_t index[longest] = {};
	unsigned char b[longest] = { GetParam() };
	long disagreements = 0;
	for (std::size_t n = 1; n <= longest; n++) {
		std::fill(index, index + n, 0);
		for (;;) {
			for (std::size_t k = 1; k < n; k++)
				b[k] = alphabet[index[k]];
			for (std::size_t p = 0; p < n;) {
				std::size_t model = modellength(b + p, n - p), decoder = decoderlength(b + p, n - p);
				if (model != decoder) {
					if (++disagreements <= 10)
						ADD_FAILURE() << "at byte " << p << " of " << hex(std::string(b, b + n)) << ": the model's key takes "
						              << model << " bytes, the decoder's "
						              << (decoder == noresult ? "none of its three results" : std::to_string(decoder));
					break;
				}
				p += model;
			}
			std::size_t k = 1;	// the next string, as an odometer turns
			while (k < n && ++index[k] == letters)
				index[k++] = 0;
			if (k == n)
				break;
		}
	}
	EXPECT_EQ(disagreements, 0);
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, ModelOfTheRules, ::testing::ValuesIn(alphabet),
	[](const ::testing::TestParamInfo<unsigned char> &i) { return "First" + hex(std::string(1, static_cast<char>(i.param))); });

} // namespace
