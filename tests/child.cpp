#include "child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// In the child, after its streams are in place: the program starts with
// the signal dispositions and mask of a fresh login, whatever the test
// runner has, but for the signals how names.
[[noreturn]] static void execprogram(Start how)
{
	for (int s : { SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU })
		signal(s, SIG_DFL);
	if (how.ignored != 0)
		signal(how.ignored, SIG_IGN);
	sigset_t mask;
	sigemptyset(&mask);
	if (how.blocked != 0)
		sigaddset(&mask, how.blocked);
	sigprocmask(SIG_SETMASK, &mask, nullptr);
	struct rlimit nocore = { 0, 0 };	// Ctrl-\ ends it with no core file
	setrlimit(RLIMIT_CORE, &nocore);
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

Child::~Child()
{
	int st;
	if (pid > 0 && waitpid(pid, &st, WNOHANG) == 0) {
		if (job > 0)
			kill(-job, SIGKILL);
		kill(pid, SIGKILL);
		waitpid(pid, &st, 0);
	}
	for (int fd : { in, out, err, slave, report, control, ctty })
		if (fd >= 0)
			close(fd);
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
		dup2(i[0], 0);
		dup2(o[1], 1);
		dup2(e[1], 2);
		execprogram(how);
	}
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
		// Moved out of the way first, so that neither lands on the other.
		int i = in >= 0 ? fcntl(in, F_DUPFD_CLOEXEC, 10) : -1;
		int o = out >= 0 ? fcntl(out, F_DUPFD_CLOEXEC, 10) : -1;
		close(0);
		close(1);
		if (i >= 0)
			dup2(i, 0);
		if (o >= 0)
			dup2(o, 1);
		dup2(e[1], 2);
		execprogram(how);
	}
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
	dup2(slave, 0);
	dup2(slave, 1);
	dup2(slave, 2);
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
	if (how.control == Control::another)
		close(ctty);
	holdterminal(c, master, slave);
}

// The shell of startjob: reports each change of the job's state, and once
// the job has stopped takes the terminal and waits for fg or bg.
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
		if (read(control, command, 2) != 2)
			kill(-job, SIGKILL);
		else if (command[0] == 'f')
			tcsetpgrp(tty, job);
		else if (command[0] == 'k')
			kill(-job, command[1]);
		kill(-job, SIGCONT);
	}
}

void startjob(Child &c, Start how)
{
	int master, slave, rep[2], ctl[2];
	openterminal(master, slave, how);
	if (pipe2(rep, O_CLOEXEC) || pipe2(ctl, O_CLOEXEC))
		fail("pipe");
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
			execonterminal(slave, how);
		}
		setpgid(job, job);
		tcsetpgrp(slave, job);
		if (write(rep[1], &job, sizeof job) != sizeof job)
			_exit(1);
		runshell(job, slave, rep[1], ctl[0]);
	}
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
	auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
	struct pollfd p = { c.report, POLLIN, 0 };
	int st;
	do {
		readsome(c.out, c.output, 0);
		if (poll(&p, 1, 5) == 1) {
			if (read(c.report, &st, sizeof st) != sizeof st)
				return -1;
			c.status = st;
			return st;
		}
	} while (msleft(end) > 0);
	return -1;
}

// A command to the shell: what to do, and with which signal.
static void command(Child &c, char what, int s = 0)
{
	char bytes[2] = { what, static_cast<char>(s) };
	if (write(c.control, bytes, 2) != 2)
		fail("to the shell");
}

void fg(Child &c)
{
	command(c, 'f');
}

void bg(Child &c)
{
	command(c, 'b');
}

void killjob(Child &c, int s)
{
	command(c, 'k', s);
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
	while (done < bytes.size()) {
		ssize_t n = writequietly(c.in, bytes.data() + done, bytes.size() - done);
		if (n > 0) {
			done += static_cast<std::size_t>(n);
		} else if (n < 0 && errno == EAGAIN) {
			// Read what the child writes meanwhile, so that neither side
			// waits for the other with a full pipe.
			struct pollfd p = { c.in, POLLOUT, 0 };
			poll(&p, 1, 10);
			readsome(c.out, c.output, 0);
			if (c.err >= 0)
				readsome(c.err, c.errors, 0);
		} else if (n < 0 && errno == EPIPE) {
			return;	// the child reads no more: what it took is what counts
		} else if (n < 0 && errno != EINTR) {
			fail("write to the child");
		}
	}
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
	auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
	while (c.output.find(text, from) == std::string::npos) {
		int left = msleft(end);
		if (left == 0 || readsome(c.out, c.output, left < 50 ? left : 50) < 0)
			return c.output.find(text, from) != std::string::npos;
	}
	return true;
}

bool readbytes(Child &c, std::size_t n, int timeout_ms)
{
	auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
	while (c.output.size() < n) {
		int left = msleft(end);
		if (left == 0 || readsome(c.out, c.output, left, n - c.output.size()) < 0)
			return false;
	}
	return true;
}

void readfor(Child &c, int ms)
{
	auto end = Clock::now() + std::chrono::milliseconds(ms);
	for (int left = ms; left > 0; left = msleft(end))
		if (readsome(c.out, c.output, left) < 0)
			return;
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
	c.pid = -1;
	if (c.report >= 0)
		while (jobevent(c, 0) != -1) {}
	else
		c.status = st;
	return true;
}

bool stillrunning(Child &c, int ms)
{
	auto end = Clock::now() + std::chrono::milliseconds(ms);
	do {
		readsome(c.out, c.output, 10);
		if (reaped(c))
			return false;
	} while (msleft(end) > 0);
	return true;
}

