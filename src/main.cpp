// bisestile: tells whether a year typed by the user is a leap year of the
// Gregorian calendar.

#include <cctype>
#include <iostream>

#include "console.h"
#include "options.h"
#include "year_checks.h"
#include "year_entry.h"

int main(int argc, char *argv[])
{
	char anno[lunghezzaanno];
	char scelta = 'n';
	int errore;
	int intero = 0;
	int bisestile;
	int finito;	// the input ended at the year prompt
	int stato;

	preparaconsole();
	stato = leggiopzioni(argc, argv);
	if (stato == 0)
		return statouscita();	// an option answered
	if (stato > 0)
		return stato;	// an argument refused
	do {
		puliscischermo();
		std::cout << "\n\tProgramma che calcola se l'anno inserito e' bisestile.\n\n\n";
		do {
			std::cout << "\n\tInserisci un anno (es. 1978) : ";
			finito = leggianno(std::cin, anno) == 0;
			errore = 0;
			if (!finito) {
				errore = controllocaratteri(anno);
				if (errore == 0) {
					intero = convertianno(anno);
					errore = controlloanno(intero);
				}
			}
		} while (errore != 0);
		if (finito)
			break;

		bisestile = controllobisestile(intero);
		if (bisestile != 0)
			std::cout << "\n\n\tL'anno inserito e' bisestile ! \n\n";
		else
			std::cout << "\n\n\tL'anno inserito non e' bisestile\n\n";

		std::cout << "\n\tvuoi controllare un'altro anno ? (s / n) ";
		scelta = static_cast<char>(leggitasto());
		scelta = static_cast<char>(std::tolower(static_cast<unsigned char>(scelta)));
	} while (scelta == 's');

	puliscischermo();
	std::cout << "\n\n\t\t\t  Programma terminato\n\n";
	std::cout << "\n\n\tZelmarti Orvedo  2BX INF I.T.I.S. Caspiro Tremosetti  - Vallorna -\n\n";
	std::cout << "\n\n\t\t\t     7 - 3 - 2010\n\n\n\t";
	pausa();
	return statouscita();
}
