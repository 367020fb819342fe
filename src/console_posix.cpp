// Console operations for POSIX terminals.
//
// When standard input is a terminal, a key is read straight from it in
// non-canonical mode, and the terminal is given back as it was found after
// every read, also when a signal ends the program during the read, and
// while Ctrl-Z keeps the program stopped. When standard input is anything
// else, a key is the next byte of the same stream the lines are read from,
// so a whole session can be scripted. The standard streams go straight to
// their file descriptors: one write a message, input read in blocks.

#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

// ECMA-48 sequences, as xterm, its kin and the Linux console read them.
#define CURSOREHOME "\033[H"		// CUP: cursor to line 1, column 1
#define CANCELLASCHERMO "\033[2J"	// ED 2: erase the whole screen
#define CANCELLASTORICO "\033[3J"	// ED 3: erase the scrollback too
#define ESC 0x1b			// first byte of every escape sequence

// What a clear writes when standard output is not a terminal: one form feed.
#define SALTOPAGINA "\f"

// How long, in milliseconds, the rest of a key may take to follow its
// first byte. Terminals send a key's bytes together; a lone Escape is
// told from the start of a sequence by the silence after it.
static const int attesaseguito = 100;

// The terminal's settings as found, and as set while a key is awaited,
// for the signal handlers to give back and to set again.
static struct termios originale;
static struct termios crudo;

static void finesegnale(int segnale);
static void sospendi(int segnale);
static void riprendi(int segnale);

// The signals that can arrive while a key is awaited and would leave the
// terminal changed: Ctrl-C, Ctrl-\, kill and the terminal's hangup end the
// program; Ctrl-Z stops it; and once continued, by fg or bg, the terminal
// must be set for the key again, whatever stopped the program.
static const struct {
	int segnale;
	void (*gestore)(int);
} gestiti[] = {
	{ SIGINT, finesegnale },
	{ SIGQUIT, finesegnale },
	{ SIGTERM, finesegnale },
	{ SIGHUP, finesegnale },
	{ SIGTSTP, sospendi },
	{ SIGCONT, riprendi },
};
static const int quantigestiti = sizeof gestiti / sizeof gestiti[0];

// Whether standard input and standard output are terminals: they stay
// what they were at the start.
static int ingressoterminale;
static int uscitaterminale;

