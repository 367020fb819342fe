// The program under test, started as a child process with its standard
// streams on pipes or on a pseudo-terminal.
//
// The build defines BISESTILE_PATH, the path of the program to start, for
// whatever includes this header.
//
// After a step, the wait that tells it has been taken:
//
//   after                                      wait with
//   starting it, typing a line, pressing a     readuntil: the text it writes
//     key it answers                             next
//   a step it must answer with a key read      waitforkeyread, before the key
//   input or a signal it takes silently        waiting(c, readcalls() before)
//   a signal that only wakes it                asleepagain(c, sleeps() before)
//   filling its output                         waitingtowrite
//   SIGSTOP                                    waitstopped
//   Ctrl-Z, fg, bg, a kill of a shell's job    jobevent
//   closing its input, a signal that ends it   finish
//
// Each of these ends on its event, or at the test's bound, whose report
// names what it waited for: none has a time of its own unless given one.
// A test that must see that nothing happens gives the time it watches:
// stillrunning(c, ms), sleepsthrough(c, ms), readfor(c, ms), or a timeout
// of 0 for "now".
#ifndef CHILD_H
#define CHILD_H

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include <gtest/gtest.h>

struct Child {
	pid_t pid = -1;
	int in = -1;		// written to the child's standard input (on a pty, the master)
	int out = -1;		// the child's standard output (on a pty, the master again)
	int err = -1;		// the child's standard error, on pipes only
	int slave = -1;		// the pty's slave side, kept open to watch its settings
	pid_t job = -1;		// the program, when pid is the shell running it as a job
	int report = -1;	// from that shell: each change of the job's state
	int control = -1;	// to that shell: its commands
	int ctty = -1;		// the master of the program's controlling terminal, when that is another pty
	bool outended = false;	// out has come to its end
	std::string output;	// everything read from out so far
	std::string errors;	// everything read from err so far
	int status = 0;		// from waitpid, once the child has ended

	// Ends the child, if it still runs, and closes what the test holds
	// of it, so that another can be started in its place.
	void end();
	~Child() { end(); }
};

// Which terminal a program on a pty has as its controlling terminal.
enum class Control {
	thepty,		// the pty its streams are on
	none,		// none at all, as after setsid
	another,	// another pty, as for bisestile </dev/pts/N >/dev/pts/N
};

// How the program is started: the command, and what it inherits from
// whoever starts it beyond its streams.
struct Start {
	std::vector<std::string> program = { BISESTILE_PATH };	// or the Windows executable under Wine, say
	int ignored = 0;		// a signal it starts with ignored, as nohup leaves SIGHUP
	int alsoignored = 0;		// and another
	int blocked = 0;		// a signal it starts with blocked
	bool nonblocking = false;	// its standard input and output left non-blocking
	unsigned long addressspace = 0;	// a limit on its address space in bytes, as prlimit --as sets it
	Control control = Control::thepty;	// on a pty, its controlling terminal
	// As a shell's job: the shell is PID 1 of a PID namespace of its own,
	// as a container's shell is, so that its process group is 1 (root only).
	bool pidone = false;
	// Its environment: the test's, with these set ("NAME=value") or
	// removed ("NAME"). TERM is always one that clears, unless set here.
	std::vector<std::string> environment = {};
};

// Whether text is a whole number from least to most, written in decimal
// digits alone, and that number: no sign, blank, fraction or exponent,
// where strtoul would take a part of it and say nothing.
bool wholenumber(const char *text, unsigned long least, unsigned long most, unsigned long &value);

// The whole number the environment variable name holds, from least to
// most; otherwise, when it is unset or empty. Anything else is a setting
// mistyped, under which a test would pass having tested something else
// than asked: it throws, naming the variable and what it may hold.
unsigned long fromenvironment(const char *name, unsigned long otherwise, unsigned long least, unsigned long most);

// Every test has a bound, BISESTILE_BOUND seconds (30 unless the build
// sets more), or BISESTILE_TESTBOUND seconds (1 to 86400) when that is
// set: past it, the harness says on standard error which test ran over
// and what it was waiting for, ends every process the test started, and
// whatever those started, and fails the run. ctest's TIMEOUT for each test
// is a little longer.
int testbound();

