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
	             "Stato d'uscita: 0 se tutto va bene, 2 per un argomento sbagliato.\n"
	             "Il manuale: man bisestile\n";
	return 0;
}

static int versione()
{
	std::cout << "bisestile " BISESTILE_VERSION "\n"
	             "Copyright (c) 2026 the bisestile authors. Licenza MIT: vedere il file LICENSE.\n";
	return 0;
}

int leggiopzioni(int argc, char *argv[])
{
	int k = 1;

	if (k < argc && std::strcmp(argv[k], "--") == 0)
		k++;
	if (k >= argc)
		return -1;
	// Every argument is checked before any is answered: one that is
	// wrong is refused, wherever it stands.
	for (int j = k; j < argc; j++) {
		if (std::strcmp(argv[j], "--help") == 0 || std::strcmp(argv[j], "--version") == 0)
			continue;
#ifdef _WIN32
		if (std::strcmp(argv[j], "/?") == 0)
			continue;
#endif
		std::string riga = std::string("bisestile: argomento non valido: '") + argv[j] +
		                   "'; si veda 'bisestile --help'\n";
		std::cerr << riga;
		return 2;
	}
	if (std::strcmp(argv[k], "--version") == 0)
		return versione();
	return aiuto();
}
