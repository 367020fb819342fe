#include "character_set.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include <langinfo.h>
#include <strings.h>
#ifdef __GLIBC__
#include <link.h>
#endif

// What is known of a set.
enum {
	tipoascii,	// ASCII alone: the C locale's, or a locale not installed
	tipoutf8nome,	// UTF-8 by the name of a locale not installed: no classes
	tipoutf8,	// UTF-8, with the locale's classes
	tipobyte,	// another set, with no conversion: its characters of one byte
	tipoconversione,	// another set, read through the C library's conversion
};

const char *nomeutente()
{
	for (const char *variabile : { "LC_ALL", "LC_CTYPE", "LANG" }) {
		const char *nome = std::getenv(variabile);
		if (nome != nullptr && nome[0] != '\0')
			return nome;
	}
	return nullptr;
}

// Whether a locale's name says UTF-8: its codeset follows the dot, up to a
// modifier (it_IT.UTF-8, en_US.utf8, sr_RS.UTF-8@latin).
static int nomeutf8(const char *nome)
{
	const char *punto = std::strchr(nome, '.');
	if (punto == nullptr)
		return 0;
	std::size_t lunghezza = std::strcspn(punto + 1, "@");
	return (lunghezza == 5 && strncasecmp(punto + 1, "utf-8", 5) == 0) ||
	       (lunghezza == 4 && strncasecmp(punto + 1, "utf8", 4) == 0);
}

#ifdef __GLIBC__
static int libreriacondivisa(struct dl_phdr_info *oggetto, std::size_t, void *)
{
	return std::strstr(oggetto->dlpi_name, "/libc.so") != nullptr;
}
#endif

// Whether the C library may load a set's conversion. GNU's loads each
// one's module as a shared object, which only a program that runs with
// the shared C library can do safely: a static one escapes instead.
static int conversionicaricabili()
{
#ifdef __GLIBC__
	return dl_iterate_phdr(libreriacondivisa, nullptr) != 0;
#else
	return 1;
#endif
}

// The name of locale localita's set. nl_langinfo_l gives the C locale's in
// a static program of GNU's, so the thread takes the locale for this one
// call and gives it back. The name lasts as long as the locale.
static const char *codice(locale_t localita)
{
	locale_t prima = uselocale(localita);
	const char *nome = nl_langinfo(CODESET);
	uselocale(prima);
	return nome;
}

insieme::insieme(const char *nome)
{
	tipo = tipoascii;
	if (nome == nullptr)
		return;
	localita = newlocale(LC_CTYPE_MASK, nome, nullptr);
	if (localita == nullptr) {
		if (nomeutf8(nome))
			tipo = tipoutf8nome;
		return;
	}
	const char *set = codice(localita);
	if (std::strcmp(set, "UTF-8") == 0) {
		tipo = tipoutf8;
	} else if (std::strcmp(set, "ANSI_X3.4-1968") != 0) {
		tipo = tipobyte;
		if (conversionicaricabili()) {
			conversione = iconv_open("WCHAR_T", set);
			if (conversione != reinterpret_cast<iconv_t>(-1))
				tipo = tipoconversione;
		}
	}
}

insieme::~insieme()
{
	if (conversione != reinterpret_cast<iconv_t>(-1))
		iconv_close(conversione);
	if (localita != nullptr)
		freelocale(localita);
}

// The well-formed UTF-8 character that testo begins with: its length, 0
// when the bytes there form none (a continuation byte, a lead without all
// its continuation bytes, an overlong form, a surrogate, a code point past
// U+10FFFF), and its code point. The second byte's range depends on the
// lead.
static std::size_t carattereutf8(std::string_view testo, char32_t &punto)
{
	auto byte = [&](std::size_t j) { return j < testo.size() ? static_cast<unsigned char>(testo[j]) : 0; };
	unsigned char c = byte(0);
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
	punto = c & (0x7f >> lunghezza);
	for (std::size_t j = 1; j < lunghezza; j++) {
		unsigned char d = byte(j);
		if (d < (j == 1 ? minimo : 0x80) || d > (j == 1 ? massimo : 0xbf))
			return 0;
		punto = punto << 6 | (d & 0x3f);
	}
	return lunghezza;
}

// The character that testo begins with, as the set's conversion reads
// it. It is the shortest run of bytes that converts whole: a longer one
// that stops short asks for more, and one that fails is no character. A
// character may stand for more than one of wchar_t (a letter and its
// accent).
static std::size_t caratterecodificato(iconv_t conversione, locale_t localita, std::string_view testo,
                                       int &stampabile)
{
	for (std::size_t lunghezza = 1; lunghezza <= testo.size() && lunghezza <= 8; lunghezza++) {
		wchar_t larghi[4];
		char *dentro = const_cast<char *>(testo.data());
		char *fuori = reinterpret_cast<char *>(larghi);
		std::size_t restodentro = lunghezza, restofuori = sizeof larghi;
		iconv(conversione, nullptr, nullptr, nullptr, nullptr);
		if (iconv(conversione, &dentro, &restodentro, &fuori, &restofuori) != static_cast<std::size_t>(-1)) {
			stampabile = 1;
			for (wchar_t *w = larghi; w < reinterpret_cast<wchar_t *>(fuori); w++)
				stampabile = stampabile && iswprint_l(static_cast<wint_t>(*w), localita);
			return lunghezza;
		}
		if (errno != EINVAL)
			return 0;	// no character: an invalid byte, or no room for what it stands for
	}
	return 0;
}

std::size_t insieme::carattere(std::string_view testo, int &stampabile) const
{
	unsigned char c = static_cast<unsigned char>(testo[0]);
	char32_t punto = 0;
	std::size_t lunghezza;

	switch (tipo) {
	case tipoutf8nome:
		lunghezza = carattereutf8(testo, punto);
		stampabile = punto > 0x9f;	// but a C1 control
		return lunghezza;
	case tipoutf8:
		lunghezza = carattereutf8(testo, punto);
		stampabile = lunghezza != 0 && iswprint_l(static_cast<wint_t>(punto), localita);
		return lunghezza;
	case tipobyte:
		// The locale's classes name its characters of one byte alone.
		stampabile = isprint_l(c, localita);
		return stampabile ? 1 : 0;
	case tipoconversione:
		return caratterecodificato(conversione, localita, testo, stampabile);
	default:
		stampabile = 0;
		return 0;
	}
}
