// The command line: --help, --version, and nothing else.
#ifndef OPTIONS_H
#define OPTIONS_H

// Reads the arguments, argv[1] to argv[argc - 1]. With none, or only the
// "--" that ends the options, returns -1: the dialogue starts. Otherwise
// answers them and returns the exit status: 0 after --help (or /? on
// Windows) and --version, 2 after an argument that is neither, which is
// named on standard error with nothing on standard output.
int leggiopzioni(int argc, char *argv[]);

#endif
