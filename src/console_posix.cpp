// Console operations for POSIX terminals.
//
// When standard input is a terminal, a key is read straight from it in
// non-canonical mode, without echo. The terminal is set for the key and
// given back, with only what was changed put back, after every key, before
// Ctrl-Z stops the program, and before any signal that ends it; the
// handlers that do it are put in place once, and outside the key read do
// what the signals' defaults would. The terminal is left
// alone while another process group of the program's session, the shell
// or another job, has it in its foreground. A key read first takes what
// has already been received and not used, so pasted and typed-ahead input
// keeps its order, then reads the terminal a byte at a time, so that what
// follows the key stays in the terminal; where the key ends is the key
// decoder's to say. When standard input is anything else, a key is the
// next byte of the same stream the lines are read from, so a whole session
// can be scripted.

#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

#include "key_decoder.h"
#include "streams_posix.h"

/* ======================== The screen ======================== */

// The clear, when standard output is a terminal. CUP and ED 2 are ECMA-48;
// ED 3 is xterm's extension, which the Linux console and most terminal
// emulators also understand, and which others ignore.
#define CURSOREHOME "\033[H"		// CUP: cursor to line 1, column 1
#define CANCELLASCHERMO "\033[2J"	// ED 2: erase the whole screen
#define CANCELLASTORICO "\033[3J"	// ED 3: erase the scrollback too

// What a clear writes when standard output is not a terminal: one form
// feed. On a terminal that cannot clear it writes nothing, as clear(1)
// does there.
#define SALTOPAGINA "\f"

// Whether standard input is a terminal, whether standard output is one,
// and whether that one can clear: they stay what they were at the start.
static int ingressoterminale;
static int uscitaterminale;
static int uscitamuta;

static void preparasegnali();

// Whether the terminal says it cannot clear: TERM=dumb, as editors and
// IDEs set for the programs they run (a pty with nothing behind it that
// understands escape sequences).
static int terminalemuto()
{
	const char *term = std::getenv("TERM");

	return term != nullptr && std::strcmp(term, "dumb") == 0;
}

void preparaconsole()
{
	apriflussi();
	ingressoterminale = isatty(STDIN_FILENO);
	uscitaterminale = isatty(STDOUT_FILENO);
	uscitamuta = uscitaterminale && terminalemuto();
	if (ingressoterminale)
		preparasegnali();
}

int statouscita()
{
	int errore = erroreuscita();

	if (errore == 0)
		return 0;
	std::cerr << std::string("bisestile: errore di scrittura: ") + std::strerror(errore) + "\n";
	return 1;
}

void puliscischermo()
{
	if (uscitamuta)
		return;
	if (uscitaterminale)
		std::cout << CURSOREHOME CANCELLASCHERMO CANCELLASTORICO;
	else
		std::cout << SALTOPAGINA;
}

/* ======================== The terminal's settings ======================== */

// What the key read changes in the terminal's settings, and nothing else:
// - ICANON off: each byte is handed over as it comes, without Enter;
// - ECHO off: the key is not shown;
// - IEXTEN off: the driver's own extensions, such as ^V taking the next
//   key literally or, on the BSDs, ^O discarding output and ^T printing a
//   status line, would swallow a key or write to the screen;
// - VMIN 1 and VTIME 0: a read waits for one byte, however long.
// ISIG stays on, so Ctrl-C, Ctrl-\ and Ctrl-Z keep working.
static const tcflag_t localicambiati = ICANON | ECHO | IEXTEN;

// The terminal as the key read found it, in what the key read changes;
// whether the terminal is set for the key now; and whether a key is
// awaited now. The signal handlers read and change them; elsewhere they
// change only while those signals are blocked.
static struct termios trovato;
static volatile sig_atomic_t impostato;
static volatile sig_atomic_t inattesa;

// Whether the terminal is another's now: another process group of the
// program's session, the shell or another job, has it in its foreground,
// and its settings are that one's. A terminal that is not the program's
// controlling terminal, or no longer is (its session's leader has gone),
// is no one else's: nothing can stop the program through it.
static int terminalealtrui()
{
	pid_t primopiano = tcgetpgrp(STDIN_FILENO);

	return primopiano > 0 && primopiano != getpgrp();
}

