// Fuzz target: where keys end. The input is any stream of bytes, decoded
// key after key as the key read does, and the decoding is checked against
// properties that every rule must keep.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "key_decoder.h"

static void verifica(bool vero, const char *cosa, const std::uint8_t *data, std::size_t size, std::size_t dove)
{
	if (vero)
		return;
	std::fprintf(stderr, "%s, at byte %zu of:", cosa, dove);
	for (std::size_t k = 0; k < size; k++)
		std::fprintf(stderr, " %02x", data[k]);
	std::fprintf(stderr, "\n");
	std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	std::size_t inizio = 0;	// the first byte of the key being decoded
	std::size_t somma = 0;	// the bytes the keys so far have taken

	while (inizio < size) {
		statotasto s = {};
		std::size_t k = inizio;
		std::size_t lunghezza = 0;
		for (; k < size; k++) {
			int esito = decodificabyte(s, data[k]);
			verifica(esito == tastoinizia || esito == tastofinisce || esito == tastoescluso,
			         "an answer that is none of the three", data, size, k);
			if (esito == tastoescluso) {
				verifica(k > inizio, "a key's first byte left to what follows", data, size, k);
				lunghezza = k - inizio;
				break;
			}
			if (esito == tastofinisce) {
				lunghezza = k - inizio + 1;
				break;
			}
		}
		if (k == size)
			lunghezza = size - inizio;	// the bytes stopped: the key ends there
		verifica(lunghezza >= 1, "a key of no bytes", data, size, inizio);
		if (data[inizio] >= 0xc2 && data[inizio] <= 0xf4) {
			verifica(lunghezza <= 4, "a key led by UTF-8 past four bytes", data, size, inizio);
		}
		somma += lunghezza;
		inizio += lunghezza;
	}
	verifica(somma == size, "the keys' lengths do not add up to the stream's", data, size, size);
	return 0;
}
