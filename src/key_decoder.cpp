// The rules of where a key ends.
//
// - A byte on its own is a key: every byte that none of the rules below
//   takes further, whatever its value (a C0 control, DEL, a C1 byte, a byte
//   that can never start UTF-8).
// - ESC alone is the Escape key; followed by another key it is that key
//   with Alt. Followed by '[' it starts a control sequence (CSI), by 'O' a
//   single shift (SS3).
// - A CSI goes on over parameter bytes (0x30 to 0x3f) and intermediate
//   bytes (0x20 to 0x2f) and ends with its final byte (0x40 to 0x7e), as
//   ECMA-48 has it. The Linux console sends F1 to F5 as ESC [ [ and one
//   final byte.
// - SS3 goes on over parameter bytes (0x30 to 0x3f), as some terminals
//   send F1 to F4 with a modifier (ESC O 1 ; 5 P), and ends with its final
//   byte.
// - A UTF-8 lead byte asks for one (0xc2 to 0xdf), two (0xe0 to 0xef) or
//   three (0xf0 to 0xf4) continuation bytes (0x80 to 0xbf).
// - A byte that cannot go on a sequence begun is not the key's: it ends the
//   key before it and is the first byte of what follows.

#include "key_decoder.h"

// Where a key has got to.
enum {
	inizio,		// nothing yet
	dopoesc,	// ESC
	dopoescesc,	// ESC ESC: Alt with Escape, which may still start a sequence
	dopocsi,	// ESC [
	sequenza,	// ESC [ and parameter or intermediate bytes
	consolelinux,	// ESC [ [
	doposs3,	// ESC O, and parameter bytes
	utf8,		// a UTF-8 lead, waiting for its continuation bytes
};

#define ESC 0x1b	// first byte of every escape sequence
#define CSI '['		// after ESC: a control sequence follows
#define SS3 'O'		// after ESC: one final byte follows

static int intermedioparametro(int c)
{
	return c >= 0x20 && c <= 0x3f;
}

static int parametro(int c)
{
	return c >= 0x30 && c <= 0x3f;
}

static int finale(int c)
{
	return c >= 0x40 && c <= 0x7e;
}

static int continuazione(int c)
{
	return c >= 0x80 && c <= 0xbf;
}

// How many continuation bytes a UTF-8 lead byte asks for; 0 for a byte
// that leads nothing.
static int seguitoutf8(int c)
{
	if (c >= 0xc2 && c <= 0xdf)
		return 1;
	if (c >= 0xe0 && c <= 0xef)
		return 2;
	if (c >= 0xf0 && c <= 0xf4)
		return 3;
	return 0;
}

// A new state, and what the byte that led to it was.
static int diventa(statotasto &s, int fase, int esito)
{
	s.fase = esito == tastoinizia ? fase : inizio;
	return esito;
}

// A key's own first byte, after nothing or after the ESC of Alt.
static int primodeltasto(statotasto &s, int c)
{
	s.mancanti = seguitoutf8(c);
	if (s.mancanti > 0)
		return diventa(s, utf8, tastoinizia);
	return diventa(s, inizio, tastofinisce);
}

int decodificabyte(statotasto &s, int c)
{
	switch (s.fase) {
	case inizio:
		if (c == ESC)
			return diventa(s, dopoesc, tastoinizia);
		return primodeltasto(s, c);
	case dopoesc:
	case dopoescesc:
		if (c == CSI)
			return diventa(s, dopocsi, tastoinizia);
		if (c == SS3)
			return diventa(s, doposs3, tastoinizia);
		// Alt with Escape is whole unless a sequence follows.
		if (s.fase == dopoescesc)
			return diventa(s, inizio, tastoescluso);
		if (c == ESC)
			return diventa(s, dopoescesc, tastoinizia);
		return primodeltasto(s, c);
	case dopocsi:
		if (c == CSI)
			return diventa(s, consolelinux, tastoinizia);
		[[fallthrough]];	// the rest of a control sequence
	case sequenza:
		if (intermedioparametro(c))
			return diventa(s, sequenza, tastoinizia);
		return diventa(s, inizio, finale(c) ? tastofinisce : tastoescluso);
	case doposs3:
		if (parametro(c))
			return diventa(s, doposs3, tastoinizia);
		[[fallthrough]];	// a final byte ends it
	case consolelinux:
		return diventa(s, inizio, finale(c) ? tastofinisce : tastoescluso);
	case utf8:
		if (!continuazione(c))
			return diventa(s, inizio, tastoescluso);
		if (--s.mancanti > 0)
			return diventa(s, utf8, tastoinizia);
		return diventa(s, inizio, tastofinisce);
	}
	return diventa(s, inizio, tastoescluso);
}
