#include "options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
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

int insiemeutente()
{
	const char *nome = nullptr;

	for (const char *variabile : { "LC_ALL", "LC_CTYPE", "LANG" }) {
		nome = std::getenv(variabile);
		if (nome != nullptr && nome[0] != '\0')
			break;
		nome = nullptr;
	}
	if (nome == nullptr || std::strcmp(nome, "C") == 0 || std::strcmp(nome, "POSIX") == 0)
		return insiemeascii;
	// The character set follows the dot, up to a modifier: it_IT.UTF-8,
	// en_US.utf8, C.UTF-8, it_IT.ISO-8859-1@euro. Without one, a locale's
	// own is one of eight bits (it_IT is ISO-8859-1), but the C locale's.
	const char *punto = std::strchr(nome, '.');
	if (punto == nullptr)
		return insiemeottobit;
	std::string insieme(punto + 1, std::strcspn(punto + 1, "@"));
	for (char &c : insieme)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	if (insieme == "utf-8" || insieme == "utf8")
		return insiemeutf8;
	if (std::strncmp(nome, "C.", 2) == 0 || std::strncmp(nome, "POSIX.", 6) == 0)
		return insiemeascii;
	return insiemeottobit;
}

// The length of the well-formed UTF-8 character at argomento[k], or 0 when
// the bytes there form none: a continuation byte, a lead without all its
// continuation bytes, an overlong form, a surrogate or a code point past
// U+10FFFF. The second byte's range depends on the lead.
static std::size_t carattereutf8(const std::string &argomento, std::size_t k)
{
	auto byte = [&](std::size_t j) { return j < argomento.size() ? static_cast<unsigned char>(argomento[j]) : 0; };
	unsigned char c = byte(k);
	unsigned char minimo = 0x80, massimo = 0xbf;
	std::size_t lunghezza;

	if (c >= 0xc2 && c <= 0xdf) {
		lunghezza = 2;
	} else if (c >= 0xe0 && c <= 0xef) {
		lunghezza = 3;
		if (c == 0xe0)
			minimo = 0xa0;	// below, an overlong form
		if (c == 0xed)
			massimo = 0x9f;	// above, a surrogate
	} else if (c >= 0xf0 && c <= 0xf4) {
		lunghezza = 4;
		if (c == 0xf0)
			minimo = 0x90;	// below, an overlong form
		if (c == 0xf4)
			massimo = 0x8f;	// above, past U+10FFFF
	} else {
		return 0;
	}
	for (std::size_t j = 1; j < lunghezza; j++) {
		unsigned char d = byte(k + j);
		if (d < (j == 1 ? minimo : 0x80) || d > (j == 1 ? massimo : 0xbf))
			return 0;
	}
	return lunghezza;
}

std::string mostraargomento(const std::string &argomento, int insieme)
{
	static const char cifrehex[] = "0123456789abcdef";
	auto esadecimale = [](unsigned char c) { return std::string("\\x") + cifrehex[c >> 4] + cifrehex[c & 0xf]; };
	std::string mostrato;

	for (std::size_t k = 0; k < argomento.size();) {
		unsigned char c = static_cast<unsigned char>(argomento[k]);
		std::size_t lunghezza = 1;
		if (c == '\n') {
			mostrato += "\\n";
		} else if (c == '\t') {
			mostrato += "\\t";
		} else if (c == '\r') {
			mostrato += "\\r";
		} else if (c == 0x1b) {
			mostrato += "\\033";
		} else if (c < 0x20 || c == 0x7f) {
			mostrato += esadecimale(c);
		} else if (c < 0x80) {
			mostrato += static_cast<char>(c);
		} else if (insieme == insiemeutf8) {
			lunghezza = carattereutf8(argomento, k);
			if (lunghezza == 0) {
				lunghezza = 1;	// a byte that forms no character
				mostrato += esadecimale(c);
			} else if (c == 0xc2 && static_cast<unsigned char>(argomento[k + 1]) <= 0x9f) {
				// A C1 control, U+0080 to U+009F: both of its bytes.
				mostrato += esadecimale(c) + esadecimale(static_cast<unsigned char>(argomento[k + 1]));
			} else {
				mostrato += argomento.substr(k, lunghezza);
			}
		} else if (insieme == insiemeottobit && c >= 0xa0) {
			mostrato += static_cast<char>(c);	// a letter of an 8-bit set
		} else {
			mostrato += esadecimale(c);	// a C1 control, or no character of ASCII
		}
		k += lunghezza;
	}
	return mostrato;
}

// The line that refuses argomento. An argument too long for the memory
// there is to show it whole shows its start alone, cut where a character
// begins, and says so.
static std::string rifiuto(const char *argomento)
{
	int insieme = insiemeutente();

	try {
		return "bisestile: argomento non valido: '" + mostraargomento(argomento, insieme) +
		       "'; si veda 'bisestile --help'\n";
	} catch (const std::bad_alloc &) {
		std::size_t n = strnlen(argomento, 64);
		if (insieme == insiemeutf8)
			while (n > 0 && (static_cast<unsigned char>(argomento[n]) & 0xc0) == 0x80)
				n--;	// the argument's end, a NUL, stops it too
		return "bisestile: argomento non valido, troppo lungo per mostrarlo intero: comincia con '" +
		       mostraargomento(std::string(argomento, n), insieme) + "'; si veda 'bisestile --help'\n";
	}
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
		try {
			std::cerr << rifiuto(argv[k]);
		} catch (const std::bad_alloc &) {
			std::cerr << "bisestile: argomento non valido; si veda 'bisestile --help'\n";
		}
		return 2;
	}
	if (risposta == nullptr)
		return -1;
	if (std::strcmp(risposta, "--version") == 0)
		return versione();
	return aiuto();
}