bool finish(Child &c, int timeout_ms)
{
	auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
	bool outopen = c.out >= 0, erropen = c.err >= 0;
	while (c.pid > 0 || outopen || erropen) {
		if (msleft(end) == 0)
			return false;
		if (outopen)
			outopen = readsome(c.out, c.output, 5) >= 0;
		if (erropen)
			erropen = readsome(c.err, c.errors, 0) >= 0;
		if (c.pid > 0)
			reaped(c);
		// Once the child is gone, take what is left and stop: the output
		// may have no end, as others can hold it open (the test holds the
		// pty's slave; a Wine server lingers on pipes).
		if (c.pid <= 0) {
			while (outopen && readsome(c.out, c.output, 5) > 0) {}
			while (erropen && readsome(c.err, c.errors, 5) > 0) {}
			outopen = erropen = false;
		}
	}
	return true;
}

bool waitforkeyread(Child &c, int timeout_ms)
{
	auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
	struct termios t;
	do {
		if (tcgetattr(c.slave, &t) == 0 && !(t.c_lflag & ICANON))
			return true;
		readsome(c.out, c.output, 2);
	} while (msleft(end) > 0);
	return false;
}

// The program itself: the job, for a shell's job.
static pid_t program(const Child &c)
{
	return c.job > 0 ? c.job : c.pid;
}

long readcalls(Child &c)
{
	std::ifstream io("/proc/" + std::to_string(program(c)) + "/io");
	std::string line;
	while (std::getline(io, line))
		if (line.compare(0, 6, "syscr:") == 0)
			return std::stol(line.substr(6));
	return -1;
}

// The fields of /proc/PID/stat after the command's name, the state first.
static std::vector<std::string> statfields(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
	std::vector<std::string> fields;
	std::size_t name = all.rfind(')');
	if (name == std::string::npos)
		return fields;
	std::istringstream words(all.substr(name + 1));
	for (std::string w; words >> w;)
		fields.push_back(w);
	return fields;
}

// Its state: S asleep, T stopped, and so on; 0 once it has gone.
static char processstate(pid_t pid)
{
	std::vector<std::string> f = statfields(pid);
	return f.empty() ? '\0' : f[0][0];
}

// Whether a signal it does not block waits to be delivered to it.
static bool signalpending(pid_t pid)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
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

bool asleep(Child &c)
{
	pid_t pid = program(c);
	// The system call it is blocked in, with its first argument: a read of
	// standard input, or a wait in poll, the only descriptors it waits on
	// being its own standard streams.
	const std::string reading = std::to_string(SYS_read) + " 0x0 ";
	const std::string polling = std::to_string(SYS_poll) + " ";
	const std::string ppolling = std::to_string(SYS_ppoll) + " ";
	std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
	std::string now;
	if (!std::getline(syscall, now) || processstate(pid) != 'S' || signalpending(pid))
		return false;
	return now.compare(0, reading.size(), reading) == 0 || now.compare(0, polling.size(), polling) == 0 ||
	       now.compare(0, ppolling.size(), ppolling) == 0;
}

bool waiting(Child &c, long after, int timeout_ms)
{
	auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
	while (!asleep(c) || readcalls(c) <= after) {
		if (kill(program(c), 0) != 0 || processstate(program(c)) == 'Z' || msleft(end) == 0)
			return false;
		poll(nullptr, 0, 1);	// its output is left alone meanwhile
	}
	readnow(c);	// everything it wrote before it waited is there now
	return true;
}

// Whether it is asleep in poll for its standard output now.
static bool pollingoutput(Child &c)
{
	pid_t pid = program(c);
	std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
	long number;
	unsigned long fds, nfds;
	if (!(syscall >> number >> std::hex >> fds >> nfds) || number != SYS_poll || nfds != 1 || processstate(pid) != 'S')
		return false;
	// The descriptor it polls, read from its memory.
	struct pollfd p;
	int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
	bool got = mem >= 0 && pread(mem, &p, sizeof p, static_cast<off_t>(fds)) == sizeof p;
	if (mem >= 0)
		close(mem);
	return got && p.fd == 1 && (p.events & POLLOUT);
}

bool waitingtowrite(Child &c, int timeout_ms)
{
	auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
	while (!pollingoutput(c)) {
		if (msleft(end) == 0)
			return false;
		poll(nullptr, 0, 1);	// its output is left alone meanwhile
	}
	return true;
}

long cputime(pid_t pid)
{
	// utime and stime, the fourteenth and fifteenth fields; the state is
	// the third.
	std::vector<std::string> f = statfields(pid);
	if (f.size() < 13)
		return -1;
	return std::stol(f[14 - 3]) + std::stol(f[15 - 3]);
}

RunResult runpiped(const std::string &input, const Start &how)
{
	Child c;
	startpiped(c, how);
	send(c, input);
	closeinput(c);
	if (!finish(c, 60000))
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
	auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
	struct termios was, raw;
	if (tcgetattr(c.slave, &was) != 0)
		fail("tcgetattr");
	raw = was;
	raw.c_lflag &= ~(ICANON | ECHO);
	raw.c_cc[VMIN] = 0;
	raw.c_cc[VTIME] = 0;
	tcsetattr(c.slave, TCSANOW, &raw);
	std::string unread;
	char buf[4096];
	for (;;) {
		ssize_t n = read(c.slave, buf, sizeof buf);
		if (n > 0) {
			unread.append(buf, static_cast<std::size_t>(n));
			continue;
		}
		int left = msleft(end);
		if (unread.size() >= expected || left == 0)
			break;
		struct pollfd p = { c.slave, POLLIN, 0 };
		poll(&p, 1, left);
	}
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

bool sametermios(const struct termios &a, const struct termios &b)
{
	return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
	       a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}


long peakmemory(pid_t pid)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line))
		if (line.compare(0, 6, "VmHWM:") == 0)
			return std::stol(line.substr(6));
	return -1;
}
