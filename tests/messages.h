// The texts the program writes, as a user sees them, for assembling the
// transcripts the tests expect.
#ifndef MESSAGES_H
#define MESSAGES_H

#include <string>

namespace msg {

const std::string titolo = "\n\tProgramma che calcola se l'anno inserito e' bisestile.\n\n\n";
const std::string prompt = "\n\tInserisci un anno (es. 1978) : ";
const std::string bisestile = "\n\n\tL'anno inserito e' bisestile ! \n\n";
const std::string nonbisestile = "\n\n\tL'anno inserito non e' bisestile\n\n";
const std::string continua = "\n\tvuoi controllare un'altro anno ? (s / n) ";
const std::string terminato = "\n\n\t\t\t  Programma terminato\n\n";
const std::string crediti = "\n\n\tZelmarti Orvedo  2BX INF I.T.I.S. Caspiro Tremosetti  - Vallorna -\n\n";
const std::string data = "\n\n\t\t\t     7 - 3 - 2010\n\n\n\t";
const std::string chiusura = terminato + crediti + data;
const std::string pausa = "Premere un tasto per continuare . . . ";

const std::string cifre = "\n\n Ci sono caratteri non numerici.Ripeti!!\n\n";
const std::string massimo = "\n\n  L'anno massimo da inserire e' il 9999.Ripeti!! \n\n";

// What --help writes, and --version for version v.
const std::string aiuto =
	"Uso: bisestile [OPZIONE]\n"
	"Chiede un anno e dice se e' bisestile secondo il calendario gregoriano.\n"
	"Senza opzioni avvia il dialogo.\n"
	"\n"
	"      --help     mostra questo aiuto ed esce\n"
	"      --version  mostra la versione ed esce\n"
	"\n"
	"Stato d'uscita: 0 se tutto va bene, 1 se la scrittura non riesce,\n"
	"2 per un argomento sbagliato.\n"
	"Il manuale: man bisestile\n";
inline std::string versione(const std::string &v)
{
	return "bisestile " + v + "\nCopyright (c) 2026 gli autori di bisestile. Licenza MIT.\n";
}

// What an argument that is not an option draws on standard error.
inline std::string argomento(const std::string &a)
{
	return "bisestile: argomento non valido: '" + a + "'; si veda 'bisestile --help'\n";
}

// What a write to standard output that failed draws on standard error,
// for the system's text of its error.
inline std::string scrittura(const std::string &errore)
{
	return "bisestile: errore di scrittura: " + errore + "\n";
}

// The clear: escape sequences on a terminal, a form feed elsewhere.
const std::string pulisciterminale = "\033[H\033[2J\033[3J";
const std::string pulisciflusso = "\f";

// Text with each newline as CR LF: what a terminal receives of text the
// program writes, and what the Windows runtime writes to a pipe.
inline std::string onlcr(const std::string &text)
{
	std::string shown;
	for (char ch : text) {
		if (ch == '\n')
			shown += '\r';
		shown += ch;
	}
	return shown;
}

// One turn as written to a pipe or a file: the clear, the title, and what
// the turn writes after them.
inline std::string turno(const std::string &corpo)
{
	return pulisciflusso + titolo + corpo;
}

// The closing screen as written to a pipe or a file, up to the newline
// after the pause's key.
const std::string fine = pulisciflusso + chiusura + pausa + "\n";

// What a terminal receives for one turn's start: the clear, the title and
// the year prompt.
inline std::string turnoterminale()
{
	return onlcr(pulisciterminale + titolo + prompt);
}

} // namespace msg

#endif
