// The user's character set, as the C library reads it, for showing
// outside text: where each character of a string begins and ends, and
// whether a terminal of that set prints it. The program's own locale stays
// the classic one.
#ifndef CHARACTER_SET_H
#define CHARACTER_SET_H

#include <cstddef>
#include <string_view>

#ifndef _WIN32
#include <iconv.h>
#include <locale.h>
#endif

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
#ifndef _WIN32
	locale_t localita = nullptr;	// the locale's classes, where it is installed
	iconv_t conversione = reinterpret_cast<iconv_t>(-1);	// from the set to wchar_t
#endif
};

// The name of the user's locale for LC_CTYPE: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty, as the C library reads
// them; nullptr when none is.
const char *nomeutente();

#endif
