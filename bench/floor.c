/*
 * The floor of what a session of bisestile can cost: for the same input,
 * judged by the same rules, the same bytes in the same writes, each one
 * raw write(2), with the input read in large blocks by raw read(2). No
 * C++ runtime, no stdio, nothing else.
 */
#include <unistd.h>

#define DI(s) s, sizeof s - 1	/* a message and its length, in one write */

static char blocco[65536];
static ssize_t pos, fine;

/* The next input byte, or -1 at the end of the input. */
static int prossimo(void)
{
	if (pos == fine) {
		fine = read(0, blocco, sizeof blocco);
		pos = 0;
		if (fine <= 0) {
			fine = 0;
			return -1;
		}
	}
	return (unsigned char)blocco[pos++];
}

static void scrivi(const char *s, size_t n)
{
	(void)!write(1, s, n);
}

/*
 * Reads one line and judges it: 0 at the end of the input, 1 for a
 * non-digit, 2 for a value above 9999, 3 for a leap year, 4 for another.
 */
static int giudica(void)
{
	int c, letto = 0, solocifre = 1, cr = 0;
	long valore = 0;

	while ((c = prossimo()) >= 0) {
		letto = 1;
		if (c == '\n')
			break;
		if (cr)
			solocifre = 0;	/* a CR not before the LF */
		cr = c == '\r';
		if (cr)
			continue;
		if (c < '0' || c > '9')
			solocifre = 0;
		else if (valore <= 9999)
			valore = valore * 10 + (c - '0');
	}
	if (c < 0 && cr)
		solocifre = 0;
	if (!letto)
		return 0;
	if (!solocifre)
		return 1;
	if (valore > 9999)
		return 2;
	return (valore % 4 == 0 && valore % 100 != 0) || valore % 400 == 0 ? 3 : 4;
}

int main(void)
{
	int terminale = isatty(1);
	int esito, tasto;

	do {
		if (terminale)
			scrivi(DI("\033[H\033[2J\033[3J"));
		else
			scrivi(DI("\f"));
		scrivi(DI("\n\tProgramma che calcola se l'anno inserito e' bisestile.\n\n\n"));
		do {
			scrivi(DI("\n\tInserisci un anno (es. 1978) : "));
			esito = giudica();
			if (esito == 1)
				scrivi(DI("\n\n Ci sono caratteri non numerici.Ripeti!!\n\n"));
			if (esito == 2)
				scrivi(DI("\n\n  L'anno massimo da inserire e' il 9999.Ripeti!! \n\n"));
		} while (esito == 1 || esito == 2);
		if (esito == 0)
			break;
		if (esito == 3)
			scrivi(DI("\n\n\tL'anno inserito e' bisestile ! \n\n"));
		else
			scrivi(DI("\n\n\tL'anno inserito non e' bisestile\n\n"));
		scrivi(DI("\n\tvuoi controllare un'altro anno ? (s / n) "));
		tasto = prossimo();
	} while (tasto == 's' || tasto == 'S');

	if (terminale)
		scrivi(DI("\033[H\033[2J\033[3J"));
	else
		scrivi(DI("\f"));
	scrivi(DI("\n\n\t\t\t  Programma terminato\n\n"));
	scrivi(DI("\n\n\tZelmarti Orvedo  2BX INF I.T.I.S. Caspiro Tremosetti  - Vallorna -\n\n"));
	scrivi(DI("\n\n\t\t\t     7 - 3 - 2010\n\n\n\t"));
	scrivi(DI("Premere un tasto per continuare . . . "));
	prossimo();
	scrivi(DI("\n"));
	return 0;
}
