// The command line: --help, --version, and nothing else.
#ifndef OPTIONS_H
#define OPTIONS_H

#include <string>

// Reads the arguments, argv[1] to argv[argc - 1]. With none, or only the
// "--" that ends the options, returns -1: the dialogue starts. Otherwise
// answers them and returns the exit status: 0 after --help (or /? on
// Windows) and --version, 2 after an argument that is neither, which is
// named on standard error with nothing on standard output.
// The first "--" ends the options, wherever it stands: after it, every
// argument is an operand, and is refused. A refused
// argument is shown as mostraargomento shows it. The answers are written
// through the program's own standard output: preparaconsole comes first.
int leggiopzioni(int argc, char *argv[]);

// The character sets a refusal is written for.
enum {
	insiemeascii,	// the C locale's: ASCII alone
	insiemeottobit,	// one of eight bits, such as ISO-8859-1
	insiemeutf8,	// UTF-8
};

// The user's character set, as the first of LC_ALL, LC_CTYPE and LANG
// that is set names it, the way the C library reads them. The program's
// own locale stays the classic one.
int insiemeutente();

// An argument as a refusal shows it, for a terminal of character set
// insieme: on one line, with no byte that the terminal could take as a
// command. Newline, tab and carriage return show as \n, \t and \r,
// Escape as \033, any other C0 control and DEL as \xHH. In UTF-8, a C1
// control (U+0080 to U+009F) shows as its two bytes \xc2\xHH, and each
// byte that forms no character as \xHH; in a set of eight bits, each byte
// from 0x80 to 0x9f, the C1 controls there, as \xHH; in ASCII, each byte
// from 0x80 up. Everything else shows as it is: letters, accented ones
// included, as the user's set writes them.
std::string mostraargomento(const std::string &argomento, int insieme);

#endif
