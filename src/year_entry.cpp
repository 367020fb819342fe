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

// How many of the n bytes at p, from the first, are the byte c, or digits
// when c is 0: a run that cannot change the entry.
static std::size_t tratto(const char *p, std::size_t n, char c)
{
	std::size_t k = 0;
	if (c != 0)
		while (k < n && p[k] == c)
			k++;
	else
		while (k < n && cifra(static_cast<unsigned char>(p[k])))
			k++;
	return k;
}

// Adds the n bytes at p, the next piece of the line, to the entry, as
// aggiungi would byte by byte, but passes over in bulk the runs that
// change nothing: leading zeros, and digits once the entry is full.
static void aggiungipezzo(char anno[lunghezzaanno], int &n, int &solocifre, const char *p, std::size_t quanti)
{
	std::size_t k = 0;
	while (k < quanti) {
		if (n == lunghezzaanno - 1) {
			if (!solocifre)
				return;	// the digit check rejects it, whatever follows
			k += tratto(p + k, quanti - k, 0);
		} else if (n == 0) {
			k += tratto(p + k, quanti - k, '0');
		}
		if (k < quanti)
			aggiungi(anno, n, solocifre, static_cast<unsigned char>(p[k++]));
	}
}

int leggianno(std::istream &in, char anno[lunghezzaanno])
{
	char pezzo[pezzoriga];
	int n = 0;
	int solocifre = 1;
	int letto = 0;	// any byte of the line, its newline included

	anno[0] = '\0';
	// The sentry flushes the tied standard output before the read.
	std::istream::sentry pronto(in, true);
	if (!pronto)
		return 0;

	for (;;) {
		// A piece ends at the LF, which is taken but not stored, at the
		// end of the input, or when it is full. A full piece is never
		// followed by the LF: getline takes the LF first.
		in.getline(pezzo, sizeof pezzo);
		std::size_t presi = static_cast<std::size_t>(in.gcount());
		bool conlf = !in.fail() && !in.eof();
		std::size_t tenuti = conlf ? presi - 1 : presi;

		if (presi > 0)
			letto = 1;
		if (conlf && tenuti > 0 && pezzo[tenuti - 1] == '\r')
			tenuti--;	// a CR LF ends the line as an LF does
		aggiungipezzo(anno, n, solocifre, pezzo, tenuti);
		if (conlf || in.eof())
			break;
		in.clear(in.rdstate() & ~std::ios_base::failbit);
	}
	if (in.eof())
		in.clear(std::ios_base::eofbit);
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
