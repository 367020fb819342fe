/*
 * Runs one line through the reader and the checks with their output captured, then sums up the
 * outcome as a string that tests can compare.
 */
#include "judge.h"

#include <cstring>
#include <iostream>
#include <sstream>

#include "messages.h"
#include "year_checks.h"
#include "year_entry.h"

Judgement judgeline(std::istream &in)
{
	Judgement j;
	char anno[lunghezzaanno];
	std::ostringstream out;
	// The checks' complaints go to out, which dies with this call, so std::cout must get its old
	// buffer back before the return.
	std::streambuf *old = std::cout.rdbuf(out.rdbuf());

	j.ended = leggianno(in, anno) == 0;
	// Bounded by the array: the copy into entry would run past an unterminated one.
	j.terminated = std::memchr(anno, '\0', sizeof anno) != nullptr;
	if (j.terminated)
		j.entry = anno;
	if (!j.ended && j.terminated) {
		j.errore = controllocaratteri(anno);
		if (j.errore == 0) {
			j.intero = convertianno(anno);
			j.errore = controlloanno(j.intero);
		}
	}
	std::cout.rdbuf(old);
	j.written = out.str();
	return j;
}

std::string verdict(const Judgement &j)
{
	if (!j.terminated)
		return "an entry with no terminator";
	if (j.ended)
		return j.entry.empty() ? "end" : "end with a non-empty entry";
	if (j.errore == 0)
		return j.written.empty() ? "year " + std::to_string(j.intero) : "a year, but wrote '" + j.written + "'";
	// The digit check's rejection skips the conversion, leaving intero at its initial -1.
	if (j.intero == -1)
		return j.written == msg::cifre ? "digits" : "digits, but wrote '" + j.written + "'";
	return j.written == msg::massimo ? "range" : "range, but wrote '" + j.written + "'";
}
