// Console operations for the Windows console, through the command
// interpreter and the C runtime.

#include "console.h"

#include <cstdio>
#include <cstdlib>

#include <conio.h>
#include <fcntl.h>
#include <io.h>

void preparaconsole()
{
	// The runtime buffers standard output when it is a pipe or a file;
	// unbuffered, each message is written before the interpreter, which
	// shares the output, writes its own.
	std::setvbuf(stdout, nullptr, _IONBF, 0);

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
