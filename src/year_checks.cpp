#include "year_checks.h"

#include <cstring>
#include <iostream>

int controllocaratteri(const char *anno)
{
	int e = 0;
	int flag = 1;

	// The scan stops at the first non-digit, so the complaint is written
	// once however many non-digits the entry holds.
	for (int k = 0; flag != 0 && static_cast<std::size_t>(k) < std::strlen(anno); k++) {
		if (anno[k] < '0' || anno[k] > '9') {
			e = 1;
			flag = 0;
			std::cout << "\n\n Ci sono caratteri non numerici.Ripeti!!\n\n";
		}
	}
	return e;
}

int controlloanno(int intero)
{
	int e = 0;

	if (intero > 9999) {
		e = 1;
		std::cout << "\n\n  L'anno massimo da inserire e' il 9999.Ripeti!! \n\n";
	}
	return e;
}

int controllobisestile(int anno)
{
	int e = 0;

	// Remainders of truncating division keep the sign of anno, but each is
	// only compared with zero, so negative years follow the same rule.
	if (anno % 100 == 0 && anno % 400 == 0)
		e = 1;
	else if (anno % 100 != 0 && anno % 4 == 0)
		e = 1;
	return e;
}
