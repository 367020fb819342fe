// What bisestile costs, against the floor of what its job allows: a
// scripted session of many turns and its start to exit, against a C
// program that does the same writes with raw system calls; one very long
// line, against wc -l reading the same bytes. Each figure is the median of
// several runs, the two sides taking turns. Prints a table, and exits 1 if
// a goal is missed.
//
// Usage: bisestile_bench PROGRAM FLOOR
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Run {
	double seconds;
	long peakkib;
};

[[noreturn]] void fail(const std::string &what)
{
	std::cerr << "bisestile_bench: " << what << "\n";
	std::exit(2);
}

double now()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A run to make, as the bench asks its starter for it.
struct Richiesta {
	char argv[3][512];	// the command and up to two arguments; "" past the end
	char in[512];
	char out[512];
};

int richieste = -1;	// to the starter
int risposte = -1;	// from the starter

// Runs argv with input from the file in and output to the file out, and
// times it from before the start to after the end. Returns -1 seconds if
// it did not exit with status 0.
Run lancia(const Richiesta &r)
{
	char *args[4] = {};
	for (int k = 0; k < 3 && r.argv[k][0] != '\0'; k++)
		args[k] = const_cast<char *>(r.argv[k]);

	double start = now();
	pid_t pid = fork();
	if (pid == 0) {
		int in = open(r.in, O_RDONLY);
		int out = open(r.out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
			_exit(126);
		execvp(args[0], args);
		_exit(127);
	}
	int status = 0;
	struct rusage usage = {};
	if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
		return { -1, 0 };
	double end = now();
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return { -1, 0 };
	return { end - start, usage.ru_maxrss };
}

// Starts the starter: a process forked before the bench has grown, which
// starts every run. A child's peak memory, as wait4 gives it, can take in
// the peak of the process that started it.
void avviastarter()
{
	int a[2], b[2];
	if (pipe(a) != 0 || pipe(b) != 0)
		fail("pipe: " + std::string(std::strerror(errno)));
	pid_t pid = fork();
	if (pid < 0)
		fail("fork: " + std::string(std::strerror(errno)));
	if (pid == 0) {
		close(a[1]);
		close(b[0]);
		Richiesta r;
		while (read(a[0], &r, sizeof r) == sizeof r) {
			Run esito = lancia(r);
			if (write(b[1], &esito, sizeof esito) != sizeof esito)
				break;
		}
		_exit(0);
	}
	close(a[0]);
	close(b[1]);
	richieste = a[1];
	risposte = b[0];
}

Run run(const std::vector<std::string> &argv, const std::string &in, const std::string &out = "/dev/null")
{
	Richiesta r = {};
	for (std::size_t k = 0; k < argv.size() && k < 3; k++)
		std::snprintf(r.argv[k], sizeof r.argv[k], "%s", argv[k].c_str());
	std::snprintf(r.in, sizeof r.in, "%s", in.c_str());
	std::snprintf(r.out, sizeof r.out, "%s", out.c_str());
	Run esito;
	if (write(richieste, &r, sizeof r) != sizeof r || read(risposte, &esito, sizeof esito) != sizeof esito)
		fail("the starter is gone");
	if (esito.seconds < 0)
		fail(argv[0] + " did not run to exit status 0");
	return esito;
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

void writefile(const std::string &path, const std::string &text)
{
	std::ofstream f(path, std::ios::binary);
	f << text;
	if (!f)
		fail("cannot write " + path);
}

std::string readfile(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Medians of a and b over runs runs each, taking turns.
struct Pair {
	double a, b;
	long peaka;
};

Pair compare(const std::vector<std::string> &a, const std::vector<std::string> &b, const std::string &in, int runs)
{
	std::vector<double> ta, tb;
	long peak = 0;
	for (int k = 0; k < runs; k++) {
		Run ra = run(a, in);
		ta.push_back(ra.seconds);
		peak = std::max(peak, ra.peakkib);
		tb.push_back(run(b, in).seconds);
	}
	return { median(ta), median(tb), peak };
}

int missed = 0;

void row(const char *what, double program, double other, const char *otherwhat, double ratio, const char *goal, bool met)
{
	std::printf("%-34s %12.2f %12.2f %-9s %7.2f   %-8s %s\n", what, program, other, otherwhat, ratio, goal,
	            met ? "met" : "MISSED");
	if (!met)
		missed++;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3)
		fail("usage: bisestile_bench PROGRAM FLOOR");
	avviastarter();
	const std::vector<std::string> program = { argv[1] };
	const std::vector<std::string> floor = { argv[2] };
	const std::vector<std::string> wc = { "wc", "-l" };

	char dir[] = "/tmp/bisestile-bench-XXXXXX";
	if (!mkdtemp(dir))
		fail("mkdtemp: " + std::string(std::strerror(errno)));
	const std::string d = dir;
	const int turni = 100000;

	std::string molti;
	for (int k = 0; k < turni; k++)
		molti += k + 1 < turni ? "1978\ns" : "1978\nn";
	writefile(d + "/turns", molti);
	writefile(d + "/one", "1978\nn");
	{
		std::string lunga(256u << 20, '1');
		lunga += "\n2000\nn";
		writefile(d + "/line", lunga);
	}

	// The floor is only a floor if it writes what the program writes.
	for (const char *in : { "/turns", "/one", "/line" }) {
		run(program, d + in, d + "/program.out");
		run(floor, d + in, d + "/floor.out");
		if (readfile(d + "/program.out") != readfile(d + "/floor.out"))
			fail(std::string("the floor writes otherwise than the program for ") + (in + 1));
	}

	std::printf("%-34s %12s %12s %-9s %7s   %-8s\n", "", "bisestile", "against", "", "ratio", "goal");

	Pair t = compare(program, floor, d + "/turns", 11);
	row("100,000 turns, us per turn", t.a / turni * 1e6, t.b / turni * 1e6, "floor", t.a / t.b, "<= 1.2", t.a / t.b <= 1.2);

	Pair s = compare(program, floor, d + "/one", 301);
	row("start to exit of one turn, us", s.a * 1e6, s.b * 1e6, "floor", s.a / s.b, "<= 1.2", s.a / s.b <= 1.2);

	Pair l = compare(program, wc, d + "/line", 5);
	row("a 256 MiB line, then a year, s", l.a, l.b, "wc -l", l.a / l.b, "<= 5", l.a / l.b <= 5);

	long above = l.peaka - s.peaka;
	std::printf("%-34s %12ld %12ld %-9s %+6ld KiB %-8s %s\n", "peak memory, KiB", l.peaka, s.peaka, "one turn",
	            above, "<= +1024", above <= 1024 ? "met" : "MISSED");
	if (above > 1024)
		missed++;

	for (const char *f : { "/turns", "/one", "/line", "/program.out", "/floor.out" })
		unlink((d + f).c_str());
	rmdir(dir);
	return missed > 0 ? 1 : 0;
}