// Gives the running test a fresh bound from now, for a part of it named
// part (a test of many sessions, one session): past it, the report names
// that part too.
void freshbound(const std::string &part);

// A wait's timeout that is none of its own: it ends on its event, or at
// the test's bound.
constexpr int tothebound = -1;

// Whether until reads the child's output while it waits. Some waits must
// leave it alone: a program waiting to write must find its output full.
enum class Output { read, leftalone };

// Calls done until it is true or timeout_ms have passed (with tothebound,
// until the test's bound), reading the child's output meanwhile unless
// told not to. What names the wait, for
// the bound's report. The one deadline loop of the harness: every wait
// below is one of these.
bool until(Child &c, const std::function<bool()> &done, int timeout_ms, const std::string &what,
           Output output = Output::read);

// Starts the program with all three standard streams on pipes.
void startpiped(Child &c, Start how = {});

// Starts the program with in and out as its standard input and output, -1
// to leave one closed, and its standard error on a pipe.
void startstreams(Child &c, int in, int out, Start how = {});

// Starts the program on a new pseudo-terminal, as the leader of its
// session: no shell is above it to take Ctrl-Z's stop, so the kernel
// discards that stop. The pty is its controlling terminal, unless how says
// otherwise.
void startpty(Child &c, Start how = {});

// Starts the program as a job of a small shell on a new pseudo-terminal,
// in a process group of its own, in the foreground. Like an interactive
// shell, the shell takes the terminal back when the job stops and gives it
// again on fg.
void startjob(Child &c, Start how = {});

// The next change of the job's state, as a waitpid status: stopped or
// ended. -1 when none comes within timeout_ms.
int jobevent(Child &c, int timeout_ms = tothebound);

// The shell's fg and bg for the stopped job.
void fg(Child &c);
void bg(Child &c);

// The shell's kill %1 for the stopped job: signal s, then SIGCONT, as
// bash, zsh and mksh send it.
void killjob(Child &c, int s);

// The kill %1 of dash, busybox sh and fish: signal s alone. The job stays
// stopped, with the signal waiting, until fg or bg.
void killjobalone(Child &c, int s);

// The shell starts another job, a sleep, in the foreground, as the next
// command line would: a later group, which holds the terminal. The
// stopped job stays stopped, until a signal from elsewhere continues it.
void otherjob(Child &c);

// Writes all of bytes to the child's input, reading its output meanwhile;
// or as many as it reads, when it closes its input first.
void send(Child &c, const std::string &bytes);

// Closes the child's input, so that it reads the end of it.
void closeinput(Child &c);

// Reads output until text shows up at or after position from, or until
// timeout_ms pass without it. True when it showed up.
bool readuntil(Child &c, const std::string &text, std::size_t from = 0, int timeout_ms = tothebound);

// Reads output until there are n bytes of it, and no more, as head -c n
// would. False when they have not come in timeout_ms.
bool readbytes(Child &c, std::size_t n, int timeout_ms = tothebound);

// Reads whatever output comes in the next ms milliseconds: a pause that
// keeps the child's output flowing.
void readfor(Child &c, int ms);

// Reads whatever output is there now.
void readnow(Child &c);

// Closes the pty, both sides, as when a terminal's window is closed: the
// terminal hangs up.
void hangup(Child &c);

// The shell of startjob goes, killed, as when the session's leader goes:
// the terminal is no one's controlling terminal any more, and its
// foreground job gets SIGHUP. The job is the child from then on, waited
// for here.
void shellgoes(Child &c);

// True while the child is still running after waiting ms for it to end.
bool stillrunning(Child &c, int ms);

// Waits for the child to end, reading all it writes meanwhile. False when
// it has not ended in timeout_ms. For a job, status is then the job's.
bool finish(Child &c, int timeout_ms = tothebound);

// Waits until the pty is in non-canonical mode, that is until the program
// is waiting for one key. False after timeout_ms.
bool waitforkeyread(Child &c, int timeout_ms = tothebound);

