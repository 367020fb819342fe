// Fuzz target: the judging of typed lines. The input is any bytes; each
// of its lines in turn is read and judged as the dialogue does, and the
// outcome is checked against what the rules say of that line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "judge.h"
#include "messages.h"
#include "year_checks.h"

static void verifica(bool vero, const char *cosa, const std::string &riga)
{
	if (vero)
		return;
	std::cerr << cosa << ", on the line '";
	for (unsigned char c : riga) {
		if (c >= 0x20 && c < 0x7f && c != '\\') {
			std::cerr << c;
		} else {
			const char *cifre = "0123456789abcdef";
			std::cerr << "\\x" << cifre[c >> 4] << cifre[c & 15];
		}
	}
	std::cerr << "' (" << riga.size() << " bytes)\n";
	std::abort();
}

// The Gregorian rule, written out apart from the one under test.
static bool bisestilevero(long anno)
{
	return anno % 400 == 0 || (anno % 4 == 0 && anno % 100 != 0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const std::string input(reinterpret_cast<const char *>(data), size);
	std::istringstream in(input);
	std::size_t inizio = 0;

	while (inizio < input.size()) {
		// The line as the rules see it: up to its LF, less a CR before it.
		std::size_t lf = input.find('\n', inizio);
		std::size_t fine = lf == std::string::npos ? input.size() : lf;
		std::string riga = input.substr(inizio, fine - inizio);
		if (lf != std::string::npos && !riga.empty() && riga.back() == '\r')
			riga.pop_back();
		inizio = lf == std::string::npos ? input.size() : lf + 1;

		Judgement j = judgeline(in);
		verifica(!j.ended, "a line read as the end of input", riga);
		verifica(j.terminated, "an entry with no end", riga);
		verifica(in.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in) ==
		         static_cast<std::streamoff>(inizio), "not read up to the end of the line", riga);

		bool solocifre = riga.find_first_not_of("0123456789") == std::string::npos;
		std::size_t prima = riga.find_first_not_of('0');
		std::string valore = prima == std::string::npos ? "" : riga.substr(prima);
		if (!solocifre) {
			verifica(j.errore != 0 && j.written == msg::cifre, "a non-digit without the digit complaint alone", riga);
		} else if (valore.size() > 4) {
			verifica(j.errore != 0 && j.written == msg::massimo, "a year above 9999 without the range complaint alone", riga);
		} else {
			long atteso = valore.empty() ? 0 : std::stol(valore);
			verifica(j.errore == 0 && j.written.empty(), "a year up to 9999 refused", riga);
			verifica(j.intero == atteso, "the wrong year", riga);
			verifica((controllobisestile(j.intero) != 0) == bisestilevero(atteso), "the wrong verdict", riga);
		}
	}
	Judgement j = judgeline(in);
	verifica(j.ended && j.written.empty(), "no end of input after the last line", "");
	return 0;
}
