#include "options.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "character_set.h"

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

static const char cifrehex[] = "0123456789abcdef";

// Appends to mostrato what a refusal shows of c, a byte below 0x80:
// newline, tab, carriage return and Escape as \n, \t, \r and \033, any
// other control and DEL as \xHH, everything else as it is. For the bytes
// of Linux and the UTF-16 of Windows alike.
template <class Testo>
static void mostraascii(Testo &mostrato, unsigned char c)
{
	const char *nome = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == 0x1b ? "\\033" : nullptr;
	if (nome != nullptr) {
		for (; *nome != '\0'; nome++)
			mostrato += static_cast<typename Testo::value_type>(*nome);
	} else if (c < 0x20 || c == 0x7f) {
		for (char h : { '\\', 'x', cifrehex[c >> 4], cifrehex[c & 0xf] })
			mostrato += static_cast<typename Testo::value_type>(h);
	} else {
		mostrato += static_cast<typename Testo::value_type>(c);
	}
}

#ifndef _WIN32
std::string mostraargomento(const std::string &argomento, const insieme &set)
{
	std::string mostrato;
	auto esadecimale = [&](std::size_t k, std::size_t n) {
		for (std::size_t j = k; j < k + n; j++) {
			unsigned char c = static_cast<unsigned char>(argomento[j]);
			mostrato += "\\x";
			mostrato += cifrehex[c >> 4];
			mostrato += cifrehex[c & 0xf];
		}
	};

	for (std::size_t k = 0; k < argomento.size();) {
		unsigned char c = static_cast<unsigned char>(argomento[k]);
		std::size_t lunghezza = 1;
		int stampabile = 0;
		if (c < 0x80) {
			mostraascii(mostrato, c);
		} else if ((lunghezza = set.carattere(std::string_view(argomento).substr(k), stampabile)) == 0) {
			lunghezza = 1;	// a byte of no character
			esadecimale(k, 1);
		} else if (stampabile) {
			mostrato.append(argomento, k, lunghezza);
		} else {
			esadecimale(k, lunghezza);	// a control of the set, escaped whole
		}
		k += lunghezza;
	}
	return mostrato;
}
#endif

std::u16string mostraargomentolargo(const std::u16string &argomento, int (*porta)(char32_t))
{
	std::u16string mostrato;
	auto esadecimale = [&](const char *segno, char32_t c, int cifre) {
		for (const char *s = segno; *s != '\0'; s++)
			mostrato += static_cast<char16_t>(*s);
		for (int k = cifre - 1; k >= 0; k--)
			mostrato += static_cast<char16_t>(cifrehex[(c >> (4 * k)) & 0xf]);
	};

	for (std::size_t k = 0; k < argomento.size(); k++) {
		char32_t c = argomento[k];
		std::size_t lunghezza = 1;
		if (c >= 0xd800 && c <= 0xdbff && k + 1 < argomento.size() && argomento[k + 1] >= 0xdc00 &&
		    argomento[k + 1] <= 0xdfff) {
			c = 0x10000 + ((c - 0xd800) << 10) + (argomento[k + 1] - 0xdc00u);
			lunghezza = 2;
		}
		if (c < 0x80) {
			mostraascii(mostrato, static_cast<unsigned char>(c));
		} else if (c <= 0x9f || c == 0x2028 || c == 0x2029 || (c >= 0xd800 && c <= 0xdfff) || !porta(c)) {
			if (c > 0xffff)
				esadecimale("\\U", c, 8);
			else
				esadecimale("\\u", c, 4);
		} else {
			mostrato.append(argomento, k, lunghezza);
		}
		k += lunghezza - 1;
	}
	return mostrato;
}

#ifndef _WIN32
// The line that refuses argomento. An argument too long for the memory
// there is to show it whole shows its start alone, cut where a character
// begins, and says so.
static std::string rifiuto(const char *argomento)
{
	insieme set(nomeutente());

	try {
		return "bisestile: argomento non valido: '" + mostraargomento(argomento, set) +
		       "'; si veda 'bisestile --help'\n";
	} catch (const std::bad_alloc &) {
		// Whole characters, up to 64 bytes: a byte of none counts as one.
		std::size_t n = 0;
		for (std::size_t k = 0; argomento[k] != '\0';) {
			int stampabile;
			std::size_t lunghezza = 1;
			if (static_cast<unsigned char>(argomento[k]) >= 0x80)
				lunghezza = std::max<std::size_t>(set.carattere(std::string_view(argomento + k, strnlen(argomento + k, 8)),
				                                                stampabile), 1);
			if (k + lunghezza > 64)
				break;
			n = k += lunghezza;
		}
		return "bisestile: argomento non valido, troppo lungo per mostrarlo intero: comincia con '" +
		       mostraargomento(std::string(argomento, n), set) + "'; si veda 'bisestile --help'\n";
	}
}

static void rifiuta(int, const char *argomento)
{
	try {
		std::cerr << rifiuto(argomento);
	} catch (const std::bad_alloc &) {
		std::cerr << "bisestile: argomento non valido; si veda 'bisestile --help'\n";
	}
}
#else
// On Windows the argument as the user typed it, from the command line in
// UTF-16, for what standard error carries.
static void rifiuta(int k, const char *argomento)
{
	try {
		scrivierrore(u"bisestile: argomento non valido: '" +
		             mostraargomentolargo(argomentolargo(k, argomento), portaerrore) +
		             u"'; si veda 'bisestile --help'\n");
	} catch (const std::bad_alloc &) {
		std::cerr << "bisestile: argomento non valido; si veda 'bisestile --help'\n";
	}
}
#endif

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
		rifiuta(k, argv[k]);
		return 2;
	}
	if (risposta == nullptr)
		return -1;
	if (std::strcmp(risposta, "--version") == 0)
		return versione();
	return aiuto();
}
