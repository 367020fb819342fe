// How a refusal shows the argument it refuses, for the user's character
// set: nothing of it may reach a terminal as a command, and letters show
// as that set writes them. The rule is checked against a second, plainer
// model of it on every short string over the edge bytes of each set, and
// what it shows is read back as a terminal of the set would read it.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "character_set.h"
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

std::string utf8encoded(std::uint32_t cp)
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

// The locales made for the tests, in the build tree. Each test that needs
// them says so and reports itself skipped without them.
bool madelocales()
{
	if (std::string(BISESTILE_LOCALES).empty())
		return false;
	setenv("LOCPATH", BISESTILE_LOCALES, 1);
	return true;
}

#define NEEDSLOCALES()                                                                                  \
	do {                                                                                            \
		if (!madelocales())                                                                     \
			GTEST_SKIP() << "needs localedef and the C library's locale sources (Debian's " \
			                "locales) when the build is configured";                        \
	} while (0)

// The rule a second time, through another door of the C library: each
// character as mbrtowc reads it in the locale, printable as iswprint says.
// A piece is a character shown as it is, or the escape of a byte or a
// character. A locale that is not installed is read by its name: UTF-8
// without the classes (but its C1 controls), anything else as ASCII.
struct Piece {
	std::string text;
	bool raw;
};

std::vector<Piece> controls(unsigned char c)
{
	std::string e = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == 0x1b ? "\\033"
	                : c < 0x20 || c == 0x7f ? hexbyte(c) : std::string(1, static_cast<char>(c));
	return { { e, c >= 0x20 && c != 0x7f } };
}

// The model reads in the locale l, or by the name where l is null.
std::vector<Piece> model(const std::string &b, const char *locale, locale_t l)
{
	bool byname = l == nullptr;
	bool utf8 = byname ? std::strstr(locale, ".UTF-8") != nullptr : false;
	locale_t before = byname ? nullptr : uselocale(l);
	std::vector<Piece> pieces;
	for (std::size_t k = 0; k < b.size();) {
		unsigned char c = static_cast<unsigned char>(b[k]);
		if (c < 0x80) {
			pieces.push_back(controls(c)[0]);
			k++;
			continue;
		}
		std::size_t n = 0;
		bool printable = false;
		if (byname && utf8) {
			std::size_t m = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
			std::uint32_t cp = c & (0x7f >> m);
			bool whole = m > 0 && k + m <= b.size();
			for (std::size_t j = 1; whole && j < m; j++) {
				whole = (static_cast<unsigned char>(b[k + j]) & 0xc0) == 0x80;
				cp = cp << 6 | (b[k + j] & 0x3f);
			}
			if (whole && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff) && utf8encoded(cp) == b.substr(k, m)) {
				n = m;
				printable = cp > 0x9f;
			}
		} else if (!byname) {
			std::mbstate_t state{};
			wchar_t w;
			std::size_t r = std::mbrtowc(&w, b.data() + k, b.size() - k, &state);
			if (r != static_cast<std::size_t>(-1) && r != static_cast<std::size_t>(-2) && r != 0) {
				n = r;
				printable = std::iswprint(static_cast<wint_t>(w));
				// A character of more than one wchar_t gives the rest
				// with no more bytes.
				while (!std::mbsinit(&state) && std::mbrtowc(&w, "", 0, &state) == 0)
					printable = printable && std::iswprint(static_cast<wint_t>(w));
			}
		}
		if (n == 0) {
			pieces.push_back({ hexbyte(c), false });
			n = 1;
		} else {
			pieces.push_back({ printable ? b.substr(k, n) : hexbytes(b.substr(k, n)), printable });
		}
		k += n;
	}
	if (!byname)
		uselocale(before);
	return pieces;
}

// Text of the locale's set read as a terminal of that set reads it, in
// one stream: its characters, or "" where a byte is no character.
class Terminal {
	iconv_t cd;
	locale_t l;

public:
	explicit Terminal(const char *locale)
	{
		l = newlocale(LC_CTYPE_MASK, locale, nullptr);
		locale_t before = uselocale(l != nullptr ? l : LC_GLOBAL_LOCALE);
		cd = iconv_open("WCHAR_T", l != nullptr ? nl_langinfo(CODESET) : "UTF-8");
		uselocale(before);
	}
	~Terminal()
	{
		if (ready())
			iconv_close(cd);
		if (l != nullptr)
			freelocale(l);
	}
	bool ready() const { return cd != reinterpret_cast<iconv_t>(-1); }

