// Where a key press ends, told from its bytes alone: no I/O, no clock.
//
// A key press sends one byte or several: Escape sequences for the arrows
// and function keys, Escape before a key held with Alt, a UTF-8 sequence
// for a letter beyond ASCII. The bytes are handed over one at a time, and
// for each the decoder says whether the key goes on, ends with it, or had
// already ended before it. Waiting for the bytes, and for how long, is the
// caller's: a key whose bytes stop coming ends where they stop.
#ifndef KEY_DECODER_H
#define KEY_DECODER_H

// What a byte is to the key being decoded.
enum {
	tastoinizia,	// the key's, and more of it may follow
	tastofinisce,	// the key's, and its last
	tastoescluso,	// not the key's: the key ended before it
};

// How far a key has got. A new key starts from statotasto{}; after a
// byte that ends the key, or that it excludes, the state is new again.
struct statotasto {
	int fase;
	int mancanti;	// continuation bytes a UTF-8 lead still asks for
};

// Takes the next byte of the key, 0 to 255, and says what it is to it:
// tastoinizia, tastofinisce or tastoescluso. A key's first byte is always
// the key's.
int decodificabyte(statotasto &s, int byte);

#endif
