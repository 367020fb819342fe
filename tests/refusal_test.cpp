// How a refusal shows the argument it refuses, for the user's character
// set: nothing of it may reach a terminal as a command, and letters show
// as that set writes them. The rule is checked against a second, plainer
// model of it on every short string, in each set.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "names.h"
#include "options.h"

namespace {

using ::operator<<;

std::string hexbyte(unsigned char c)
{
	const char *digits = "0123456789abcdef";
	return std::string("\\x") + digits[c >> 4] + digits[c & 15];
}

std::string hexbytes(const std::string &b)
{
	std::string shown;
	for (unsigned char c : b)
		shown += hexbyte(c);
	return shown;
}

std::string utf8(std::uint32_t cp)
{
	std::string e;
	if (cp < 0x80) {
		e += static_cast<char>(cp);
	} else if (cp < 0x800) {
		e += static_cast<char>(0xc0 | cp >> 6);
		e += static_cast<char>(0x80 | (cp & 0x3f));
	} else if (cp < 0x10000) {
		e += static_cast<char>(0xe0 | cp >> 12);
		e += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
		e += static_cast<char>(0x80 | (cp & 0x3f));
	} else {
		e += static_cast<char>(0xf0 | cp >> 18);
		e += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
		e += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
		e += static_cast<char>(0x80 | (cp & 0x3f));
	}
	return e;
}

// The rule a second time. A byte below 0x80 is a control or shows as it
// is. In UTF-8 a character is what its lead byte's bits say, when its
// code point is no surrogate, is at most U+10FFFF and is written back in
// the same bytes (no overlong form); a C1 control among them is escaped
// byte by byte, and so is each byte that starts no character.
std::string model(const std::string &b, int set)
{
	std::string out;
	for (std::size_t k = 0; k < b.size();) {
		unsigned char c = static_cast<unsigned char>(b[k]);
		if (c < 0x80) {
			out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == 0x1b ? "\\033"
			     : c < 0x20 || c == 0x7f ? hexbyte(c) : std::string(1, static_cast<char>(c));
			k++;
			continue;
		}
		if (set != insiemeutf8) {
			out += set == insiemeottobit && c >= 0xa0 ? std::string(1, static_cast<char>(c)) : hexbyte(c);
			k++;
			continue;
		}
		std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
		bool whole = n > 0 && k + n <= b.size();
		std::uint32_t cp = c & (0x7f >> n);
		for (std::size_t j = 1; whole && j < n; j++) {
			unsigned char d = static_cast<unsigned char>(b[k + j]);
			whole = (d & 0xc0) == 0x80;
			cp = cp << 6 | (d & 0x3f);
		}
		if (!whole || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || utf8(cp) != b.substr(k, n)) {
			out += hexbyte(c);
			k++;
		} else if (cp <= 0x9f) {
			for (std::size_t j = 0; j < n; j++)
				out += hexbyte(static_cast<unsigned char>(b[k + j]));
			k += n;
		} else {
			out += b.substr(k, n);
			k += n;
		}
	}
	return out;
}

struct CharacterSet {
	const char *name;
	int set;
};

class Quoting : public ::testing::TestWithParam<CharacterSet> {};

// Every string of one to four bytes, the longest a character takes, over
// the bytes at the edges of every range the rule names.
TEST_P(Quoting, AgreesWithAModelOfItsRuleOnEveryShortString)
{
	const unsigned char alphabet[] = { 0x00, 0x09, 0x0a, 0x1b, 0x1f, 0x20, 'x', 0x7f, 0x80, 0x8f, 0x9f, 0xa0,
	                                   0xbf, 0xc1, 0xc2, 0xdf, 0xe0, 0xed, 0xf0, 0xf4, 0xf5, 0xff };
	const std::size_t letters = sizeof alphabet, longest = 4;
	const int set = GetParam().set;
	long wrong = 0;
	for (std::size_t n = 1; n <= longest; n++) {
		std::size_t index[longest] = {};
		for (;;) {
			std::string b;
			for (std::size_t k = 0; k < n; k++)
				b += static_cast<char>(alphabet[index[k]]);
			std::string shown = mostraargomento(b, set);
			// What reaches the terminal: no C0 control, no DEL, and no C1
			// control of the set.
			bool safe = true;
			for (std::size_t k = 0; k < shown.size(); k++) {
				unsigned char c = static_cast<unsigned char>(shown[k]);
				unsigned char next = k + 1 < shown.size() ? static_cast<unsigned char>(shown[k + 1]) : 0;
				safe = safe && c >= 0x20 && c != 0x7f && !(set != insiemeutf8 && c >= 0x80 && c <= 0x9f) &&
				       !(set == insiemeascii && c >= 0x80) && !(set == insiemeutf8 && c == 0xc2 && next <= 0x9f);
			}
			if ((shown != model(b, set) || !safe) && ++wrong <= 10)
				ADD_FAILURE() << hexbytes(b) << " shows as \"" << shown << "\"; the model's \"" << model(b, set)
				              << "\"" << (safe ? "" : ", with a control byte in it");
			std::size_t k = 0;	// the next string, as an odometer turns
			while (k < n && ++index[k] == letters)
				index[k++] = 0;
			if (k == n)
				break;
		}
	}
	EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Refusal, Quoting, ::testing::Values(
	CharacterSet{ "Utf8", insiemeutf8 }, CharacterSet{ "EightBit", insiemeottobit },
	CharacterSet{ "Ascii", insiemeascii }),
	byname<CharacterSet>);

// What the rows mean, each in the set it names.
struct Shown {
	const char *name;
	int set;
	std::string argument;
	std::string shown;
};

class QuotingRows : public ::testing::TestWithParam<Shown> {};

TEST_P(QuotingRows, ShowsTheArgumentSafely)
{
	EXPECT_EQ(mostraargomento(GetParam().argument, GetParam().set), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Refusal, QuotingRows, ::testing::Values(
	Shown{ "ABlankAsTyped", insiemeascii, "a b", "a b" },
	Shown{ "ControlsAsEscapes", insiemeutf8, "\n\t\r\033\x01\x7f", "\\n\\t\\r\\033\\x01\\x7f" },
	Shown{ "LettersInUtf8", insiemeutf8, "\xc3\xa8\xc3\x88\xe2\x82\xac", "\xc3\xa8\xc3\x88\xe2\x82\xac" },
	Shown{ "C1ControlsInUtf8", insiemeutf8, "\xc2\x9b" "2J\xc2\x85", "\\xc2\\x9b" "2J\\xc2\\x85" },
	Shown{ "ANoBreakSpaceInUtf8", insiemeutf8, "\xc2\xa0", "\xc2\xa0" },
	Shown{ "ALeadBeforeDelIsNoC1Control", insiemeutf8, "\xc2\x7f", "\\xc2\\x7f" },
	Shown{ "RawC1BytesInUtf8", insiemeutf8, "\x9b" "2J\x90", "\\x9b" "2J\\x90" },
	Shown{ "ATruncatedLead", insiemeutf8, "\xe2\x82", "\\xe2\\x82" },
	Shown{ "AnOverlongSlash", insiemeutf8, "\xc0\xaf", "\\xc0\\xaf" },
	Shown{ "ASurrogate", insiemeutf8, "\xed\xa0\x80", "\\xed\\xa0\\x80" },
	Shown{ "PastTheLastCodePoint", insiemeutf8, "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80" },
	Shown{ "RawC1BytesInLatin1", insiemeottobit, "\x9b" "2J\x85\x90", "\\x9b" "2J\\x85\\x90" },
	Shown{ "LettersInLatin1", insiemeottobit, "\xe8\xc8\xa0\xff", "\xe8\xc8\xa0\xff" },
	Shown{ "AEuroSignOfUtf8InLatin1", insiemeottobit, "\xe2\x82\xac", "\xe2\\x82\xac" },
	Shown{ "NoLettersBeyondAscii", insiemeascii, "\xe8\xc3\xa8", "\\xe8\\xc3\\xa8" }),
	byname<Shown>);

// The user's character set, from the environment as the C library reads
// it: LC_ALL, then LC_CTYPE, then LANG, the first that is set and not
// empty.
struct Environment {
	const char *name;
	const char *lcall, *lcctype, *lang;	// nullptr: not set
	int set;
};

class UsersSet : public ::testing::TestWithParam<Environment> {
	std::string saved[3];
	bool had[3] = {};
	static constexpr const char *names[3] = { "LC_ALL", "LC_CTYPE", "LANG" };

protected:
	void SetUp() override
	{
		const Environment &e = GetParam();
		const char *values[3] = { e.lcall, e.lcctype, e.lang };
		for (int k = 0; k < 3; k++) {
			if (const char *v = std::getenv(names[k])) {
				had[k] = true;
				saved[k] = v;
			}
			if (values[k] != nullptr)
				setenv(names[k], values[k], 1);
			else
				unsetenv(names[k]);
		}
	}

	void TearDown() override
	{
		for (int k = 0; k < 3; k++) {
			if (had[k])
				setenv(names[k], saved[k].c_str(), 1);
			else
				unsetenv(names[k]);
		}
	}
};

TEST_P(UsersSet, IsTheOneTheEnvironmentNames)
{
	EXPECT_EQ(insiemeutente(), GetParam().set);
}

INSTANTIATE_TEST_SUITE_P(Refusal, UsersSet, ::testing::Values(
	Environment{ "NoneSet", nullptr, nullptr, nullptr, insiemeascii },
	Environment{ "Utf8", nullptr, nullptr, "it_IT.UTF-8", insiemeutf8 },
	Environment{ "Utf8InLowerCase", nullptr, nullptr, "en_US.utf8", insiemeutf8 },
	Environment{ "Utf8WithAModifier", nullptr, nullptr, "sr_RS.UTF-8@latin", insiemeutf8 },
	Environment{ "TheCLocaleInUtf8", nullptr, nullptr, "C.UTF-8", insiemeutf8 },
	Environment{ "Latin1", nullptr, nullptr, "it_IT.ISO-8859-1", insiemeottobit },
	Environment{ "ALocaleWithoutItsSet", nullptr, nullptr, "it_IT", insiemeottobit },
	Environment{ "ALocaleWithOnlyAModifier", nullptr, nullptr, "it_IT@euro", insiemeottobit },
	Environment{ "TheCLocale", nullptr, nullptr, "C", insiemeascii },
	Environment{ "ThePosixLocale", nullptr, nullptr, "POSIX", insiemeascii },
	Environment{ "LcAllFirst", "C", "it_IT.UTF-8", "it_IT.UTF-8", insiemeascii },
	Environment{ "LcCtypeBeforeLang", nullptr, "it_IT", "it_IT.UTF-8", insiemeottobit },
	Environment{ "AnEmptyOneIsNotSet", "", "it_IT.UTF-8", "C", insiemeutf8 }),
	byname<Environment>);

} // namespace
