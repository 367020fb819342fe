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

#ifndef _WIN32
class insieme;

// An argument as a refusal shows it, for a terminal of character set set:
// on one line, with no byte that the terminal could take as a command.
// Newline, tab and carriage return show as \n, \t and \r, Escape as \033,
// any other C0 control and DEL as \xHH. From 0x80 up, each character of
// the set that it prints shows as it is, letters as the user's set writes
// them; a character it does not print (a C1 control) shows as \xHH for
// each of its bytes, and so does each byte of no character. No byte that
// shows as it is can join the next to make a character.
std::string mostraargomento(const std::string &argomento, const insieme &set);
#endif

// An argument of Windows, in UTF-16, as a refusal shows it there, for an
// output that carries each character for which porta is 1: on one line,
// with nothing that the console could take as a command. The controls
// below 0x80 show as above; a C1 control, a line or paragraph separator, a
// surrogate that is half of no character, and a character the output
// cannot carry show as \uHHHH, or \UHHHHHHHH past U+FFFF. Everything else
// shows as it is.
std::u16string mostraargomentolargo(const std::u16string &argomento, int (*porta)(char32_t));

#endif
