#include "year_entry.h"

#include <algorithm>
#include <climits>
#include <cstring>

static const char cifre[] = "0123456789";

// What the entry holds once the line holds a non-digit: a single non-digit,
// for the digit check to reject. Which one does not matter.
static const char noncifra = 'x';

int leggianno(std::istream &in, char anno[lunghezzaanno])
{
	char pezzo[pezzoriga];
	int n = 0;		// digits in the entry, none of them a leading zero
	int solocifre = 1;	// the line holds only digits, so far
	int letto = 0;		// any byte of the line, its newline included

	// The entry keeps only what the checks need to give the whole line its
	// verdict: the digits after the leading zeros, up to 19 of them (past
	// that the range check rejects the line anyway), while the line holds
	// only digits.
	for (;;) {
		// A piece ends at the LF, which is taken but not stored, at the
		// end of the input, or when it is full. A full piece is never
		// followed by the LF: getline takes the LF first, so a CR LF
		// always ends within one piece. Like every read, getline first
		// flushes the tied standard output.
		in.getline(pezzo, sizeof pezzo);
		std::size_t presi = static_cast<std::size_t>(in.gcount());
		bool conlf = in.good();
		std::size_t tenuti = conlf ? presi - 1 : presi;

		if (presi > 0)
			letto = 1;
		if (conlf && tenuti > 0 && pezzo[tenuti - 1] == '\r')
			tenuti--;	// a CR LF ends the line as an LF does
		if (solocifre) {
			// getline ends the piece with a NUL, and a CR ends it here;
			// neither is a digit, so no span runs past the piece.
			std::size_t k = n == 0 ? std::strspn(pezzo, "0") : 0;
			std::size_t corsa = std::strspn(pezzo + k, cifre);
			std::size_t copiati = std::min(corsa, static_cast<std::size_t>(lunghezzaanno - 1 - n));
			std::memcpy(anno + n, pezzo + k, copiati);
			n += static_cast<int>(copiati);
			solocifre = k + corsa == tenuti;
		}

		// Only a full piece lets the line go on; the LF, the end of the
		// input and an error of the stream all end it.
		if (in.rdstate() != std::ios_base::failbit)
			break;
		in.clear();
	}
	if (!solocifre) {
		anno[0] = noncifra;
		n = 1;
	}
	anno[n] = '\0';
	return letto;
}

int convertianno(const char *anno)
{
	int intero = 0;

	for (int k = 0; anno[k] != '\0'; k++) {
		int d = anno[k] - '0';
		// Whether intero * 10 + d would pass INT_MAX, found out without
		// working it out, since that would overflow.
		if (intero > INT_MAX / 10 || (intero == INT_MAX / 10 && d > INT_MAX % 10))
			return INT_MAX;
		intero = intero * 10 + d;
	}
	return intero;
}
