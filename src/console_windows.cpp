// Console operations for the Windows console, through the command
// interpreter and the C runtime.

#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include <conio.h>
#include <fcntl.h>
#include <io.h>

// The error of the first write to standard output that failed; 0 while
// none has.
static int primoerrore;

// Standard output: each insertion is handed to the runtime's own write at
// once, in text mode (each newline as CR LF), before the interpreter, which
// shares the output, writes its own. A write that fails makes the stream
// bad, and later insertions write nothing; its error is kept.
class uscitadiretta : public std::streambuf {
	std::streamsize xsputn(const char *s, std::streamsize n) override
	{
		std::streamsize fatti = 0;

		while (fatti < n) {
			int scritti = _write(_fileno(stdout), s + fatti, static_cast<unsigned>(n - fatti));
			if (scritti > 0) {
				fatti += scritti;
				continue;
			}
			if (primoerrore == 0)
				primoerrore = scritti < 0 ? errno : EIO;
			break;
		}
		return fatti;
	}

	int_type overflow(int_type c) override
	{
		if (traits_type::eq_int_type(c, traits_type::eof()))
			return traits_type::not_eof(c);
		char b = traits_type::to_char_type(c);
		return xsputn(&b, 1) == 1 ? c : traits_type::eof();
	}
};

void preparaconsole()
{
	static uscitadiretta *uscita = new uscitadiretta;

	std::cout.rdbuf(uscita);

	// Redirected input is read as the bytes it holds, as on other systems:
	// in the runtime's text mode a Ctrl-Z byte would end it, even in the
	// middle of a line. The line reading itself takes CR LF as a line end.
	// The console keeps text mode, where Ctrl-Z then Enter ends the input.
	if (!_isatty(_fileno(stdin)))
		_setmode(_fileno(stdin), _O_BINARY);
}

void puliscischermo()
{
	std::system("cls");
}

void pausa()
{
	std::system("pause");
}

int leggitasto()
{
	return _getch();
}

int statouscita()
{
	if (primoerrore == 0)
		return 0;
	std::cerr << std::string("bisestile: errore di scrittura: ") + std::strerror(primoerrore) + "\n";
	return 1;
}
