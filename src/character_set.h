// The user's character set, for showing outside text. On Linux and the
// like, as the C library reads it: where each character of a string begins
// and ends, and whether a terminal of that set prints it; the program's own
// locale stays the classic one. On Windows, the command line in UTF-16,
// and what standard error can carry of it.
#ifndef CHARACTER_SET_H
#define CHARACTER_SET_H

#include <cstddef>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <iconv.h>
#include <locale.h>

class insieme {
public:
	// The set of the locale nome, as LC_CTYPE would take it; nullptr is
	// the C locale. Where the locale is not installed, the name decides:
	// UTF-8 by its codeset, and otherwise ASCII alone.
	explicit insieme(const char *nome);
	~insieme();
	insieme(const insieme &) = delete;
	insieme &operator=(const insieme &) = delete;

	// The character that testo begins with, at a byte from 0x80 up: its
	// length in bytes, or 0 where no character of the set begins there
	// (a byte of no character, or one that testo cuts short); stampabile
	// tells whether the set prints it.
	std::size_t carattere(std::string_view testo, int &stampabile) const;

private:
	int tipo;
	locale_t localita = nullptr;	// the locale's classes, where it is installed
	iconv_t conversione = reinterpret_cast<iconv_t>(-1);	// from the set to wchar_t
};

// The name of the user's locale for LC_CTYPE: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty, as the C library reads
// them; nullptr when none is.
const char *nomeutente();
#else
// Argument k of the command line, argomento in the C runtime's argv, as
// the user typed it: in UTF-16, from the command line of Windows.
std::u16string argomentolargo(int k, const char *argomento);

// Whether standard error carries c: a console every character, a pipe or
// a file those of the ANSI code page.
int portaerrore(char32_t c);

// Writes riga on standard error: on a console as it is, and elsewhere in
// the ANSI code page, each newline as CR LF.
void scrivierrore(const std::u16string &riga);
#endif

#endif
