// The standard streams on their file descriptors, for the POSIX console
// layer: each insertion into standard output in one write, standard input
// read in blocks for the lines and a byte at a time for a key.
#ifndef STREAMS_POSIX_H
#define STREAMS_POSIX_H

// Puts std::cout and std::cin on standard output and standard input. When
// the program ends by itself, a standard input that can seek (a file) is
// left just after the last byte used.
void apriflussi();

// The monotonic clock, in milliseconds.
long long adesso();

// What prossimobyte gives when no byte came in time.
const int nessunbyte = -2;

// The next byte of standard input, 0 to 255: one received already and not
// yet used, else one read on its own from the descriptor, so that what
// follows it stays there. Waits for it until adesso() reaches entro, or
// for ever when entro is negative; a byte that is already there is taken
// however late. nessunbyte when none came in time; EOF at the end of the
// input, and when it cannot be read.
int prossimobyte(long long entro);

// Drops what has been received and not used.
void scartaricevuti();

// How many bytes of standard input prossimobyte can take now without
// waiting: those received and not used, and those the descriptor holds.
long byteinattesa();

// The error (an errno value) of the first write to standard output that
// failed, or 0 when every write has succeeded.
int erroreuscita();

#endif
