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

// An argument as a refusal shows it: on one line, with no control byte
// that could reach a terminal. Newline, tab and carriage return show as
// \n, \t and \r, Escape as \033, any other C0 control and DEL as \xHH,
// and a C1 control, as UTF-8 encodes it, as its two bytes \xc2\xHH.
// Everything else, UTF-8 letters included, shows as it is.
std::string mostraargomento(const std::string &argomento);

#endif