	// Whether the set prints w: by the locale's classes, or, where it is
	// not installed, all but the controls.
	bool prints(wchar_t w) const
	{
		if (l != nullptr)
			return iswprint_l(static_cast<wint_t>(w), l);
		return w >= 0x20 && w != 0x7f && !(w >= 0x80 && w <= 0x9f);
	}

	std::wstring read(const std::string &text, bool &whole) const
	{
		std::wstring wide(text.size() + 4, L'\0');
		char *in = const_cast<char *>(text.data());
		char *out = reinterpret_cast<char *>(wide.data());
		std::size_t inleft = text.size(), outleft = wide.size() * sizeof(wchar_t);
		iconv(cd, nullptr, nullptr, nullptr, nullptr);
		whole = iconv(cd, &in, &inleft, &out, &outleft) != static_cast<std::size_t>(-1);
		wide.resize(wide.size() - outleft / sizeof(wchar_t));
		return wide;
	}
};

struct Alphabet {
	const char *name;
	const char *locale;
	std::vector<unsigned char> bytes;	// of strings of one to three bytes
	std::vector<unsigned char> tail;	// of the last three of a string of four
};

// The edge bytes of each range of the sets, and the bytes just outside
// them: of ASCII, of the controls, of the bytes that lead and follow.
const std::vector<unsigned char> ascii = { 0x00, 0x09, 0x0a, 0x0d, 0x1b, 0x1f, 0x20, 0x27, 0x5c, 'x', 0x7e, 0x7f };
std::vector<unsigned char> with(std::vector<unsigned char> more)
{
	more.insert(more.begin(), ascii.begin(), ascii.end());
	return more;
}
const std::vector<unsigned char> utf8bytes = with({ 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0,
                                                    0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff });
const std::vector<unsigned char> utf8tail = { 0x27, 0x5c, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0 };
const std::vector<unsigned char> eightbit = with({ 0x80, 0x81, 0x9f, 0xa0, 0xa4, 0xbd, 0xbf, 0xc0, 0xe8, 0xff });
const std::vector<unsigned char> eightbittail = { 0x27, 0x5c, 0x80, 0x9f, 0xa0, 0xff };
const std::vector<unsigned char> cjkbytes = with({ 0x2f, 0x30, 0x39, 0x3a, 0x3f, 0x40, 0x80, 0x81, 0x8d, 0x8e,
                                                   0x8f, 0x90, 0x9f, 0xa0, 0xa1, 0xa2, 0xb0, 0xc6, 0xc7, 0xdf,
                                                   0xe0, 0xef, 0xf0, 0xf9, 0xfa, 0xfc, 0xfd, 0xfe, 0xff });
const std::vector<unsigned char> cjktail = { 0x27, 0x2f, 0x30, 0x39, 0x3a, 0x40, 0x5c, 0x7e, 0x80, 0x81, 0xa1, 0xfe, 0xff };

class Quoting : public ::testing::TestWithParam<Alphabet> {};

