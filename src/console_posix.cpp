// Console operations for POSIX terminals.
//
// When standard input is a terminal, a key is read straight from it in
// non-canonical mode, without echo. The terminal is set for the key only
// while the program's process group is in the terminal's foreground, and
// is given back, with only what was changed put back, after every key,
// before Ctrl-Z stops the program, and before any signal that ends it. A
// key read first takes what has already been received and not used, so
// pasted and typed-ahead input keeps its order. When standard input is
// anything else, a key is the next byte of the same stream the lines are
// read from, so a whole session can be scripted.
//
// The standard streams go straight to their file descriptors: each message
// in one write, input read in blocks. A descriptor that another process
// left non-blocking is waited on with poll, so nothing is lost and no input
// is taken as ended before it has ended.

#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The clear, when standard output is a terminal. CUP and ED 2 are ECMA-48;
// ED 3 is xterm's extension, which the Linux console and most terminal
// emulators also understand, and which others ignore.
#define CURSOREHOME "\033[H"		// CUP: cursor to line 1, column 1
#define CANCELLASCHERMO "\033[2J"	// ED 2: erase the whole screen
#define CANCELLASTORICO "\033[3J"	// ED 3: erase the scrollback too

// What a clear writes when standard output is not a terminal: one form feed.
#define SALTOPAGINA "\f"

// The bytes that shape the keys that send several.
#define ESC 0x1b	// first byte of every escape sequence
#define CSI '['		// after ESC: a control sequence follows
#define SS3 'O'		// after ESC: one final byte follows

// How long, in milliseconds, the rest of a key may take to follow its
// first byte. Terminals send a key's bytes together; a lone Escape is
// told from the start of a sequence by the silence after it.
static const int attesaseguito = 100;

// Whether standard input and standard output are terminals: they stay
// what they were at the start.
static int ingressoterminale;
static int uscitaterminale;

// Waits until fd is ready for evento (POLLIN or POLLOUT), at most attesa
// milliseconds, or for ever when attesa is negative. 0 if it is not.
static int attendi(int fd, short evento, int attesa)
{
	struct pollfd p = { fd, evento, 0 };
	int pronti;

	do
		pronti = poll(&p, 1, attesa);
	while (pronti < 0 && errno == EINTR);
	return pronti > 0;
}

// After a read or write of fd that failed: whether to try it again. It is
// tried again when a signal interrupted it, and, when it would have had to
// wait on a descriptor left non-blocking, once the descriptor is ready.
static int ritenta(int fd, short evento)
{
	if (errno == EINTR)
		return 1;
	if (errno != EAGAIN && errno != EWOULDBLOCK)
		return 0;
	return attendi(fd, evento, -1);
}

// Reads at most n bytes of standard input into b. 0 at the end of the
// input, and when it cannot be read.
static std::size_t leggi(char *b, std::size_t n)
{
	for (;;) {
		ssize_t letti = read(STDIN_FILENO, b, n);
		if (letti >= 0)
			return static_cast<std::size_t>(letti);
		if (!ritenta(STDIN_FILENO, POLLIN))
			return 0;
	}
}

// Standard output: each insertion is handed on at once, in one write, or
// in more only when the system takes part of it, each going on from where
// the last stopped. A write that fails makes the stream bad, and later
// insertions write nothing.
class uscitadiretta : public std::streambuf {
	std::streamsize xsputn(const char *s, std::streamsize n) override
	{
		std::streamsize fatti = 0;
		while (fatti < n) {
			ssize_t scritti = write(STDOUT_FILENO, s + fatti, static_cast<std::size_t>(n - fatti));
			if (scritti > 0)
				fatti += scritti;
			else if (scritti == 0 || !ritenta(STDOUT_FILENO, POLLOUT))
				break;
		}
		return fatti;
	}

	int_type overflow(int_type c) override
	{
		if (traits_type::eq_int_type(c, traits_type::eof()))
			return traits_type::not_eof(c);
		char b = traits_type::to_char_type(c);
		return xsputn(&b, 1) == 1 ? c : traits_type::eof();
	}
};

// Standard input, for the line reads and the keys, read straight from its
// file descriptor: in large blocks for the lines, a byte at a time for a
// key on a terminal, so that what follows a key stays in the terminal.
class ingressoblocchi : public std::streambuf {
	char blocco[65536];