// Whether t is as the key read sets the terminal.
static int pertasto(const struct termios &t)
{
	return (t.c_lflag & localicambiati) == 0 && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
}

// Sets the terminal for the key, unless it is another's. The settings are
// taken afresh, so that what the user changed meanwhile, with stty while
// the program was stopped say, is kept, and only what the key needs is
// changed. A terminal still as this set it is left alone. With scarta,
// what was typed and not read is discarded first: a key typed once the
// terminal is set for it is never lost. (Not with TCSAFLUSH, which sets
// and discards at once: on Linux, while a writer waits on a full
// terminal, the read after it may sleep for good with nothing to read.)
static void impostatasto(int scarta)
{
	struct termios t;

	if (terminalealtrui() || tcgetattr(STDIN_FILENO, &t) != 0)
		return;
	if (impostato && pertasto(t))
		return;
	trovato = t;
	t.c_lflag &= ~localicambiati;
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
	if (scarta)
		tcflush(STDIN_FILENO, TCIFLUSH);
	impostato = tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
}

// Gives the terminal back what impostatasto changed in it, and only that,
// unless it is another's: then it is set as that one wants.
static void restituisci()
{
	struct termios t;

	if (!impostato || terminalealtrui() || tcgetattr(STDIN_FILENO, &t) != 0)
		return;
	t.c_lflag = (t.c_lflag & ~localicambiati) | (trovato.c_lflag & localicambiati);
	t.c_cc[VMIN] = trovato.c_cc[VMIN];
	t.c_cc[VTIME] = trovato.c_cc[VTIME];
	tcsetattr(STDIN_FILENO, TCSANOW, &t);
	impostato = 0;
}

/* ======================== Signals ======================== */

// The signals that end the process by default and that a program can
// catch, but the real-time ones, which are added as a range. The terminal
// is given back before any of them ends the program.
static const int segnalifine[] = {
	SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
	SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGPOLL	// SIGIO on Linux; where it is missing, SIGIO ends nothing
	SIGPOLL,
#endif
#ifdef SIGSTKFLT
	SIGSTKFLT,
#endif
#ifdef SIGPWR
	SIGPWR,
#endif
#ifdef SIGEMT
	SIGEMT,
#endif
};

// Those, Ctrl-Z's SIGTSTP and the SIGCONT that continues the program:
// the signals handled, and blocked while the terminal's settings change.
// Built once.
static sigset_t gestiti;

static void mettigestori();

static void preparasegnali()
{
	sigemptyset(&gestiti);
	for (int s : segnalifine)
		sigaddset(&gestiti, s);
#ifdef SIGRTMIN
	for (int s = SIGRTMIN; s <= SIGRTMAX; s++)
		sigaddset(&gestiti, s);
#endif
	sigaddset(&gestiti, SIGTSTP);
	sigaddset(&gestiti, SIGCONT);
	mettigestori();
}

// A signal that would end the program: gives the terminal back, if the
// key read has set it, then lets the signal end it as it would have
// without this handler, core and status included. Raised here, it is
// delivered as soon as the handler returns.
static void finesegnale(int segnale)
{
	struct sigaction predefinita = {};

	restituisci();
	predefinita.sa_handler = SIG_DFL;
	sigaction(segnale, &predefinita, nullptr);
	raise(segnale);
}

// Ctrl-Z: gives the terminal back and stops, as the program would without
// this handler. Once continued, or at once where no stop can happen (the
// kernel discards it for a process group with no shell above it), sets
// the terminal for the key again, if one is awaited: when SIGCONT is
// blocked, or the program is the terminal's own command, nothing else
// would.
static void sospendi(int segnale)
{
	int errnoprima = errno;
	struct sigaction predefinita = {}, questo;
	sigset_t solo;

	restituisci();
	predefinita.sa_handler = SIG_DFL;
	sigaction(segnale, &predefinita, &questo);
	sigemptyset(&solo);
	sigaddset(&solo, segnale);
	raise(segnale);		// held back while this handler blocks it
	sigprocmask(SIG_UNBLOCK, &solo, nullptr);	// the program stops here
	sigprocmask(SIG_BLOCK, &solo, nullptr);
	sigaction(segnale, &questo, nullptr);
	if (inattesa)
		impostatasto(0);
	errno = errnoprima;
}

