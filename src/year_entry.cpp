#include "year_entry.h"

#include <climits>
#include <cstdint>
#include <cstring>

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

// Eight bytes of a line at a time, for passing over long runs: each byte
// has its own eight bits of the word.
static const std::uint64_t ottozeri = 0x3030303030303030u;	// "00000000"
static const std::uint64_t nibblealti = 0xf0f0f0f0f0f0f0f0u;
static const std::uint64_t ottosei = 0x0606060606060606u;

static std::uint64_t parola(const char *p)
{
	std::uint64_t w;
	std::memcpy(&w, p, sizeof w);
	return w;
}

// How many of the n bytes at p, from the first, are zeros.
static std::size_t zeriiniziali(const char *p, std::size_t n)
{
	std::size_t k = 0;
	while (k + 8 <= n && parola(p + k) == ottozeri)
		k += 8;
	while (k < n && p[k] == '0')
		k++;
	return k;
}

// How many of the n bytes at p, from the first, are digits. A word holds
// eight digits when each of its bytes is 0x30 to 0x3f, and still is once
// 6 is added to each (no carry can cross bytes then): 0x30 to 0x39.
static std::size_t cifreiniziali(const char *p, std::size_t n)
{
	std::size_t k = 0;
	for (; k + 8 <= n; k += 8) {
		std::uint64_t w = parola(p + k);
		if ((w & nibblealti) != ottozeri || ((w + ottosei) & nibblealti) != ottozeri)
			break;
	}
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
			k += cifreiniziali(p + k, quanti - k);
		} else if (n == 0) {
			k += zeriiniziali(p + k, quanti - k);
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
	for (;;) {
		// A piece ends at the LF, which is taken but not stored, at the
		// end of the input, or when it is full. A full piece is never
		// followed by the LF: getline takes the LF first. Like every
		// read, getline first flushes the tied standard output.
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
		// Whether intero * 10 + d would pass INT_MAX, asked with constants.
		if (intero > INT_MAX / 10 || (intero == INT_MAX / 10 && d > INT_MAX % 10))
			return INT_MAX;
		intero = intero * 10 + d;
	}
	return intero;
}
