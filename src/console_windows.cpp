// Console operations for the Windows console, through the command
// interpreter and the C runtime.

#include "console.h"

#include <cstdio>
#include <cstdlib>

#include <conio.h>

void preparaconsole()
{
	// The runtime buffers standard output when it is a pipe or a file;
	// unbuffered, each message is written before the interpreter, which
	// shares the output, writes its own.
	std::setvbuf(stdout, nullptr, _IONBF, 0);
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