// Standard output: each insertion is handed on at once, in one write
// (more only if the system takes part of it). A write that fails makes
// the stream bad, and later insertions write nothing.
class uscitadiretta : public std::streambuf {
	std::streamsize xsputn(const char *s, std::streamsize n) override
	{
		std::streamsize fatti = 0;
		while (fatti < n) {
			ssize_t scritti = write(STDOUT_FILENO, s + fatti, static_cast<std::size_t>(n - fatti));
			if (scritti < 0 && errno == EINTR)
				continue;
			if (scritti <= 0)
				break;
			fatti += scritti;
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

// Standard input, for the line reads and the scripted keys, read in large
// blocks straight from its file descriptor. A terminal still gives one line
// a read, so nothing typed after a line waits here unseen by a key read.
class ingressoblocchi : public std::streambuf {
	char blocco[65536];

	int_type underflow() override
	{
		ssize_t letti;
		do
			letti = read(STDIN_FILENO, blocco, sizeof blocco);
		while (letti < 0 && errno == EINTR);
		if (letti <= 0)
			return traits_type::eof();	// the end, or a read that fails
		setg(blocco, blocco, blocco + letti);
		return traits_type::to_int_type(*gptr());
	}
};

void preparaconsole()
{
	// Never destroyed: the standard streams are flushed at exit, after
	// the program's own objects of static storage are gone.
	static uscitadiretta *uscita = new uscitadiretta;
	static ingressoblocchi *ingresso = new ingressoblocchi;

	std::cout.rdbuf(uscita);
	std::cin.rdbuf(ingresso);
	ingressoterminale = isatty(STDIN_FILENO);
	uscitaterminale = isatty(STDOUT_FILENO);
}

void puliscischermo()
{
	if (uscitaterminale)
		std::cout << CURSOREHOME CANCELLASCHERMO CANCELLASTORICO;
	else
		std::cout << SALTOPAGINA;
}

// Gives the terminal back, then ends the program by the same signal, as it
// would have ended without this handler.
static void finesegnale(int segnale)
{
	struct sigaction predefinita = {};

	tcsetattr(STDIN_FILENO, TCSANOW, &originale);
	predefinita.sa_handler = SIG_DFL;
	sigaction(segnale, &predefinita, nullptr);
	raise(segnale);	// delivered as soon as the handler returns
}

// Gives the terminal back and stops, as the program would without this
// handler.
static void sospendi(int segnale)
{
	int errnoprima = errno;
	struct sigaction predefinita = {}, questo;
	sigset_t solo;

	tcsetattr(STDIN_FILENO, TCSANOW, &originale);
	predefinita.sa_handler = SIG_DFL;
	sigaction(segnale, &predefinita, &questo);
	sigemptyset(&solo);
	sigaddset(&solo, segnale);
	raise(segnale);		// held back while this handler blocks it
	sigprocmask(SIG_UNBLOCK, &solo, nullptr);	// the program stops here
	sigprocmask(SIG_BLOCK, &solo, nullptr);
	sigaction(segnale, &questo, nullptr);
	errno = errnoprima;
}

// Continued: sets the terminal for the key again. In the background, this
// stops the program (SIGTTOU) until it is brought to the foreground.
static void riprendi(int)
{
	int errnoprima = errno;

	tcsetattr(STDIN_FILENO, TCSANOW, &crudo);
	errno = errnoprima;
}

// One byte from the terminal: waits for it without end when attesa is
// negative, otherwise at most attesa milliseconds. EOF when none came, or
// when the terminal cannot be read.
static int leggibyte(int attesa)
{
	unsigned char b;

	for (;;) {
		if (attesa >= 0) {
			struct pollfd p = { STDIN_FILENO, POLLIN, 0 };
			int pronti = poll(&p, 1, attesa);
			if (pronti < 0 && errno == EINTR)
				continue;
			if (pronti <= 0)
				return EOF;
		}
		ssize_t letti = read(STDIN_FILENO, &b, 1);
		if (letti == 1)
			return b;
		if (letti < 0 && errno == EINTR)
			continue;
		return EOF;
	}
}

// Reads the bytes that follow primo in the same key press, so that a key
// sending several bytes counts as one.
static void restodeltasto(int primo)
{
	int c = primo;

	// Alt with a key sends Escape, then that key: go on with that key.
	while (c == ESC) {
		c = leggibyte(attesaseguito);
		if (c == '[') {
			// CSI: parameter and intermediate bytes, then one final byte.
			// The Linux console's F1 to F5 add a '[' before the final.
			c = leggibyte(attesaseguito);
			if (c == '[')
				c = leggibyte(attesaseguito);
			while (c >= 0x20 && c <= 0x3f)
				c = leggibyte(attesaseguito);
			return;
		}
		if (c == 'O') {
			leggibyte(attesaseguito);	// SS3: one final byte
			return;
		}
	}
	if (c >= 0xc2 && c <= 0xf4) {
		// UTF-8: the lead byte tells how many continuation bytes follow.
		int seguito = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
		while (seguito-- > 0) {
			c = leggibyte(attesaseguito);
			if (c < 0x80 || c > 0xbf)
				break;
		}
	}
}

// One key press from the terminal on standard input: its first byte, or
// EOF when the terminal gives none. With fresco set, keys typed before the
// call are discarded first.
static int tastoterminale(int fresco)
{
	struct sigaction precedenti[quantigestiti];
	struct sigaction gestore = {};
	sigset_t bloccati, maschera;
	int tasto;

	sigemptyset(&bloccati);
	for (int k = 0; k < quantigestiti; k++)
		sigaddset(&bloccati, gestiti[k].segnale);
	gestore.sa_mask = bloccati;

	// While the handlers and the terminal change, these signals wait, so
	// that a handler only ever runs with the terminal set for the key. A
	// signal that was ignored when the program started stays ignored.
	sigprocmask(SIG_BLOCK, &bloccati, &maschera);
	for (int k = 0; k < quantigestiti; k++) {
		sigaction(gestiti[k].segnale, nullptr, &precedenti[k]);
		gestore.sa_handler = gestiti[k].gestore;
		if (precedenti[k].sa_handler != SIG_IGN)
			sigaction(gestiti[k].segnale, &gestore, nullptr);
	}

	// Non-canonical: a read returns each byte as it comes, with no echo.
	// Ctrl-C and the other signal keys keep working.
	crudo = originale;
	crudo.c_lflag &= ~(ICANON | ECHO | IEXTEN);
	crudo.c_cc[VMIN] = 1;
	crudo.c_cc[VTIME] = 0;
	tcsetattr(STDIN_FILENO, fresco ? TCSAFLUSH : TCSANOW, &crudo);
	sigprocmask(SIG_SETMASK, &maschera, nullptr);

	tasto = leggibyte(-1);
	if (tasto != EOF)
		restodeltasto(tasto);

	sigprocmask(SIG_BLOCK, &bloccati, nullptr);
	tcsetattr(STDIN_FILENO, TCSANOW, &originale);
	for (int k = 0; k < quantigestiti; k++)
		sigaction(gestiti[k].segnale, &precedenti[k], nullptr);
	sigprocmask(SIG_SETMASK, &maschera, nullptr);
	return tasto;
}

// One key: from the terminal, or the next byte of standard input. A
// terminal that has gone away gives its bytes, that is none, as input.
static int attenditasto(int fresco)
{
	if (ingressoterminale && tcgetattr(STDIN_FILENO, &originale) == 0)
		return tastoterminale(fresco);
	return std::cin.rdbuf()->sbumpc();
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
