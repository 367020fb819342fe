#include "year_entry.h"

#include <climits>

// What a NUL byte of the line becomes in the entry: SUB, the character
// ASCII sets aside to stand in for one that cannot be kept. As a NUL it
// would end the entry early and hide the rest of the line from the checks.
static const char sostituto = '\x1a';

static int cifra(int c)
{
	return c >= '0' && c <= '9';
}

// Adds byte c of the line to the entry of n bytes, keeping in it only what
// can change the checks' verdict on the whole line:
// - leading zeros are dropped, as they change neither check;
// - once the entry is full, a digit more changes nothing: the entry holds
//   a non-digit already (the digit check rejects) or 19 digits without a
//   leading zero (the range check rejects);
// - a non-digit past a full entry of digits makes the line rejected by the
//   digit check, so it takes the last place.
static void aggiungi(char anno[lunghezzaanno], int &n, int &solocifre, int c)
{
	if (c == '\0')
		c = sostituto;
	if (n == 0 && c == '0')
		return;
	if (n < lunghezzaanno - 1) {
		anno[n++] = static_cast<char>(c);
		if (!cifra(c))
			solocifre = 0;
	} else if (solocifre && !cifra(c)) {
		anno[n - 1] = static_cast<char>(c);
		solocifre = 0;
	}
}

int leggianno(std::istream &in, char anno[lunghezzaanno])
{
	int n = 0;
	int solocifre = 1;
	int letto = 0;	// any byte of the line, its newline included
	int cr = 0;	// a CR held back: it belongs to the entry only if no LF follows
	int c;

	anno[0] = '\0';
	// The sentry flushes the tied standard output before the read.
	std::istream::sentry pronto(in, true);
	if (!pronto)
		return 0;

	std::streambuf *sb = in.rdbuf();
	while ((c = sb->sbumpc()) != EOF) {
		letto = 1;
		if (c == '\n')
			break;
		if (cr)
			aggiungi(anno, n, solocifre, '\r');
		cr = c == '\r';
		if (!cr)
			aggiungi(anno, n, solocifre, c);
	}
	if (c == EOF) {
		if (cr)
			aggiungi(anno, n, solocifre, '\r');
		in.setstate(std::ios_base::eofbit);
	}
	anno[n] = '\0';
	return letto;
}

int convertianno(const char *anno)
{
	int intero = 0;

	for (int k = 0; anno[k] != '\0'; k++) {
		int d = anno[k] - '0';
		if (intero > (INT_MAX - d) / 10)
			return INT_MAX;
		intero = intero * 10 + d;
	}
	return intero;
}
