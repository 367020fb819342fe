// Judging one typed line as the dialogue does: read it, the digit check,
// and only for an entry of digits the conversion and the range check.
// Shared by the line reader's tests and the fuzz target.
#ifndef JUDGE_H
#define JUDGE_H

#include <istream>
#include <string>

struct Judgement {
	bool ended = false;	// the input ended before the line: nothing judged
	bool terminated = false;	// the entry read had its terminator
	std::string entry;	// the entry read, when it had one
	int errore = 0;		// what the checks gave: 0 accepted, 1 rejected
	int intero = -1;	// the converted year, when the digit check accepted
	std::string written;	// what the checks wrote
};

Judgement judgeline(std::istream &in);

// The judgement in a word, for comparing: "end", "digits" or "range" for
// a complaint, "year N" for a year accepted; with what went wrong when a
// complaint is not the check's own text.
std::string verdict(const Judgement &j);

#endif
