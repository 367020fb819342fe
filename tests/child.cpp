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
	signal(SIGPIPE, SIG_IGN);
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

void send(Child &c, const std::string &bytes)
{
	std::size_t done = 0;
	while (done < bytes.size()) {
		ssize_t n = write(c.in, bytes.data() + done, bytes.size() - done);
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
			while (outopen && readsome(c.out, c.output, 50) > 0) {}
			while (erropen && readsome(c.err, c.errors, 50) > 0) {}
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

bool waitforread(Child &c, int timeout_ms)
{
	auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
	pid_t pid = c.job > 0 ? c.job : c.pid;
	// The system call it is blocked in, and its first argument.
	const std::string reading = std::to_string(SYS_read) + " 0x0 ";
	do {
		std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
		std::string now;
		std::getline(syscall, now);
		if (now.compare(0, reading.size(), reading) == 0)
			return true;
		readsome(c.out, c.output, 2);
	} while (msleft(end) > 0);
	return false;
}

long cputime(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
	std::size_t name = all.rfind(')');
	if (name == std::string::npos)
		return -1;
	// After the command's name: the state, the third field, then on to
	// utime and stime, the fourteenth and fifteenth.
	std::istringstream fields(all.substr(name + 1));
	std::string field;
	long utime = 0, stime = 0;
	for (int k = 3; k <= 15 && fields >> field; k++) {
		if (k == 14)
			utime = std::stol(field);
		if (k == 15)
			stime = std::stol(field);
	}
	return utime + stime;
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