// Every string of one to three bytes over the set's alphabet, and of four
// that ends over its tail: the program's rule gives what the model gives,
// and the refusal, read as one stream by a terminal of the set, is
// printable characters, each piece of it read as it was read alone: no
// byte shown as it is joins a backslash or the closing quote.
TEST_P(Quoting, AgreesWithAModelOfItsRuleOnEveryShortString)
{
	NEEDSLOCALES();
	const Alphabet &a = GetParam();
	insieme set(a.locale);
	Terminal terminal(a.locale);
	ASSERT_TRUE(terminal.ready()) << a.locale;
	locale_t l = newlocale(LC_CTYPE_MASK, a.locale, nullptr);
	long wrong = 0, tried = 0;
	auto check = [&](const std::string &b) {
		tried++;
		std::string shown = mostraargomento(b, set);
		std::vector<Piece> pieces = model(b, a.locale, l);
		std::string expected;
		std::wstring apart = L"'";
		bool whole = true;
		for (const Piece &p : pieces) {
			expected += p.text;
			bool alone;
			apart += terminal.read(p.text, alone);
			whole = whole && alone;
		}
		apart += L"'";
		bool together;
		std::wstring read = terminal.read("'" + shown + "'", together);
		bool printable = true;
		for (wchar_t w : read)
			printable = printable && terminal.prints(w);
		std::string fault = shown != expected ? "the model's \"" + expected + "\""
		                    : !whole || !together ? std::string("bytes of no character reach the terminal")
		                    : read != apart ? std::string("a byte joins the next as the terminal reads it")
		                    : !printable ? std::string("a character the set does not print") : "";
		if (!fault.empty() && ++wrong <= 10)
			ADD_FAILURE() << hexbytes(b) << " shows as \"" << shown << "\": " << fault;
	};
	for (std::size_t n = 1; n <= 4; n++) {
		std::vector<std::size_t> index(n, 0);
		for (;;) {
			std::string b;
			for (std::size_t k = 0; k < n; k++)
				b += static_cast<char>(k == 0 || n < 4 ? a.bytes[index[k]] : a.tail[index[k]]);
			check(b);
			std::size_t k = 0;	// the next string, as an odometer turns
			while (k < n && ++index[k] == (k == 0 || n < 4 ? a.bytes.size() : a.tail.size()))
				index[k++] = 0;
			if (k == n)
				break;
		}
	}
	if (l != nullptr)
		freelocale(l);
	EXPECT_EQ(wrong, 0) << "of " << tried;
}

INSTANTIATE_TEST_SUITE_P(Refusal, Quoting, ::testing::Values(
	Alphabet{ "Utf8", "C.UTF-8", utf8bytes, utf8tail },
	Alphabet{ "Utf8NamedWithoutItsSet", "hi_IN", utf8bytes, utf8tail },
	Alphabet{ "Utf8NotInstalled", "de_DE.UTF-8", utf8bytes, utf8tail },
	Alphabet{ "Latin1", "it_IT.ISO-8859-1", eightbit, eightbittail },
	Alphabet{ "Latin9", "it_IT.ISO-8859-15@euro", eightbit, eightbittail },
	Alphabet{ "Koi8r", "ru_RU.KOI8-R", eightbit, eightbittail },
	Alphabet{ "Gbk", "zh_CN.GBK", cjkbytes, cjktail },
	Alphabet{ "Gb18030", "zh_CN.GB18030", cjkbytes, cjktail },
	Alphabet{ "Big5", "zh_TW.Big5", cjkbytes, cjktail },
	Alphabet{ "Big5Hkscs", "zh_HK.BIG5-HKSCS", cjkbytes, cjktail },
	Alphabet{ "ShiftJis", "ja_JP.SJIS", cjkbytes, cjktail },
	Alphabet{ "EucJp", "ja_JP.EUC-JP", cjkbytes, cjktail },
	Alphabet{ "EucKr", "ko_KR.EUC-KR", cjkbytes, cjktail },
	Alphabet{ "TheCLocale", "C", eightbit, eightbittail },
	Alphabet{ "ASetNotInstalled", "it_IT.ISO-8859-2", eightbit, eightbittail }),
	byname<Alphabet>);

// What the rows mean, each in the locale it names.
struct Shown {
	const char *name;
	const char *locale;
	std::string argument;
	std::string shown;
};

class QuotingRows : public ::testing::TestWithParam<Shown> {};