	int_type underflow() override
	{
		std::size_t letti = leggi(blocco, sizeof blocco);
		if (letti == 0)
			return traits_type::eof();
		setg(blocco, blocco, blocco + letti);
		return traits_type::to_int_type(*gptr());
	}

public:
	// Reads one byte on its own and takes it, once every byte received
	// before has been taken.
	int_type unbyte()
	{
		if (leggi(blocco, 1) == 0)
			return traits_type::eof();
		setg(blocco, blocco, blocco + 1);
		return sbumpc();
	}

	// Drops what has been received and not used.
	void scarta()
	{
		setg(blocco, blocco, blocco);
	}

	// Gives back to a file what was read of it and not used, so that the
	// next reader of the same open file starts where the program stopped.
	void restituiscifile()
	{
		if (egptr() > gptr())
			lseek(STDIN_FILENO, -static_cast<off_t>(egptr() - gptr()), SEEK_CUR);
		scarta();
	}
};

// Never destroyed: the standard streams are flushed at exit, after the
// program's own objects of static storage are gone.
static ingressoblocchi *ingresso;

static void restituisciingresso()
{
	ingresso->restituiscifile();
}

void preparaconsole()
{
	static uscitadiretta *uscita = new uscitadiretta;

	ingresso = new ingressoblocchi;
	std::cout.rdbuf(uscita);
	std::cin.rdbuf(ingresso);
	ingressoterminale = isatty(STDIN_FILENO);
	uscitaterminale = isatty(STDOUT_FILENO);
	if (!ingressoterminale)
		std::atexit(restituisciingresso);
}

void puliscischermo()
{
	if (uscitaterminale)
		std::cout << CURSOREHOME CANCELLASCHERMO CANCELLASTORICO;
	else
		std::cout << SALTOPAGINA;
}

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
// and whether the terminal is set for the key now. The signal handlers
// read and change both; elsewhere they change only while those signals
// are blocked.
static struct termios trovato;
static volatile sig_atomic_t impostato;

static int inprimopiano()
{
	return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Whether t is as the key read sets the terminal.
static int pertasto(const struct termios &t)
{
	return (t.c_lflag & localicambiati) == 0 && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
}

// Sets the terminal for the key, if the program is in its foreground. The
// settings are taken afresh, so that what the user changed meanwhile, with
// stty while the program was stopped say, is kept, and only what the key
// needs is changed. A terminal still as this set it is left alone. With
// quando TCSAFLUSH, what was typed and not read is discarded.
static void impostatasto(int quando)
{
	struct termios t;

	if (!inprimopiano() || tcgetattr(STDIN_FILENO, &t) != 0)
		return;
	if (impostato && pertasto(t))
		return;
	trovato = t;
	t.c_lflag &= ~localicambiati;
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
	impostato = tcsetattr(STDIN_FILENO, quando, &t) == 0;
}

// Gives the terminal back what impostatasto changed in it, and only that,
// if the program is in its foreground. In the background the terminal is
// the shell's, which sets it as it wants.
static void restituisci()
{
	struct termios t;

	if (!impostato || !inprimopiano() || tcgetattr(STDIN_FILENO, &t) != 0)
		return;
	t.c_lflag = (t.c_lflag & ~localicambiati) | (trovato.c_lflag & localicambiati);
	t.c_cc[VMIN] = trovato.c_cc[VMIN];
	t.c_cc[VTIME] = trovato.c_cc[VTIME];
	tcsetattr(STDIN_FILENO, TCSANOW, &t);
	impostato = 0;
}

// A signal that would end the program: gives the terminal back, then lets
// the signal end it as it would have without this handler, core and status
// included. Raised here, it is delivered as soon as the handler returns.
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
// the terminal for the key again: when SIGCONT is ignored or blocked, or
// the program is the terminal's own command, nothing else would.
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
	impostatasto(TCSANOW);
	errno = errnoprima;
}

// Continued, whatever stopped the program: sets the terminal for the key
// again, if it is now in the foreground. In the background it waits: its
// read stops it (SIGTTIN) until fg, which continues it again.
static void riprendi(int)
{
	int errnoprima = errno;

	impostatasto(TCSANOW);
	errno = errnoprima;
}