// Continued, whatever stopped the program: sets the terminal for the key
// again, if one is awaited, unless the terminal is another's. In the
// background the program waits: its read stops it (SIGTTIN) until fg,
// which continues it again.
static void riprendi(int)
{
	int errnoprima = errno;

	if (inattesa)
		impostatasto(0);
	errno = errnoprima;
}

static void (*gestoredi(int segnale))(int)
{
	if (segnale == SIGTSTP)
		return sospendi;
	if (segnale == SIGCONT)
		return riprendi;
	return finesegnale;
}

// Puts the handlers in place, once, when standard input is a terminal. A
// signal that was ignored when the program started stays ignored, but
// SIGCONT: ignoring it takes away only its handler, and the program is
// continued all the same, so it is handled whatever it was (outside the
// key read its handler does nothing). Each handler runs with all of the
// handled signals blocked, so that none interrupts another.
static void mettigestori()
{
	struct sigaction gestore = {}, prima;

	gestore.sa_mask = gestiti;
	for (int s = 1; s < NSIG; s++) {
		if (sigismember(&gestiti, s) != 1)
			continue;
		sigaction(s, nullptr, &prima);
		if (prima.sa_handler == SIG_IGN && s != SIGCONT)
			continue;
		gestore.sa_handler = gestoredi(s);
		sigaction(s, &gestore, nullptr);
	}
}

/* ======================== The key read ======================== */

// How long, in milliseconds from its first byte, the rest of a key may
// take. Terminals send a key's bytes together; a lone Escape is told from
// the start of a sequence by the silence after it.
static const int attesaseguito = 100;

// One key press from the terminal on standard input: its first byte, or
// EOF when the terminal gives none. With ultimo set, for the pause, what
// was typed before the call is discarded first. A key whose end shows only
// in the byte after it takes that byte with it: all that follows stays in
// the terminal. (At the continue prompt only s and S go on, each a key of
// one byte; after any other key the pause discards what was typed ahead.)
static int tastoterminale(int ultimo)
{
	sigset_t maschera;
	statotasto stato = {};
	int tasto, esito;

	// While the terminal changes, the handled signals wait, so that a
	// handler only ever finds the terminal as the key read left it.
	sigprocmask(SIG_BLOCK, &gestiti, &maschera);
	inattesa = 1;
	if (ultimo)
		scartaricevuti();
	impostatasto(ultimo);
	sigprocmask(SIG_SETMASK, &maschera, nullptr);

	tasto = prossimobyte(-1);
	if (tasto != EOF) {
		long long entro = adesso() + attesaseguito;
		long ancora = -1;	// what the key may still take once its time is up
		esito = decodificabyte(stato, tasto);
		while (esito == tastoinizia) {
			// Its time up, the key takes what had come by then, read late
			// or not, and nothing that comes after: a flood of bytes
			// that all go on a sequence does not hold the key open.
			if (ancora < 0 && adesso() >= entro)
				ancora = byteinattesa();
			if (ancora == 0)
				break;
			int c = prossimobyte(entro);
			if (c < 0)
				break;	// the key ends where its bytes stopped
			if (ancora > 0)
				ancora--;
			esito = decodificabyte(stato, c);
		}
	}

	sigprocmask(SIG_BLOCK, &gestiti, nullptr);
	restituisci();
	inattesa = 0;
	sigprocmask(SIG_SETMASK, &maschera, nullptr);

	// A key shows that the terminal has not ended, though Ctrl-D at the
	// year prompt ended the line read before: the next one waits again.
	if (tasto != EOF)
		std::cin.clear();
	return tasto;
}

// One key: from the terminal, or the next byte of standard input.
static int attenditasto(int ultimo)
{
	if (ingressoterminale)
		return tastoterminale(ultimo);
	return prossimobyte(-1);
}

int leggitasto()
{
	return attenditasto(0);
}

void pausa()
{
	std::cout << "Premere un tasto per continuare . . . ";
	attenditasto(1);
	std::cout << "\n";
}
