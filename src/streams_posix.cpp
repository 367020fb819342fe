// The standard streams straight on their file descriptors. A descriptor
// that another process left non-blocking is waited on with poll, so that
// nothing is lost and no input is taken as ended before it has ended; the
// descriptors' own flags are never changed.

#include "streams_posix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <streambuf>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

long long adesso()
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits until fd is ready for evento (POLLIN or POLLOUT), until adesso()
// reaches entro, or for ever when entro is negative. A signal does not cut
// the wait short. 1 when it is ready, 0 when the time is up, -1 when it
// cannot be waited on.
static int attendi(int fd, short evento, long long entro)
{
	struct pollfd p = { fd, evento, 0 };

	for (;;) {
		int attesa = -1;
		if (entro >= 0) {
			long long resto = entro - adesso();
			attesa = resto <= 0 ? 0 : resto < INT_MAX ? static_cast<int>(resto) : INT_MAX;
		}
		int pronti = poll(&p, 1, attesa);
		if (pronti >= 0)
			return pronti > 0;
		if (errno != EINTR)
			return -1;
	}
}

// Standard input's one buffer, for the lines and the keys: an object the
// compiler knows the size of, so that every read into it is checked
// against that size (_FORTIFY_SOURCE).
static char blocco[65536];

// Reads at most n bytes of standard input into blocco, waiting until
// entro as attendi does. The count read; 0 at the end of the input and
// when it cannot be read; -1 when nothing came in time.
static long leggi(std::size_t n, long long entro)
{
	for (;;) {
		if (entro >= 0) {
			int pronto = attendi(STDIN_FILENO, POLLIN, entro);
			if (pronto <= 0)
				return pronto == 0 ? -1 : 0;
		}
		ssize_t letti = read(STDIN_FILENO, blocco, n);
		if (letti >= 0)
			return letti;
		if (errno == EINTR)
			continue;
		if (errno != EAGAIN && errno != EWOULDBLOCK)
			return 0;
		// Left non-blocking: wait for input, then read again.
		if (entro < 0 && attendi(STDIN_FILENO, POLLIN, -1) < 0)
			return 0;
	}
}

// The error of the first write to standard output that failed; 0 while
// none has.
static int primoerrore;

// Standard output: each insertion is handed on at once, in one write, or
// in more only when the system takes part of it, each going on from where
// the last stopped. A write that fails makes the stream bad, and later
// insertions write nothing; its error is kept.
class uscitadiretta : public std::streambuf {
	std::streamsize xsputn(const char *s, std::streamsize n) override
	{
		std::streamsize fatti = 0;

		while (fatti < n) {
			ssize_t scritti = write(STDOUT_FILENO, s + fatti, static_cast<std::size_t>(n - fatti));
			if (scritti > 0) {
				fatti += scritti;
				continue;
			}
			if (scritti < 0 && errno == EINTR)
				continue;
			if (scritti < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
			    attendi(STDOUT_FILENO, POLLOUT, -1) >= 0)
				continue;
			if (primoerrore == 0)
				primoerrore = scritti < 0 ? errno : EIO;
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

// Standard input: in large blocks for the lines, a byte at a time for a
// key.
class ingressoblocchi : public std::streambuf {
	int_type underflow() override
	{
		long letti = leggi(sizeof blocco, -1);

		if (letti <= 0)
			return traits_type::eof();
		setg(blocco, blocco, blocco + letti);
		return traits_type::to_int_type(*gptr());
	}

public:
	int prossimo(long long entro)
	{
		if (gptr() < egptr())
			return sbumpc();
		long letti = leggi(1, entro);
		if (letti <= 0)
			return letti == 0 ? EOF : nessunbyte;
		setg(blocco, blocco, blocco + 1);
		return sbumpc();
	}

	void scarta()
	{
		setg(blocco, blocco, blocco);
	}

	long ricevuti()
	{
		return egptr() - gptr();
	}

	// Moves a file back over what was read of it and not used, so that
	// the next reader of the same open file starts where the program
	// stopped. Anything else cannot seek, and is left as it is.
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

void apriflussi()
{
	static uscitadiretta *uscita = new uscitadiretta;

	ingresso = new ingressoblocchi;
	std::cout.rdbuf(uscita);
	std::cin.rdbuf(ingresso);
	std::atexit(restituisciingresso);
}

int prossimobyte(long long entro)
{
	return ingresso->prossimo(entro);
}

void scartaricevuti()
{
	ingresso->scarta();
}

long byteinattesa()
{
	int nelterminale = 0;

	if (ioctl(STDIN_FILENO, FIONREAD, &nelterminale) != 0 || nelterminale < 0)
		nelterminale = 0;
	return ingresso->ricevuti() + nelterminale;
}

int erroreuscita()
{
	return primoerrore;
}
