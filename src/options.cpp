#include "options.h"

#include <cstring>
#include <iostream>
#include <string>

#ifndef BISESTILE_VERSION
#error "the build defines BISESTILE_VERSION, the project's version"
#endif

static int aiuto()
{
	std::cout << "Uso: bisestile [OPZIONE]\n"
	             "Chiede un anno e dice se e' bisestile secondo il calendario gregoriano.\n"
	             "Senza opzioni avvia il dialogo.\n"
	             "\n"
	             "      --help     mostra questo aiuto ed esce\n"
	             "      --version  mostra la versione ed esce\n"
	             "\n"
	             "Stato d'uscita: 0 se tutto va bene, 1 se la scrittura non riesce,\n"
	             "2 per un argomento sbagliato.\n"
	             "Il manuale: man bisestile\n";
	return 0;
}

static int versione()
{
	std::cout << "bisestile " BISESTILE_VERSION "\n"
	             "Copyright (c) 2026 gli autori di bisestile. Licenza MIT.\n";
	return 0;
}

// Whether argomento is an option this program knows.
static int opzione(const char *argomento)
{
	if (std::strcmp(argomento, "--help") == 0 || std::strcmp(argomento, "--version") == 0)
		return 1;
#ifdef _WIN32
	if (std::strcmp(argomento, "/?") == 0)
		return 1;
#endif
	return 0;
}

std::string mostraargomento(const std::string &argomento)
{
	static const char cifrehex[] = "0123456789abcdef";
	std::string mostrato;

	for (std::size_t k = 0; k < argomento.size(); k++) {
		unsigned char c = static_cast<unsigned char>(argomento[k]);
		unsigned char dopo = k + 1 < argomento.size() ? static_cast<unsigned char>(argomento[k + 1]) : 0;
		if (c == '\n') {
			mostrato += "\\n";
		} else if (c == '\t') {
			mostrato += "\\t";
		} else if (c == '\r') {
			mostrato += "\\r";
		} else if (c == 0x1b) {
			mostrato += "\\033";
		} else if (c < 0x20 || c == 0x7f) {
			mostrato += std::string("\\x") + cifrehex[c >> 4] + cifrehex[c & 0xf];
		} else if (c == 0xc2 && dopo >= 0x80 && dopo <= 0x9f) {
			// A C1 control as UTF-8 encodes it: both of its bytes.
			mostrato += std::string("\\xc2\\x") + cifrehex[dopo >> 4] + cifrehex[dopo & 0xf];
			k++;
		} else {
			mostrato += static_cast<char>(c);
		}
	}
	return mostrato;
}

int leggiopzioni(int argc, char *argv[])
{
	const char *risposta = nullptr;	// the first option, which is answered
	int fineopzioni = 0;

	// Every argument is checked before any is answered: one that is
	// wrong is refused, wherever it stands. The first "--" ends the
	// options, wherever it stands; after it each argument is an operand,
	// and this program takes none.
	for (int k = 1; k < argc; k++) {
		if (!fineopzioni && std::strcmp(argv[k], "--") == 0) {
			fineopzioni = 1;
			continue;
		}
		if (!fineopzioni && opzione(argv[k])) {
			if (risposta == nullptr)
				risposta = argv[k];
			continue;
		}
		std::string riga = "bisestile: argomento non valido: '" + mostraargomento(argv[k]) +
		                   "'; si veda 'bisestile --help'\n";
		std::cerr << riga;
		return 2;
	}
	if (risposta == nullptr)
		return -1;
	if (std::strcmp(risposta, "--version") == 0)
		return versione();
	return aiuto();
}
