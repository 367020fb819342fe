// The two checks on a typed year and the leap-year rule.
//
// A check returns 0 when it accepts and 1 when it rejects; a check that
// rejects has already written its complaint to standard output.
#ifndef YEAR_CHECKS_H
#define YEAR_CHECKS_H

// Accepts an entry made only of the digits 0 to 9 (the empty entry too).
int controllocaratteri(const char *anno);

// Accepts a year that is not above 9999.
int controlloanno(int intero);

// 1 when anno is a leap year of the Gregorian calendar, 0 otherwise.
int controllobisestile(int anno);

#endif