// The signals handled while a key is awaited, from primo to ultimo: every
// signal whose default action ends the process, apart from SIGKILL, which
// no handler can catch; Ctrl-Z; and the continuing after a stop.
static const struct {
	int primo, ultimo;
	void (*gestore)(int);
} gestiti[] = {
	{ SIGHUP, SIGHUP, finesegnale },
	{ SIGINT, SIGINT, finesegnale },
	{ SIGQUIT, SIGQUIT, finesegnale },
	{ SIGILL, SIGILL, finesegnale },
	{ SIGTRAP, SIGTRAP, finesegnale },
	{ SIGABRT, SIGABRT, finesegnale },
	{ SIGBUS, SIGBUS, finesegnale },
	{ SIGFPE, SIGFPE, finesegnale },
	{ SIGUSR1, SIGUSR1, finesegnale },
	{ SIGSEGV, SIGSEGV, finesegnale },
	{ SIGUSR2, SIGUSR2, finesegnale },
	{ SIGPIPE, SIGPIPE, finesegnale },
	{ SIGALRM, SIGALRM, finesegnale },
	{ SIGTERM, SIGTERM, finesegnale },
	{ SIGXCPU, SIGXCPU, finesegnale },
	{ SIGXFSZ, SIGXFSZ, finesegnale },
	{ SIGVTALRM, SIGVTALRM, finesegnale },
	{ SIGPROF, SIGPROF, finesegnale },
	{ SIGSYS, SIGSYS, finesegnale },
#ifdef SIGPOLL	// SIGIO on Linux; where it is missing, SIGIO ends nothing
	{ SIGPOLL, SIGPOLL, finesegnale },
#endif
#ifdef SIGSTKFLT
	{ SIGSTKFLT, SIGSTKFLT, finesegnale },
#endif
#ifdef SIGPWR
	{ SIGPWR, SIGPWR, finesegnale },
#endif
#ifdef SIGEMT
	{ SIGEMT, SIGEMT, finesegnale },
#endif
#ifdef SIGRTMIN
	{ SIGRTMIN, SIGRTMAX, finesegnale },
#endif
	{ SIGTSTP, SIGTSTP, sospendi },
	{ SIGCONT, SIGCONT, riprendi },
};

// The dispositions the handlers replace, by signal number.
static struct sigaction precedenti[NSIG];

static void segnaligestiti(sigset_t *insieme)
{
	sigemptyset(insieme);
	for (const auto &g : gestiti)
		for (int s = g.primo; s <= g.ultimo; s++)
			sigaddset(insieme, s);
}

// Puts the handlers in place, keeping what they replace. A signal that
// was ignored when the program started stays ignored. Each handler runs
// with all of these signals, bloccati, blocked, so that none interrupts
// another.
static void mettigestori(const sigset_t &bloccati)
{
	struct sigaction gestore = {};

	gestore.sa_mask = bloccati;
	for (const auto &g : gestiti) {
		gestore.sa_handler = g.gestore;
		for (int s = g.primo; s <= g.ultimo; s++) {
			sigaction(s, nullptr, &precedenti[s]);
			if (precedenti[s].sa_handler != SIG_IGN)
				sigaction(s, &gestore, nullptr);
		}
	}
}

// Puts back what mettigestori replaced.
static void toglegestori()
{
	for (const auto &g : gestiti)
		for (int s = g.primo; s <= g.ultimo; s++)
			sigaction(s, &precedenti[s], nullptr);
}

// The next byte of a key: one received already and not yet used, else
// one from the terminal, waiting for it at most attesa milliseconds, or
// for ever when attesa is negative. EOF when none came, or when the
// terminal cannot be read.
static int prossimobyte(int attesa)
{
	if (ingresso->in_avail() > 0)
		return ingresso->sbumpc();
	if (attesa >= 0 && !attendi(STDIN_FILENO, POLLIN, attesa))
		return EOF;
	return ingresso->unbyte();
}

// The byte just taken is not part of the key: it is left for the next read.
static void rimetti()
{
	ingresso->sungetc();
}

