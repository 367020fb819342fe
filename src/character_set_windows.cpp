// On Windows a refusal shows its argument in ASCII alone: every byte from
// 0x80 up as \xHH, whatever the code page.
#include "character_set.h"

#include <cstdlib>

const char *nomeutente()
{
	for (const char *variabile : { "LC_ALL", "LC_CTYPE", "LANG" }) {
		const char *nome = std::getenv(variabile);
		if (nome != nullptr && nome[0] != '\0')
			return nome;
	}
	return nullptr;
}

insieme::insieme(const char *)
{
	tipo = 0;
}

insieme::~insieme()
{
}

std::size_t insieme::carattere(std::string_view, int &stampabile) const
{
	stampabile = 0;
	return 0;
}
