// Reading a typed year from a stream, and its conversion to a number.
#ifndef YEAR_ENTRY_H
#define YEAR_ENTRY_H

#include <istream>

// Room for one entry: at most 19 bytes and the terminator.
const int lunghezzaanno = 20;

// The line is read in pieces of at most this many bytes less one. Only
// leggianno needs it; it is declared here for the tests, which put what
// matters at the ends of pieces.
const int pezzoriga = 16384;

// Reads one line of in into anno, as a zero-terminated entry of at most 19
// bytes that the checks judge as they would judge the whole line; the
// newline, or the CR LF, that ends the line is not stored. Nothing of the
// line is left in the stream, however long it is. An error of the stream
// ends the line as the end of the input does.
// Returns 0 when the input ended before a byte of the line could be read
// (anno is then empty), 1 otherwise. A last line cut off by the end of the
// input is still a line.
int leggianno(std::istream &in, char anno[lunghezzaanno]);

// The decimal value of an entry made only of digits, any number of them.
// Values above the largest int give the largest int: the conversion never
// overflows, and the range check rejects them all the same.
int convertianno(const char *anno);

#endif