TEST_P(QuotingRows, ShowsTheArgumentSafely)
{
	NEEDSLOCALES();
	insieme set(GetParam().locale);
	EXPECT_EQ(mostraargomento(GetParam().argument, set), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Refusal, QuotingRows, ::testing::Values(
	Shown{ "ABlankAsTyped", "C", "a b", "a b" },
	Shown{ "ControlsAsEscapes", "C.UTF-8", "\n\t\r\033\x01\x7f", "\\n\\t\\r\\033\\x01\\x7f" },
	Shown{ "LettersInUtf8", "C.UTF-8", "\xc3\xa8\xc3\x88\xe2\x82\xac", "\xc3\xa8\xc3\x88\xe2\x82\xac" },
	Shown{ "C1ControlsInUtf8", "C.UTF-8", "\xc2\x9b" "2J\xc2\x85", "\\xc2\\x9b" "2J\\xc2\\x85" },
	Shown{ "ANoBreakSpaceInUtf8", "C.UTF-8", "\xc2\xa0", "\xc2\xa0" },
	Shown{ "ALeadBeforeDelIsNoC1Control", "C.UTF-8", "\xc2\x7f", "\\xc2\\x7f" },
	Shown{ "RawC1BytesInUtf8", "C.UTF-8", "\x9b" "2J\x90", "\\x9b" "2J\\x90" },
	Shown{ "ATruncatedLead", "C.UTF-8", "\xe2\x82", "\\xe2\\x82" },
	Shown{ "AnOverlongSlash", "C.UTF-8", "\xc0\xaf", "\\xc0\\xaf" },
	Shown{ "ASurrogate", "C.UTF-8", "\xed\xa0\x80", "\\xed\\xa0\\x80" },
	Shown{ "PastTheLastCodePoint", "C.UTF-8", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80" },
	Shown{ "ALineSeparatorIsNoLetter", "C.UTF-8", "a\xe2\x80\xa8" "b", "a\\xe2\\x80\\xa8" "b" },
	Shown{ "AnUnassignedCodePoint", "C.UTF-8", "\xcd\xb8", "\\xcd\\xb8" },
	Shown{ "Utf8WithoutItsSetInTheName", "hi_IN", "\xe2\x82\xac\x9b", "\xe2\x82\xac\\x9b" },
	Shown{ "Utf8ByTheNameOfALocaleNotInstalled", "de_DE.UTF-8", "\xc3\xa8\xc2\x9b", "\xc3\xa8\\xc2\\x9b" },
	Shown{ "RawC1BytesInLatin1", "it_IT.ISO-8859-1", "\x9b" "2J\x85\x90", "\\x9b" "2J\\x85\\x90" },
	Shown{ "LettersInLatin1", "it_IT.ISO-8859-1", "\xe8\xc8\xa0\xff", "\xe8\xc8\xa0\xff" },
	Shown{ "Latin1WithoutItsSetInTheName", "it_IT", "\xe8\x9b", "\xe8\\x9b" },
	Shown{ "AEuroSignOfUtf8InLatin1", "it_IT.ISO-8859-1", "\xe2\x82\xac", "\xe2\\x82\xac" },
	Shown{ "TheEuroSignInLatin9", "it_IT.ISO-8859-15@euro", "\xa4", "\xa4" },
	Shown{ "BoxDrawingInKoi8r", "ru_RU.KOI8-R", "\x81\xd2\xc1\xcd\xcb\xc1\x81", "\x81\xd2\xc1\xcd\xcb\xc1\x81" },
	Shown{ "ALeadBeforeAnEscapeInBig5", "zh_TW.Big5", "ab\xb0\033[2J", "ab\\xb0\\033[2J" },
	Shown{ "ALeadAtTheEndInBig5", "zh_TW.Big5", "ab\xb0", "ab\\xb0" },
	Shown{ "ACharacterWithABackslashInBig5", "zh_TW.Big5", "\xb3\x5c", "\xb3\x5c" },
	Shown{ "ACharacterOfTwoCodePointsInBig5Hkscs", "zh_HK.BIG5-HKSCS", "\x88\x62", "\x88\x62" },
	Shown{ "LettersWithATrailBelow0xa0InGbk", "zh_CN.GBK", "\x82\x83\xa0\x80", "\x82\x83\xa0\x80" },
	Shown{ "FourBytesInGb18030", "zh_CN.GB18030", "\x81\x30\x84\x36\x81\x30\x81\x30\x81\x30",
	       "\x81\x30\x84\x36\\x81\\x30\\x81\\x30\\x81" "0" },	// U+00A5, the C1 control U+0080, a lead
	Shown{ "LettersInShiftJis", "ja_JP.SJIS", "\x93\xfa\x96\x7b\x8c\xea\xb1", "\x93\xfa\x96\x7b\x8c\xea\xb1" },
	Shown{ "HalfWidthKatakanaInEucJp", "ja_JP.EUC-JP", "\x8e\xb1\x8e", "\x8e\xb1\\x8e" },
	Shown{ "ThreeBytesInEucJp", "ja_JP.EUC-JP", "\x8f\xb0\xa1", "\x8f\xb0\xa1" },
	Shown{ "LettersInEucKr", "ko_KR.EUC-KR", "\xc7\xd1\xb1\xdb\xa1", "\xc7\xd1\xb1\xdb\\xa1" },
	Shown{ "NoLettersBeyondAscii", "C", "\xe8\xc3\xa8", "\\xe8\\xc3\\xa8" },
	Shown{ "NoLettersInASetNotInstalled", "it_IT.ISO-8859-2", "\xe8", "\\xe8" }),
	byname<Shown>);

// Windows' rule, on the UTF-16 of its command line, for an output that
// carries every character (a console) and for one that carries those of
// the first 256 alone, as a code page of eight bits does.
int all(char32_t)
{
	return 1;
}

int firstpage(char32_t c)
{
	return c < 0x100;
}

struct WideShown {
	const char *name;
	int (*carries)(char32_t);
	std::u16string argument;
	std::u16string shown;
};

class WideQuoting : public ::testing::TestWithParam<WideShown> {};

TEST_P(WideQuoting, ShowsTheArgumentSafely)
{
	std::u16string shown = mostraargomentolargo(GetParam().argument, GetParam().carries);
	EXPECT_TRUE(shown == GetParam().shown) << std::string(shown.begin(), shown.end());
}

INSTANTIATE_TEST_SUITE_P(Refusal, WideQuoting, ::testing::Values(
	WideShown{ "AsciiAsTyped", all, u"--x 1", u"--x 1" },
	WideShown{ "ControlsAsOnOtherSystems", all, u"\n\t\r\x1b[2J\x01\x7f", u"\\n\\t\\r\\033[2J\\x01\\x7f" },
	WideShown{ "LettersAsTyped", all, u"citt\u00e0\u20ac\u03a9", u"citt\u00e0\u20ac\u03a9" },
	WideShown{ "C1Controls", all, u"\u0080\u009b" "2J\u009f\u00a0", u"\\u0080\\u009b" "2J\\u009f\u00a0" },
	WideShown{ "LineAndParagraphSeparators", all, u"a\u2028b\u2029", u"a\\u2028b\\u2029" },
	WideShown{ "APairBeyondTheFirstPlane", all, u"\U0001f600", u"\U0001f600" },
	WideShown{ "AHighSurrogateAlone", all, u"\xd83dx", u"\\ud83dx" },
	WideShown{ "ALowSurrogateAlone", all, u"\xde00", u"\\ude00" },
	WideShown{ "AHighSurrogateAtTheEnd", all, u"a\xd83d", u"a\\ud83d" },
	WideShown{ "APairTheWrongWayRound", all, u"\xde00\xd83d", u"\\ude00\\ud83d" },
	WideShown{ "LettersTheOutputLacks", firstpage, u"\u00e0\u20ac\u0100", u"\u00e0\\u20ac\\u0100" },
	WideShown{ "APairTheOutputLacks", firstpage, u"\U0001f600", u"\\U0001f600" },
	WideShown{ "TheLastCodePoint", firstpage, u"\U0010ffff", u"\\U0010ffff" }),
	byname<WideShown>);

// The user's locale, from the environment as the C library reads it:
// LC_ALL, then LC_CTYPE, then LANG, the first that is set and not empty.
struct Environment {
	const char *name;
	const char *lcall, *lcctype, *lang;	// nullptr: not set
	const char *locale;
};

class UsersLocale : public ::testing::TestWithParam<Environment> {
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

TEST_P(UsersLocale, IsTheOneTheEnvironmentNames)
{
	const char *name = nomeutente();
	EXPECT_EQ(std::string(name != nullptr ? name : "(none)"), GetParam().locale);
}

INSTANTIATE_TEST_SUITE_P(Refusal, UsersLocale, ::testing::Values(
	Environment{ "NoneSet", nullptr, nullptr, nullptr, "(none)" },
	Environment{ "Lang", nullptr, nullptr, "it_IT.UTF-8", "it_IT.UTF-8" },
	Environment{ "LcAllFirst", "C", "it_IT.UTF-8", "it_IT.UTF-8", "C" },
	Environment{ "LcCtypeBeforeLang", nullptr, "it_IT", "it_IT.UTF-8", "it_IT" },
	Environment{ "AnEmptyOneIsNotSet", "", "it_IT.UTF-8", "C", "it_IT.UTF-8" },
	Environment{ "AllEmpty", "", "", "", "(none)" }),
	byname<Environment>);

} // namespace
