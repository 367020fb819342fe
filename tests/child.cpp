#include "child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

static void fail(const char *what)
{
	throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

static int msleft(Clock::time_point end)
{
	auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
	return left > 0 ? static_cast<int>(left) : 0;
}

/* ======================== The bound on each test ======================== */

bool wholenumber(const char *text, unsigned long least, unsigned long most, unsigned long &value)
{
	unsigned long n = 0;
	if (*text == '\0')
		return false;
	for (const char *d = text; *d != '\0'; d++) {
		if (*d < '0' || *d > '9')
			return false;
		unsigned long digit = static_cast<unsigned long>(*d - '0');
		if (n > (most - digit) / 10)
			return false;	// past most, and past what n can hold
		n = n * 10 + digit;
	}
	if (n < least)
		return false;
	value = n;
	return true;
}

unsigned long fromenvironment(const char *name, unsigned long otherwise, unsigned long least, unsigned long most)
{
	const char *set = std::getenv(name);
	unsigned long value;
	if (set == nullptr || *set == '\0')
		return otherwise;
	if (!wholenumber(set, least, most, value))
		throw std::invalid_argument(std::string(name) + "=" + ::testing::PrintToString(std::string(set)) +
		                            ": not a whole number from " + std::to_string(least) + " to " +
		                            std::to_string(most));
	return value;
}

int testbound()
{
	static const int bound = static_cast<int>(fromenvironment("BISESTILE_TESTBOUND", BISESTILE_BOUND, 1, 86400));
	return bound;
}

// The children alive now, by pid: each leads a process group of its own,
// which the bound ends with it.
static pid_t alive[64];

static void enter(pid_t pid)
{
	for (pid_t &p : alive)
		if (p <= 0) {
			p = pid;
			return;
		}
}

static void leave(pid_t pid)
{
	for (pid_t &p : alive)
		if (p == pid)
			p = 0;
}

// The test that runs and what the harness waits for now, kept as plain
// arrays for the handler.
static char runningtest[256];
static char waitingfor[256];

static void setto(char (&into)[256], const std::string &text)
{
	std::size_t n = std::min(text.size(), sizeof into - 1);
	text.copy(into, n);
	into[n] = '\0';
}

static void say(const char *text)
{
	if (write(STDERR_FILENO, text, std::strlen(text)) < 0)
		return;
}

// The parent of process pid, from /proc/PID/stat, or 0 when it has gone
// or is a zombie already. Only calls a signal handler may make.
static pid_t parentof(pid_t pid)
{
	char path[64] = "/proc/", *e = path + 6;
	char digits[16];
	int n = 0;
	do
		digits[n++] = static_cast<char>('0' + pid % 10);
	while ((pid /= 10) > 0);
	while (n > 0)
		*e++ = digits[--n];
	std::memcpy(e, "/stat", 6);
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	char stat[512];
	ssize_t got = read(fd, stat, sizeof stat - 1);
	close(fd);
	if (got <= 0)
		return 0;
	stat[got] = '\0';
	// After the name, in parentheses that may hold anything: the state,
	// then the parent.
	char *p = std::strrchr(stat, ')');
	if (p == nullptr || p[1] != ' ' || p[2] == '\0' || p[2] == 'Z' || p[2] == 'X')
		return 0;
	pid_t parent = 0;
	for (p += 4; *p >= '0' && *p <= '9'; p++)
		parent = parent * 10 + (*p - '0');
	return parent;
}

// Kills every living process below this one, however it left its group or
// its session (strace's detached tracer, a job's own group, whatever they
// started): a pass over /proc finds each process whose parent is this one
// or one killed before it in the pass. The killed leave their children to
// this process, a subreaper, so passes go on until one finds none.
static void killdescendants()
{
	static pid_t killed[4096];
	for (int pass = 0; pass < 100; pass++) {
		std::size_t nkilled = 0;
		killed[nkilled++] = getpid();
		bool grew = true;
		while (grew) {
			grew = false;
			int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			if (dir < 0)
				return;
			alignas(struct dirent64) char entries[8192];
			long n;
			while ((n = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0) {
				for (long at = 0; at < n;) {
					const struct dirent64 *d = reinterpret_cast<const struct dirent64 *>(entries + at);
					at += d->d_reclen;
					pid_t pid = 0;
					const char *c = d->d_name;
					for (; *c >= '0' && *c <= '9'; c++)
						pid = pid * 10 + (*c - '0');
					if (*c != '\0' || pid <= 0)
						continue;
					pid_t parent = parentof(pid);
					bool known = false, below = false;
					for (std::size_t k = 0; k < nkilled; k++) {
						known = known || killed[k] == pid;
						below = below || killed[k] == parent;
					}
					if (known || !below || nkilled == sizeof killed / sizeof *killed)
						continue;
					kill(pid, SIGKILL);
					killed[nkilled++] = pid;
					grew = true;
				}
			}
			close(dir);
		}
		if (nkilled == 1)
			return;
		// Reaps what it can of the killed, and gives their children the
		// moment they take to come here.
		while (waitpid(-1, nullptr, WNOHANG) > 0) {}
		struct timespec moment = { 0, 10 * 1000 * 1000 };
		nanosleep(&moment, nullptr);
	}
}

// The bound has passed: the report, then every child and its group ends,
// and whatever they started.
static void overbound(int)
{
	say("\n*** ");
	say(runningtest);
	say(" ran past its bound; the harness was waiting for ");
	say(waitingfor[0] ? waitingfor : "nothing of a child's");
	say("\n");
	for (pid_t p : alive)
		if (p > 0) {
			kill(-p, SIGKILL);
			kill(p, SIGKILL);
		}
	killdescendants();
	_exit(1);
}

// The bound's timer, a timer of its own, so that a test's alarm() leaves
// it alone.
static timer_t boundtimer;
static bool boundmade;

static void setbound(int s)
{
	struct itimerspec at = {};
	at.it_value.tv_sec = s;
	if (boundmade)
		timer_settime(boundtimer, 0, &at, nullptr);
}

void freshbound(const std::string &part)
{
	const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
	if (t != nullptr)
		setto(runningtest, std::string(t->test_suite_name()) + "." + t->name() + " (" + part + ")");
	setbound(testbound());
}

// Sets the bound's timer at each test's start and stops it at its end.
struct Bound : ::testing::EmptyTestEventListener {
	void OnTestStart(const ::testing::TestInfo &t) override
	{
		setto(runningtest, std::string(t.test_suite_name()) + "." + t.name());
		if (!boundmade) {
			// Whatever leaves its parent below this process comes to it,
			// for the bound to find. (Not under qemu-user, which does not
			// pass this on.)
			prctl(PR_SET_CHILD_SUBREAPER, 1);
			struct sigaction on = {};
			on.sa_handler = overbound;
			sigaction(SIGALRM, &on, nullptr);
			struct sigevent ev = {};
			ev.sigev_notify = SIGEV_SIGNAL;
			ev.sigev_signo = SIGALRM;
			boundmade = timer_create(CLOCK_MONOTONIC, &ev, &boundtimer) == 0;
		}
		setbound(testbound());
	}

	void OnTestEnd(const ::testing::TestInfo &) override
	{
		setbound(0);
	}
};

static const bool bounded = [] {
	::testing::UnitTest::GetInstance()->listeners().Append(new Bound);
	return true;
}();

/* ======================== Starting the program ======================== */

// In the child: fds[k] becomes descriptor k, for 0, 1 and 2, or k is left
// closed for -1; every other descriptor is closed at exec. Each is first
// moved above the three, so that none lands on another, and so that
// descriptor k never keeps the close-on-exec flag of a descriptor that
// was k already (dup2 onto itself changes nothing).
static void placestreams(const int (&fds)[3])
{
	int moved[3];
	for (int k = 0; k < 3; k++)
		moved[k] = fds[k] >= 0 ? fcntl(fds[k], F_DUPFD_CLOEXEC, 3) : -1;
	for (int k = 0; k < 3; k++) {
		if (moved[k] >= 0)
			dup2(moved[k], k);
		else
			close(k);
	}
}

// In the child, after its streams are in place: the program starts with
// the signal dispositions and mask of a fresh login, whatever the test
// runner has, but for the signals how names.
[[noreturn]] static void execprogram(Start how)
{
	for (int s : { SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU })
		signal(s, SIG_DFL);
	for (int s : { how.ignored, how.alsoignored })
		if (s != 0)
			signal(s, SIG_IGN);
	sigset_t mask;
	sigemptyset(&mask);
	if (how.blocked != 0)
		sigaddset(&mask, how.blocked);
	sigprocmask(SIG_SETMASK, &mask, nullptr);
	struct rlimit nocore = { 0, 0 };	// Ctrl-\ ends it with no core file
	setrlimit(RLIMIT_CORE, &nocore);
	if (how.addressspace != 0) {
		struct rlimit space = { how.addressspace, how.addressspace };
		setrlimit(RLIMIT_AS, &space);
	}
	// Whatever terminal the tests run in, an emulator's TERM.
	setenv("TERM", "xterm", 1);
	for (std::string &e : how.environment) {
		if (e.find('=') != std::string::npos)
			putenv(&e[0]);
		else
			unsetenv(e.c_str());
	}
	std::vector<char *> argv;
	for (std::string &a : how.program)
		argv.push_back(&a[0]);
	argv.push_back(nullptr);
	execv(argv[0], argv.data());
	_exit(127);
}

// A waitpid status in words.
static std::string describe(int status)
{
	if (status == -1)
		return "no status";
	if (WIFEXITED(status))
		return "exited with status " + std::to_string(WEXITSTATUS(status));
	if (WIFSIGNALED(status))
		return std::string("ended by ") + strsignal(WTERMSIG(status));
	if (WIFSTOPPED(status))
		return std::string("stopped by ") + strsignal(WSTOPSIG(status));
	return "status " + std::to_string(status);
}

static std::vector<std::string> statfields(pid_t pid);

// The session of a process, from /proc/PID/stat, or 0 once it has gone.
static pid_t sessionof(pid_t pid)
{
	std::vector<std::string> f = statfields(pid);
	return f.size() > Stat::session ? static_cast<pid_t>(std::stol(f[Stat::session])) : 0;
}

// Kills every process of session sid.
static void killsession(pid_t sid)
{
	for (pid_t p : processes([&](const std::vector<std::string> &f) { return std::stol(f[Stat::session]) == sid; }))
		kill(p, SIGKILL);
}

// Every child leads a process group of its own, and a job's shell has the
// job's too: ending the groups ends whatever the program started as well.
// A job's shell leads a session, whose other groups (another job of the
// shell's) end with it.
void Child::end()
{
	int st;
	if (pid > 0) {
		kill(-pid, SIGKILL);
		if (job > 0)
			kill(-job, SIGKILL);
		if (job > 0 && sessionof(pid) == pid)
			killsession(pid);
		kill(pid, SIGKILL);
		waitpid(pid, &st, 0);
		leave(pid);
	}
	for (int *fd : { &in, &out, &err, &slave, &report, &control, &ctty }) {
		if (*fd >= 0)
			close(*fd);
		*fd = -1;
	}
	pid = job = -1;
	outended = false;
	output.clear();
	errors.clear();
	status = 0;
}

// Appends to into what the child writes to fd within ms, at most most
// bytes: the count of bytes, 0 when none came, -1 at the end of that output.
static int readsome(int fd, std::string &into, int ms, std::size_t most = 65536)
{
	struct pollfd p = { fd, POLLIN, 0 };
	if (poll(&p, 1, ms) <= 0)
		return 0;
	char buf[65536];
	ssize_t n = read(fd, buf, std::min(sizeof buf, most));
	if (n > 0) {
		into.append(buf, static_cast<std::size_t>(n));
		return static_cast<int>(n);
	}
	return n < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;
}

bool until(Child &c, const std::function<bool()> &done, int timeout_ms, const std::string &what, Output output)
{
	char outer[sizeof waitingfor];	// a wait within a wait names the inner one while it lasts
	std::memcpy(outer, waitingfor, sizeof outer);
	bool timed = timeout_ms != tothebound;
	setto(waitingfor, timed ? what + " (" + std::to_string(timeout_ms) + " ms)" : what);
	auto end = Clock::now() + std::chrono::milliseconds(timed ? timeout_ms : 0);
	bool met;
	for (;;) {
		if ((met = done()))
			break;
		int left = timed ? msleft(end) : 2;
		if (left == 0)
			break;
		int step = std::min(left, 2);
		if (output == Output::read && c.out >= 0 && !c.outended) {
			// Waits in poll for the output, or the step.
			if (readsome(c.out, c.output, step) < 0)
				c.outended = true;
			if (c.err >= 0)
				readsome(c.err, c.errors, 0);
		} else {
			poll(nullptr, 0, step);
		}
	}
	std::memcpy(waitingfor, outer, sizeof outer);
	return met;
}

void startpiped(Child &c, Start how)
{
	int i[2], o[2], e[2];
	if (pipe2(i, O_CLOEXEC) || pipe2(o, O_CLOEXEC) || pipe2(e, O_CLOEXEC))
		fail("pipe");
	if (how.nonblocking) {
		fcntl(i[0], F_SETFL, O_NONBLOCK);
		fcntl(o[1], F_SETFL, O_NONBLOCK);
	}

	c.pid = fork();
	if (c.pid < 0)
		fail("fork");
	if (c.pid == 0) {
		setpgid(0, 0);
		placestreams({ i[0], o[1], e[1] });
		execprogram(how);
	}
	setpgid(c.pid, c.pid);	// whichever of the two comes first
	enter(c.pid);
	close(i[0]);
	close(o[1]);
	close(e[1]);
	c.in = i[1];
	c.out = o[0];
	c.err = e[0];
	fcntl(c.in, F_SETFL, O_NONBLOCK);
	fcntl(c.out, F_SETFL, O_NONBLOCK);
	fcntl(c.err, F_SETFL, O_NONBLOCK);
}

void startstreams(Child &c, int in, int out, Start how)
{
	int e[2];
	if (pipe2(e, O_CLOEXEC))
		fail("pipe");

	c.pid = fork();
	if (c.pid < 0)
		fail("fork");
	if (c.pid == 0) {
		setpgid(0, 0);
		placestreams({ in, out, e[1] });
		execprogram(how);
	}
	setpgid(c.pid, c.pid);
	enter(c.pid);
	close(e[1]);
	c.err = e[0];
	fcntl(c.err, F_SETFL, O_NONBLOCK);
}

// A new pty for the child, its slave side left non-blocking when how asks.
static void openterminal(int &master, int &slave, const Start &how)
{
	struct winsize size = {};
	size.ws_row = 24;
	size.ws_col = 80;
	if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
		fail("openpty");
	fcntl(master, F_SETFD, FD_CLOEXEC);
	fcntl(slave, F_SETFD, FD_CLOEXEC);
	if (how.nonblocking)
		fcntl(slave, F_SETFL, O_NONBLOCK);
}

// In the test, once the child has started on the pty: the master for its
// output and, on a descriptor of its own, for its input; the slave kept to
// watch the settings.
static void holdterminal(Child &c, int master, int slave)
{
	c.out = master;
	c.in = fcntl(master, F_DUPFD_CLOEXEC, 0);
	c.slave = slave;
	fcntl(master, F_SETFL, O_NONBLOCK);
}

// Forks a child that leads a new session, with ctty as its controlling
// terminal, or none when ctty is -1.
static pid_t forksession(int ctty)
{
	pid_t pid = fork();
	if (pid < 0)
		fail("fork");
	if (pid == 0) {
		setsid();
		if (ctty >= 0)
			ioctl(ctty, TIOCSCTTY, 0);
	}
	return pid;
}

// In the child: the pty as all three standard streams, then the program.
[[noreturn]] static void execonterminal(int slave, Start how)
{
	placestreams({ slave, slave, slave });
	execprogram(how);
}

void startpty(Child &c, Start how)
{
	int master, slave, ctty = -1;
	openterminal(master, slave, how);
	if (how.control == Control::thepty) {
		ctty = slave;
	} else if (how.control == Control::another) {
		openterminal(c.ctty, ctty, {});
	}
	c.pid = forksession(ctty);
	if (c.pid == 0)
		execonterminal(slave, how);
	enter(c.pid);
	if (how.control == Control::another)
		close(ctty);
	holdterminal(c, master, slave);
}

// For the shell of startjob: another job, a sleep, in a group of its own,
// in the foreground.
static void startotherjob(int tty)
{
	pid_t other = fork();
	if (other == 0) {
		setpgid(0, 0);
		tcsetpgrp(tty, getpid());
		placestreams({ tty, tty, tty });
		execl("/bin/sleep", "sleep", "1000", static_cast<char *>(nullptr));
		_exit(127);
	}
	setpgid(other, other);
	tcsetpgrp(tty, other);
}

// The commands the test gives the shell of startjob for its stopped job,
// each written as two bytes: the command, then the signal of those that
// send one. What the shell does with each is obey's.
enum class Shell : char {
	fg = 'f',
	bg = 'b',
	kill = 'k',
	killalone = 'a',
	otherjob = 'o',
};

// What the shell does with one command for its stopped job: true when it
// then reads another before it waits on the job again.
static bool obey(Shell command, int s, pid_t job, int tty)
{
	switch (command) {
	case Shell::fg:		// the job in the foreground, and continued
		tcsetpgrp(tty, job);
		kill(-job, SIGCONT);
		return false;
	case Shell::bg:		// continued, in the background
		kill(-job, SIGCONT);
		return false;
	case Shell::kill:	// bash's kill %1: the signal, then SIGCONT
		kill(-job, s);
		kill(-job, SIGCONT);
		return false;
	case Shell::killalone:	// dash's: the signal alone, and the job stays stopped
		kill(-job, s);
		return true;
	case Shell::otherjob:	// the job stays stopped, for a signal from elsewhere
		startotherjob(tty);
		return false;
	}
	return false;
}

// The shell of startjob: reports each change of the job's state, and once
// the job has stopped takes the terminal and does as the test tells it.
// A command that fails to come means the test has gone, and the job with it.
[[noreturn]] static void runshell(pid_t job, int tty, int report, int control)
{
	for (;;) {
		int st;
		if (waitpid(job, &st, WUNTRACED) < 0) {
			if (errno == EINTR)
				continue;
			_exit(1);
		}
		if (write(report, &st, sizeof st) != sizeof st || !WIFSTOPPED(st))
			_exit(0);
		tcsetpgrp(tty, getpgrp());
		char command[2];
		do {
			if (read(control, command, 2) != 2) {
				kill(-job, SIGKILL);
				kill(-job, SIGCONT);
				break;
			}
		} while (obey(static_cast<Shell>(command[0]), command[1], job, tty));
	}
}

void startjob(Child &c, Start how)
{
	int master, slave, rep[2], ctl[2];
	openterminal(master, slave, how);
	if (pipe2(rep, O_CLOEXEC) || pipe2(ctl, O_CLOEXEC))
		fail("pipe");
	// The next child only is PID 1 of a new namespace: this process's
	// later children are born in its own again.
	int ownpids = -1;
	if (how.pidone) {
		ownpids = open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
		if (ownpids < 0 || unshare(CLONE_NEWPID) != 0)
			fail("a PID namespace");
	}
	c.pid = forksession(slave);
	if (c.pid == 0) {
		close(master);
		signal(SIGTTOU, SIG_IGN);	// the terminal changes hands from the background
		pid_t job = fork();
		if (job == 0) {
			// In the foreground before the program starts, whichever of
			// the two processes gets there first.
			setpgid(0, 0);
			tcsetpgrp(slave, getpid());
			if (how.pidone) {
				// Its pid as the test knows it, outside the namespace:
				// /proc is the test's.
				char self[32] = {};
				pid_t outside = readlink("/proc/self", self, sizeof self - 1) > 0 ? std::atoi(self) : -1;
				if (write(rep[1], &outside, sizeof outside) != sizeof outside)
					_exit(1);
			}
			execonterminal(slave, how);
		}
		setpgid(job, job);
		tcsetpgrp(slave, job);
		if (!how.pidone && write(rep[1], &job, sizeof job) != sizeof job)
			_exit(1);
		runshell(job, slave, rep[1], ctl[0]);
	}
	if (ownpids >= 0) {
		setns(ownpids, CLONE_NEWPID);
		close(ownpids);
	}
	enter(c.pid);
	close(rep[1]);
	close(ctl[0]);
	holdterminal(c, master, slave);
	c.report = rep[0];
	c.control = ctl[1];
	if (read(c.report, &c.job, sizeof c.job) != sizeof c.job)
		fail("starting the job");
}

int jobevent(Child &c, int timeout_ms)
{
	int st = -1;
	auto reported = [&] {
		struct pollfd p = { c.report, POLLIN, 0 };
		if (poll(&p, 1, 0) != 1)
			return false;
		if (read(c.report, &st, sizeof st) != sizeof st)
			st = -1;
		return true;
	};
	if (!until(c, reported, timeout_ms, "a change of the job's state"))
		return -1;
	if (st != -1)
		c.status = st;
	return st;
}

// A command to the shell, with the signal of those that send one.
static void tell(Child &c, Shell what, int s = 0)
{
	char bytes[2] = { static_cast<char>(what), static_cast<char>(s) };
	if (write(c.control, bytes, 2) != 2)
		fail("to the shell");
}

void fg(Child &c)
{
	tell(c, Shell::fg);
}

void bg(Child &c)
{
	tell(c, Shell::bg);
}

void killjob(Child &c, int s)
{
	tell(c, Shell::kill, s);
}

void killjobalone(Child &c, int s)
{
	tell(c, Shell::killalone, s);
}

void otherjob(Child &c)
{
	tell(c, Shell::otherjob);
}

void shellgoes(Child &c)
{
	prctl(PR_SET_CHILD_SUBREAPER, 1);	// the job comes here, to be waited for
	kill(c.pid, SIGKILL);
	waitpid(c.pid, nullptr, 0);
	leave(c.pid);
	c.pid = c.job;
	c.job = -1;
	enter(c.pid);
	for (int *fd : { &c.report, &c.control }) {
		close(*fd);
		*fd = -1;
	}
}

// A write that, should the child have gone from the pipe, fails with EPIPE
// and raises no SIGPIPE in this process: the signal is held back for the
// write, and taken back if it came.
static ssize_t writequietly(int fd, const char *bytes, std::size_t n)
{
	sigset_t pipe, was;
	sigemptyset(&pipe);
	sigaddset(&pipe, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipe, &was);
	ssize_t written = write(fd, bytes, n);
	int error = errno;
	if (written < 0 && error == EPIPE) {
		struct timespec none = { 0, 0 };
		sigtimedwait(&pipe, nullptr, &none);
	}
	pthread_sigmask(SIG_SETMASK, &was, nullptr);
	errno = error;
	return written;
}

void send(Child &c, const std::string &bytes)
{
	std::size_t done = 0;
	bool gone = false;
	// What the child writes meanwhile is read, so that neither side waits
	// for the other with a full pipe.
	auto taken = [&] {
		while (done < bytes.size()) {
			ssize_t n = writequietly(c.in, bytes.data() + done, bytes.size() - done);
			if (n > 0)
				done += static_cast<std::size_t>(n);
			else if (n < 0 && errno == EPIPE)
				gone = true;	// the child reads no more: what it took is what counts
			else if (n < 0 && errno != EAGAIN && errno != EINTR)
				fail("write to the child");
			if (gone || n <= 0)
				break;
		}
		return gone || done == bytes.size();
	};
	until(c, taken, tothebound, "the program to take " + std::to_string(bytes.size()) + " bytes of input");
}

void closeinput(Child &c)
{
	if (c.in >= 0) {
		close(c.in);
		c.in = -1;
	}
}

bool readuntil(Child &c, const std::string &text, std::size_t from, int timeout_ms)
{
	auto shown = [&] { return c.output.find(text, from) != std::string::npos; };
	until(c, [&] { return shown() || c.outended; }, timeout_ms, "the output " + ::testing::PrintToString(text));
	return shown();
}

bool readbytes(Child &c, std::size_t n, int timeout_ms)
{
	// Read here, never past the n bytes.
	auto got = [&] {
		if (c.output.size() < n && readsome(c.out, c.output, 0, n - c.output.size()) < 0)
			c.outended = true;
		return c.output.size() >= n || c.outended;
	};
	until(c, got, timeout_ms, std::to_string(n) + " bytes of output", Output::leftalone);
	return c.output.size() >= n;
}

void readfor(Child &c, int ms)
{
	until(c, [] { return false; }, ms, "nothing: output for a while");
}

void readnow(Child &c)
{
	while (readsome(c.out, c.output, 0) > 0) {}
}

void hangup(Child &c)
{
	for (int *fd : { &c.slave, &c.in, &c.out }) {
		close(*fd);
		*fd = -1;
	}
}

// True once the child has ended; a job's status comes from its shell.
static bool reaped(Child &c)
{
	int st;
	if (waitpid(c.pid, &st, WNOHANG) != c.pid)
		return false;
	leave(c.pid);
	c.pid = -1;
	if (c.report >= 0)
		while (jobevent(c, 0) != -1) {}
	else
		c.status = st;
	return true;
}

bool stillrunning(Child &c, int ms)
{
	return !until(c, [&] { return reaped(c); }, ms, "the program to end");
}

bool finish(Child &c, int timeout_ms)
{
	if (c.pid > 0 && !until(c, [&] { return reaped(c); }, timeout_ms, "the program to end"))
		return false;
	// Once the child is gone, take what is left and stop: the output may
	// have no end, as others can hold it open (the test holds the pty's
	// slave; a Wine server lingers on pipes).
	while (c.out >= 0 && !c.outended && readsome(c.out, c.output, 5) > 0) {}
	while (c.err >= 0 && readsome(c.err, c.errors, 5) > 0) {}
	return true;
}

bool waitforkeyread(Child &c, int timeout_ms)
{
	auto set = [&] {
		struct termios t;
		return tcgetattr(c.slave, &t) == 0 && !(t.c_lflag & ICANON);
	};
	return until(c, set, timeout_ms, "the terminal set for a key");
}

// The program itself: the job, for a shell's job.
static pid_t program(const Child &c)
{
	return c.job > 0 ? c.job : c.pid;
}

// The /proc files that the waits look at again and again, of a process
// or two, kept open: a look is then one pread from the start, which reads
// the file afresh. A file whose process has gone fails to read; it is
// opened again, which finds the pid's new process if there is one, or
// nothing.
struct KeptFile {
	pid_t pid = 0;
	char file[16] = {};
	int fd = -1;
};
static KeptFile kept[8];
static std::size_t nextkept;

// All of fd from its start, pread by pread; false when it cannot be read.
static bool readwhole(int fd, std::string &all)
{
	char buf[8192];
	all.clear();
	for (;;) {
		ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(all.size()));
		if (n < 0)
			return false;
		all.append(buf, static_cast<std::size_t>(n));
		if (static_cast<std::size_t>(n) < sizeof buf)
			return true;
	}
}

std::string procfile(pid_t pid, const char *file)
{
	std::string all;
	for (KeptFile &k : kept)
		if (k.fd >= 0 && k.pid == pid && std::strcmp(k.file, file) == 0) {
			if (readwhole(k.fd, all))
				return all;
			close(k.fd);
			k.fd = -1;
		}
	std::string path = "/proc/" + std::to_string(pid) + "/" + file;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return "";
	if (!readwhole(fd, all)) {
		close(fd);
		return "";
	}
	KeptFile &k = kept[nextkept++ % (sizeof kept / sizeof *kept)];
	if (k.fd >= 0)
		close(k.fd);
	k.pid = pid;
	std::snprintf(k.file, sizeof k.file, "%s", file);
	k.fd = fd;
	return all;
}

// The number after name in the lines of /proc/PID/file, or -1.
static long procnumber(pid_t pid, const char *file, const std::string &name)
{
	std::istringstream lines(procfile(pid, file));
	std::string line;
	while (std::getline(lines, line))
		if (line.compare(0, name.size(), name) == 0)
			return std::stol(line.substr(name.size()));
	return -1;
}

long readcalls(Child &c)
{
	return procnumber(program(c), "io", "syscr:");
}

// The fields of /proc/PID/stat after the command's name, the state first.
static std::vector<std::string> statfields(pid_t pid)
{
	std::string all = procfile(pid, "stat");
	std::vector<std::string> fields;
	std::size_t name = all.rfind(')');
	if (name == std::string::npos)
		return fields;
	std::istringstream words(all.substr(name + 1));
	for (std::string w; words >> w;)
		fields.push_back(w);
	return fields;
}

std::vector<pid_t> processes(const std::function<bool(const std::vector<std::string> &)> &keep)
{
	std::vector<pid_t> found;
	DIR *proc = opendir("/proc");
	if (proc == nullptr)
		return found;
	while (struct dirent *d = readdir(proc)) {
		pid_t p = static_cast<pid_t>(std::atol(d->d_name));
		if (p <= 0)
			continue;
		std::vector<std::string> f = statfields(p);
		if (f.size() > Stat::session && keep(f))
			found.push_back(p);
	}
	closedir(proc);
	return found;
}

// Its state: S asleep, T stopped, and so on; 0 once it has gone.
static char processstate(pid_t pid)
{
	std::vector<std::string> f = statfields(pid);
	return f.empty() ? '\0' : f[Stat::state][0];
}

// Whether a signal it does not block waits to be delivered to it.
static bool signalpending(pid_t pid)
{
	std::istringstream status(procfile(pid, "status"));
	unsigned long long pending = 0, blocked = 0;
	std::string line;
	while (std::getline(status, line)) {
		if (line.compare(0, 7, "SigPnd:") == 0 || line.compare(0, 7, "ShdPnd:") == 0)
			pending |= std::stoull(line.substr(7), nullptr, 16);
		else if (line.compare(0, 7, "SigBlk:") == 0)
			blocked = std::stoull(line.substr(7), nullptr, 16);
	}
	return (pending & ~blocked) != 0;
}

// The system call the process is blocked in, with its first two
// arguments; false when it is not blocked in one, or not asleep. The
// arguments are the build machine's, 64 bits wide there under an
// emulator of a 32-bit machine.
static bool blockedin(pid_t pid, long &number, unsigned long long &first, unsigned long long &second)
{
	std::istringstream syscall(procfile(pid, "syscall"));
	return syscall >> number >> std::hex >> first >> second && processstate(pid) == 'S';
}

// What /proc shows of a process asleep in read, in poll and in write: the
// numbers of the calls. They are the build machine's own, even for a
// program of another architecture, run by an emulator: /proc shows the
// emulator's call. So they are learnt from a child of this process, run as
// the program is, put to sleep in each in turn and woken: in a read and a
// poll of a pipe that only the test writes to, and in a write to a pipe
// that it has filled and only the test empties. The child says when it is
// about to make each call, and a call counts only with the arguments it
// was made with (descriptor 0 for the read, 1 for the write, a poll of one
// descriptor): an emulator's child may block a moment in calls of its own
// first.
struct WaitCalls {
	long read = -1;
	long poll = -1;
	long write = -1;
};

static WaitCalls learnwaitcalls()
{
	int p[2], ready[2], full[2];
	if (pipe2(p, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0 || pipe2(full, O_CLOEXEC) != 0)
		fail("pipe");
	pid_t probe = fork();
	if (probe < 0)
		fail("fork");
	if (probe == 0) {
		dup2(p[0], 0);
		dup2(full[1], 1);
		char byte = 0;
		struct pollfd in = { 0, POLLIN, 0 };
		if (write(ready[1], &byte, 1) != 1 || read(0, &byte, 1) != 1 || write(ready[1], &byte, 1) != 1 ||
		    poll(&in, 1, -1) != 1 || fcntl(1, F_SETFL, O_NONBLOCK) != 0)
			_exit(1);
		// Full to the last byte, in few calls: a write of no more than a
		// pipe's atomic size fails whole when it does not fit.
		static const char fill[4096] = {};
		for (std::size_t size = sizeof fill; size > 0; size /= 16)
			while (write(1, fill, size) > 0) {}
		if (fcntl(1, F_SETFL, 0) != 0 || write(ready[1], &byte, 1) != 1)
			_exit(1);
		if (write(1, &byte, 1) != 1)
			_exit(1);
		_exit(0);
	}
	close(ready[1]);
	close(full[1]);
	WaitCalls learnt;
	Child none;
	auto asleepin = [&](long &number, const char *call) {
		char byte;
		if (read(ready[0], &byte, 1) != 1)
			fail("the probe's steps");
		auto made = [&] {
			unsigned long long first, second;
			if (!blockedin(probe, number, first, second))
				return false;
			return call[0] == 'p' ? second == 1 : call[0] == 'r' ? first == 0 : first == 1;
		};
		until(none, made, tothebound, std::string("a child of the tests asleep in ") + call);
	};
	asleepin(learnt.read, "read");
	if (write(p[1], "", 1) != 1)
		fail("to the probe");
	asleepin(learnt.poll, "poll");
	if (write(p[1], "", 1) != 1)
		fail("to the probe");
	asleepin(learnt.write, "write");
	kill(probe, SIGKILL);
	waitpid(probe, nullptr, 0);
	for (int fd : { p[0], p[1], ready[0], full[0] })
		close(fd);
	return learnt;
}

// The numbers as /proc shows them here, learnt once.
static const WaitCalls &waitcalls()
{
	static const WaitCalls learnt = learnwaitcalls();
	return learnt;
}

// Whether the program (the job, for a shell's job) has ended: gone, or a
// zombie.
static bool programended(const Child &c)
{
	return kill(program(c), 0) != 0 || processstate(program(c)) == 'Z';
}

bool asleep(Child &c)
{
	pid_t pid = program(c);
	// A read of standard input, or a wait in poll, the only descriptors it
	// waits on being its own standard streams; with no signal to take.
	long number;
	unsigned long long first, second;
	if (!blockedin(pid, number, first, second) || signalpending(pid))
		return false;
	return (number == waitcalls().read && first == 0) || number == waitcalls().poll;
}

long sleeps(Child &c)
{
	return procnumber(program(c), "status", "voluntary_ctxt_switches:");
}

// Waits until the program is asleep on its standard streams with count()
// above after; what names the wait. Everything it wrote before is read.
static bool asleepwith(Child &c, const std::function<long()> &count, long after, int timeout_ms, const std::string &what)
{
	bool gone = false;
	auto waits = [&] {
		gone = programended(c);
		return gone || (asleep(c) && count() > after);
	};
	bool met = until(c, waits, timeout_ms, what, Output::leftalone) && !gone;
	readnow(c);	// everything it wrote before it waited is there now
	return met;
}

bool asleepagain(Child &c, long after, int timeout_ms)
{
	return asleepwith(c, [&] { return sleeps(c); }, after, timeout_ms, "the program woken and asleep again");
}

bool waitstopped(Child &c, int timeout_ms)
{
	char state = '\0';
	auto settled = [&] {
		state = processstate(program(c));
		return state == 'T' || state == 'Z' || state == '\0';
	};
	return until(c, settled, timeout_ms, "the program stopped") && state == 'T';
}

bool waiting(Child &c, long after, int timeout_ms)
{
	return asleepwith(c, [&] { return readcalls(c); }, after, timeout_ms, "the program asleep on its input");
}

bool sleepsthrough(Child &c, int ms)
{
	if (!waiting(c))
		return false;
	long slept = sleeps(c), reads = readcalls(c), used = cputime(program(c));
	return stillrunning(c, ms) && asleep(c) && sleeps(c) == slept && readcalls(c) == reads &&
	       cputime(program(c)) - used <= 1;
}

// Whether the test's end of the program's output holds all it can take
// for now: a pipe within a page of its size, or a pty whose line buffer
// (N_TTY_BUF_SIZE, 4096 bytes, less one) is full.
static bool outputfull(Child &c)
{
	int held = 0;
	if (ioctl(c.out, FIONREAD, &held) != 0)
		return false;
	int size = fcntl(c.out, F_GETPIPE_SZ);
	return size > 0 ? held > size - 4096 : held >= 4095;
}

// Whether it waits for room to write its standard output now, while the
// output is full: asleep in a poll of one descriptor, as with an output
// left non-blocking, or in a write of descriptor 1.
static bool pollingoutput(Child &c)
{
	long number;
	unsigned long long first, second;
	if (!blockedin(program(c), number, first, second) || !outputfull(c))
		return false;
	return (number == waitcalls().poll && second == 1) || (number == waitcalls().write && first == 1);
}

bool waitingtowrite(Child &c, int timeout_ms)
{
	bool waits = false;
	auto settled = [&] {
		waits = pollingoutput(c);
		return waits || programended(c);
	};
	return until(c, settled, timeout_ms, "the program waiting to write", Output::leftalone) && waits;
}

long cputime(pid_t pid)
{
	std::vector<std::string> f = statfields(pid);
	if (f.size() <= Stat::systemtime)
		return -1;
	return std::stol(f[Stat::usertime]) + std::stol(f[Stat::systemtime]);
}

RunResult runpiped(const std::string &input, const Start &how)
{
	Child c;
	startpiped(c, how);
	send(c, input);
	closeinput(c);
	if (!finish(c))
		throw std::runtime_error("the program did not end");
	return { c.output, c.errors, c.status };
}

int pendinginput(Child &c)
{
	int n = -1;
	ioctl(c.slave, TIOCINQ, &n);
	return n;
}

std::string unreadinput(Child &c, std::size_t expected, int timeout_ms)
{
	// Read as a shell's line editor reads: raw, so that a line not yet
	// ended counts too; then the terminal is put back as it was. What the
	// terminal holds beyond its line buffer comes in as that empties.
	struct termios was, raw;
	if (tcgetattr(c.slave, &was) != 0)
		fail("tcgetattr");
	raw = was;
	raw.c_lflag &= ~(ICANON | ECHO);
	raw.c_cc[VMIN] = 0;
	raw.c_cc[VTIME] = 0;
	tcsetattr(c.slave, TCSANOW, &raw);
	std::string unread;
	auto enough = [&] {
		char buf[4096];
		for (ssize_t n; (n = read(c.slave, buf, sizeof buf)) > 0;)
			unread.append(buf, static_cast<std::size_t>(n));
		return unread.size() >= expected;
	};
	until(c, enough, timeout_ms, std::to_string(expected) + " bytes left in the terminal", Output::leftalone);
	tcsetattr(c.slave, TCSANOW, &was);
	return unread;
}

::testing::AssertionResult exitedwith(int status, int code)
{
	if (WIFEXITED(status) && WEXITSTATUS(status) == code)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "not an exit with status " << code << ": " << describe(status);
}

::testing::AssertionResult endedby(int status, int s)
{
	if (WIFSIGNALED(status) && WTERMSIG(status) == s)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "not an end by " << strsignal(s) << ": " << describe(status);
}

TempFile::TempFile()
{
	char name[] = "/tmp/bisestile-XXXXXX";
	int fd = mkstemp(name);
	if (fd < 0)
		fail("mkstemp");
	close(fd);
	path = name;
}

TempFile::~TempFile()
{
	unlink(path.c_str());
}

std::string TempFile::contents() const
{
	std::ifstream file(path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string termiosdiff(const struct termios &a, const struct termios &b)
{
	static const std::pair<tcflag_t, const char *> local[] = {
		{ ISIG, "ISIG" }, { ICANON, "ICANON" }, { ECHO, "ECHO" }, { ECHOE, "ECHOE" }, { ECHOK, "ECHOK" },
		{ ECHONL, "ECHONL" }, { NOFLSH, "NOFLSH" }, { TOSTOP, "TOSTOP" }, { ECHOCTL, "ECHOCTL" },
		{ ECHOKE, "ECHOKE" }, { IEXTEN, "IEXTEN" },
	};
	std::ostringstream out;
	tcflag_t changed = a.c_lflag ^ b.c_lflag;
	for (auto [bit, name] : local)
		if (changed & bit) {
			out << " " << name << (b.c_lflag & bit ? " on" : " off");
			changed &= ~bit;
		}
	const std::pair<const char *, tcflag_t> flags[] = {
		{ "c_iflag", a.c_iflag ^ b.c_iflag }, { "c_oflag", a.c_oflag ^ b.c_oflag },
		{ "c_cflag", a.c_cflag ^ b.c_cflag }, { "c_lflag", changed },
	};
	for (auto [name, bits] : flags)
		if (bits != 0)
			out << " " << name << " bits 0x" << std::hex << bits << std::dec << " changed";
	for (std::size_t i = 0; i < sizeof a.c_cc; i++)
		if (a.c_cc[i] != b.c_cc[i])
			out << (i == VMIN ? " VMIN " : i == VTIME ? " VTIME " : " c_cc[" + std::to_string(i) + "] ")
			    << int(a.c_cc[i]) << " -> " << int(b.c_cc[i]);
	return out.str();
}

bool sametermios(const struct termios &a, const struct termios &b)
{
	return termiosdiff(a, b).empty();
}

long peakmemory(pid_t pid)
{
	return procnumber(pid, "status", "VmHWM:");
}