// Waits until the program (the job, for a shell's job) is stopped, by
// SIGSTOP say. False once it has ended, or after timeout_ms.
bool waitstopped(Child &c, int timeout_ms = tothebound);

// How many read calls the program (the job, for a shell's job) has made.
long readcalls(Child &c);

// How many times the program (the job, for a shell's job) has gone to
// sleep of its own accord: its voluntary context switches.
long sleeps(Child &c);

// Waits until the program is asleep on its standard streams, as asleep
// says, having slept more than after times (sleeps() from before): it was
// woken since, took what woke it and waits again. Everything it wrote
// before is read. False once it has ended, or after timeout_ms.
bool asleepagain(Child &c, long after, int timeout_ms = tothebound);

// Whether the program (the job, for a shell's job) is asleep now, waiting
// on its standard streams: in a read of standard input or in poll, with
// no signal to take.
bool asleep(Child &c);

// Waits until the program (the job, for a shell's job) is asleep in poll,
// waiting until it can write to its standard output; its output is left
// alone meanwhile. False once it has ended, or after timeout_ms; at
// once, when it is 0.
bool waitingtowrite(Child &c, int timeout_ms = tothebound);

// Waits until the program (the job, for a shell's job) is asleep waiting
// on its standard streams, in a read of standard input or in poll, having
// made more than after read calls: when after is readcalls() from before
// some input or signal, it has dealt with that and waits again. Everything
// it wrote before is read. False once it has ended, or after timeout_ms.
bool waiting(Child &c, long after = -1, int timeout_ms = tothebound);

// Waits until the program waits on its standard streams, as waiting
// does, then watches it for ms: true when it is asleep there still, and
// meanwhile was never woken, made no read and used no processor time, as
// a program that waits and does not spin. Its output is read meanwhile.
bool sleepsthrough(Child &c, int ms);

// What /proc/PID/file holds, or nothing once the process has gone. (A
// process may end between the file's opening and its reading, which then
// fails with ESRCH; an ifstream would throw from there.)
std::string procfile(pid_t pid, const char *file);

// The fields of /proc/PID/stat that the harness reads, as indexes into
// those after the command's name: the state comes first (proc(5) counts
// from the pid, and the state is its third).
struct Stat {
	enum : std::size_t { state = 0, parent = 1, group = 2, session = 3, usertime = 11, systemtime = 12 };
};

// The processes /proc lists now whose fields of /proc/PID/stat after the
// command's name, indexed as Stat names them, satisfy keep.
std::vector<pid_t> processes(const std::function<bool(const std::vector<std::string> &)> &keep);

// The processor time a process has used, user and system, in clock ticks.
long cputime(pid_t pid);

// What a run of the program gave.
struct RunResult {
	std::string out;	// its standard output
	std::string err;	// its standard error
	int status = -1;	// from waitpid
};

// Runs the program once with input on a pipe to its standard input, to its
// end.
RunResult runpiped(const std::string &input, const Start &how = {});

// The peak of a running process's resident memory, in KiB.
long peakmemory(pid_t pid);

// How many bytes typed on the pty wait to be read.
int pendinginput(Child &c);

// What the next reader of the pty gets of what is typed and unread there,
// a line not yet ended included: what is there now, and, for up to
// timeout_ms, what comes after it until there are expected bytes.
std::string unreadinput(Child &c, std::size_t expected = 0, int timeout_ms = tothebound);

// The settings of a terminal that matter to a user, to compare.
bool sametermios(const struct termios &a, const struct termios &b);
// What differs from a to b, for a failure's message: "" when nothing.
std::string termiosdiff(const struct termios &a, const struct termios &b);

// Whether a waitpid status is an exit with status code, or an end by
// signal s.
::testing::AssertionResult exitedwith(int status, int code);
::testing::AssertionResult endedby(int status, int s);

// A temporary file's name, for a command to write to; removed with it.
struct TempFile {
	std::string path;

	TempFile();
	~TempFile();
	std::string contents() const;	// what the file holds now
};


#endif