// ECMA-48's bytes of a control sequence: the parameter bytes (0x30 to
// 0x3f) and the intermediate bytes (0x20 to 0x2f), then the final byte
// that ends it.
static int parametro(int c)
{
	return c >= 0x20 && c <= 0x3f;
}

static int finale(int c)
{
	return c >= 0x40 && c <= 0x7e;
}

// Takes the final byte of a sequence, or leaves a byte that cannot be one.
static void finaledellasequenza(int c)
{
	if (c != EOF && !finale(c))
		rimetti();
}

// The rest of a control sequence, after ESC [: parameter and intermediate
// bytes, then the final byte. The Linux console's F1 to F5 add a '['
// before the final.
static void restodellasequenza()
{
	int c = prossimobyte(attesaseguito);

	if (c == CSI)
		c = prossimobyte(attesaseguito);
	while (parametro(c))
		c = prossimobyte(attesaseguito);
	finaledellasequenza(c);
}

// Reads the bytes that follow primo in the same key press, so that a key
// sending several bytes counts as one. A byte that cannot belong to the
// key is left for whoever reads next.
static void restodeltasto(int primo)
{
	int c = primo;

	// Alt with a key sends Escape, then that key: go on with that key.
	while (c == ESC) {
		c = prossimobyte(attesaseguito);
		if (c == CSI) {
			restodellasequenza();
			return;
		}
		if (c == SS3) {
			finaledellasequenza(prossimobyte(attesaseguito));
			return;
		}
	}
	if (c >= 0xc2 && c <= 0xf4) {
		// UTF-8: the lead byte tells how many continuation bytes follow.
		int seguito = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
		while (seguito-- > 0) {
			c = prossimobyte(attesaseguito);
			if (c == EOF)
				return;
			if (c < 0x80 || c > 0xbf) {
				rimetti();
				return;
			}
		}
	}
}

// Hands back to the terminal, for its next reader, the bytes the key read
// took from it but did not use: a key read can tell where a key ends only
// by reading the byte after it. What the terminal still holds is taken
// first and handed back after them, so that the order is kept. Where the
// system does not let a program put bytes back, they are lost.
static void lasciaalterminale()
{
#ifdef TIOCSTI
	char resto[8192];	// more than a terminal holds unread
	std::size_t n = 0;

	while (n < sizeof resto && ingresso->in_avail() > 0)
		resto[n++] = static_cast<char>(ingresso->sbumpc());
	if (n == 0)
		return;
	while (n < sizeof resto && attendi(STDIN_FILENO, POLLIN, 0)) {
		ssize_t letti = read(STDIN_FILENO, resto + n, sizeof resto - n);
		if (letti <= 0)
			break;
		n += static_cast<std::size_t>(letti);
	}
	for (std::size_t k = 0; k < n; k++)
		ioctl(STDIN_FILENO, TIOCSTI, &resto[k]);
#endif
	ingresso->scarta();
}

// One key press from the terminal on standard input: its first byte, or
// EOF when the terminal gives none. With ultimo set, for the pause, what
// was typed before the call is discarded first, and what follows the key
// is left in the terminal for whoever reads it after the program.
static int tastoterminale(int ultimo)
{
	sigset_t bloccati, maschera;
	int tasto;

	// While the handlers and the terminal change, these signals wait, so
	// that a handler only ever finds the terminal as the key read left it.
	segnaligestiti(&bloccati);
	sigprocmask(SIG_BLOCK, &bloccati, &maschera);
	mettigestori(bloccati);
	if (ultimo)
		ingresso->scarta();
	impostatasto(ultimo ? TCSAFLUSH : TCSANOW);
	sigprocmask(SIG_SETMASK, &maschera, nullptr);

	tasto = prossimobyte(-1);
	if (tasto != EOF)
		restodeltasto(tasto);

	sigprocmask(SIG_BLOCK, &bloccati, nullptr);
	if (ultimo && impostato)
		lasciaalterminale();
	restituisci();
	toglegestori();
	sigprocmask(SIG_SETMASK, &maschera, nullptr);
	return tasto;
}

// One key: from the terminal, or the next byte of standard input.
static int attenditasto(int ultimo)
{
	if (ingressoterminale)
		return tastoterminale(ultimo);
	return ingresso->sbumpc();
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
