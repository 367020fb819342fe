// Random sessions of a job on a terminal, from a seed, some started with
// SIGTTIN or SIGCONT ignored: lines and keys, Ctrl-Z and kill -STOP, fg
// and bg, SIGCONT and SIGWINCH alone, the user changing the terminal's
// settings (while a key is awaited, those a key leaves alone), a signal
// that ends the job. After
// every event one rule is checked, whatever came before it: while the
// program waits for a key in the foreground, the terminal holds the
// user's latest settings with only ICANON, ECHO and IEXTEN off and VMIN 1,
// VTIME 0; at every other moment (stopped, in the background, waiting for
// a line, ended) it holds exactly the user's latest settings.
//
// BISESTILE_SEED chooses the first seed and BISESTILE_SESSIONS how many
// sessions run, one seed each; a failure names the seed and the events.
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"
#include "messages.h"

namespace {

using namespace msg;

// Where the program is in its dialogue.
enum Place { yearprompt, keyread, pauseread, ended };

// Whether it runs in the foreground, was stopped, or runs in the
// background.
enum Run { foreground, stopped, background };

class Session {
	Child c;
	std::mt19937 random;
	std::vector<std::string> events;
	struct termios user = {};	// the user's latest settings
	Place place = yearprompt;
	Run run = foreground;
	bool ttinignored;		// started with SIGTTIN ignored
	bool contignored;		// started with SIGCONT ignored

	int pick(int n)
	{
		return std::uniform_int_distribution<int>(0, n - 1)(random);
	}

	// The events so far, for a failure's message.
	std::string story() const
	{
		std::string s;
		for (const std::string &e : events)
			s += "\n  " + e;
		return s;
	}

	::testing::AssertionResult fail(const std::string &what) const
	{
		return ::testing::AssertionFailure() << what << ", after:" << story();
	}

	// Waits for the job's next change of state, which must be a stop by
	// signal s, or its end (s 0).
	::testing::AssertionResult expectjob(int s)
	{
		int st = jobevent(c);
		if (s != 0 && !(st != -1 && WIFSTOPPED(st) && WSTOPSIG(st) == s))
			return fail("not stopped by " + std::string(strsignal(s)) + " (status " + std::to_string(st) + ")");
		if (s == 0 && !(st != -1 && (WIFEXITED(st) || WIFSIGNALED(st))))
			return fail("not ended (status " + std::to_string(st) + ")");
		return ::testing::AssertionSuccess();
	}

	// The rule, once the program has settled after an event.
	::testing::AssertionResult holds()
	{
		struct termios now, expected = user;
		if (tcgetattr(c.slave, &now) != 0)
			return fail("no settings to read");
		bool forkey = run == foreground && (place == keyread || place == pauseread);
		if (forkey) {
			expected.c_lflag &= ~(ICANON | ECHO | IEXTEN);
			expected.c_cc[VMIN] = 1;
			expected.c_cc[VTIME] = 0;
		}
		if (!sametermios(now, expected))
			return fail(std::string(forkey ? "not the user's settings set for a key"
			                               : "not the user's settings") +
			            " (lflag " + std::to_string(now.c_lflag) + ", expected " +
			            std::to_string(expected.c_lflag) + "; VMIN " + std::to_string(now.c_cc[VMIN]) +
			            ", VTIME " + std::to_string(now.c_cc[VTIME]) + "; VINTR " +
			            std::to_string(now.c_cc[VINTR]) + ")");
		return ::testing::AssertionSuccess();
	}

	// The program has dealt with what came and waits again: after input,
	// it has written what answers it (the pty may hand a line over in
	// pieces, each read on its own) and sleeps; after a signal, it sleeps
	// with none to take.
	::testing::AssertionResult settles(const std::string &answer = "", std::size_t from = 0)
	{
		if (!answer.empty() && !readuntil(c, onlcr(answer), from))
			return fail("no " + ::testing::PrintToString(answer) + " in " + ::testing::PrintToString(c.output.substr(from)));
		if (!waiting(c))
			return fail("it does not wait again");
		return ::testing::AssertionSuccess();
	}

	// The user changes the terminal, as stty does: one setting of what it
	// holds now, which is the user's latest setting too. Echo, the
	// interrupt key, VMIN and VTIME, a whole key mode, line mode again,
	// IXON, or local modes a key read leaves alone, TOSTOP and ECHOCTL;
	// while the program waits for a key, only what a key read leaves
	// alone. (TOSTOP stays off where SIGTTIN is ignored: the dialogue then
	// ends in the background, writing, and TOSTOP would stop it.)
	void change()
	{
		bool waitsforkey = run == foreground && (place == keyread || place == pauseread);
		static const int alone[] = { 1, 5, 6, 7 };
		int what = waitsforkey ? alone[pick(4)] : pick(8);
		if (what == 6 && ttinignored)
			what = 7;
		cc_t vmin = static_cast<cc_t>(pick(6)), vtime = static_cast<cc_t>(pick(6));
		// A key mode of the user's: the program's own, or one that waits
		// for a time, or for several bytes.
		static const cc_t keymodes[][2] = { { 1, 0 }, { 1, 5 }, { 5, 0 } };
		const cc_t *keymode = keymodes[pick(3)];
		static const char *const names[] = { "stty echo or -echo", "stty intr", "stty min and time",
		                                     "stty -icanon -echo -iexten and a min and time",
		                                     "stty icanon echo iexten", "stty ixon or -ixon",
		                                     "stty tostop or -tostop", "stty echoctl or -echoctl" };
		auto apply = [&](struct termios &t) {
			switch (what) {
			case 0: t.c_lflag ^= ECHO; break;
			case 1: t.c_cc[VINTR] = t.c_cc[VINTR] == 0x03 ? 0x18 : 0x03; break;
			case 2: t.c_cc[VMIN] = vmin; t.c_cc[VTIME] = vtime; break;
			case 3:
				t.c_lflag &= ~(ICANON | ECHO | IEXTEN);
				t.c_cc[VMIN] = keymode[0];
				t.c_cc[VTIME] = keymode[1];
				break;
			case 4: t.c_lflag |= ICANON | ECHO | IEXTEN; break;
			case 5: t.c_iflag ^= IXON; break;
			case 6: t.c_lflag ^= TOSTOP; break;
			case 7: t.c_lflag ^= ECHOCTL; break;
			}
			// Without line mode, a read of a line ends after VMIN bytes,
			// or at once for none: kept to a line's few, for the session
			// to go on.
			if (!(t.c_lflag & ICANON)) {
				t.c_cc[VMIN] = static_cast<cc_t>(std::min(std::max<int>(t.c_cc[VMIN], 1), 5));
				if (t.c_cc[VMIN] > 1)
					t.c_cc[VTIME] = 0;
			}
			// A key mode exactly the program's own, set while it is
			// stopped at a key read, cannot be told from the terminal as
			// the program left it, and is taken for that: the user's key
			// modes there wait for a time or for several bytes.
			bool atkey = run == stopped && (place == keyread || place == pauseread);
			if (atkey && !(t.c_lflag & (ICANON | ECHO | IEXTEN)) && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0)
				t.c_cc[VTIME] = 5;
		};
		struct termios now;
		tcgetattr(c.slave, &now);
		apply(now);
		apply(user);
		tcsetattr(c.slave, TCSANOW, &now);
		events.push_back(std::string(names[what]) + (what == 2 || what == 3 ? " (min " + std::to_string(now.c_cc[VMIN]) +
		                                             " time " + std::to_string(now.c_cc[VTIME]) + ")" : ""));
	}

public:
	Session(unsigned seed) : random(seed)
	{
		ttinignored = pick(2) == 1;
		contignored = pick(4) == 0;
		Start how;
		if (ttinignored)
			how.ignored = SIGTTIN;
		if (contignored)
			how.alsoignored = SIGCONT;
		events.push_back("seed " + std::to_string(seed) + (ttinignored ? ", SIGTTIN ignored" : "") +
		                 (contignored ? ", SIGCONT ignored" : ""));
		startjob(c, how);
		tcgetattr(c.slave, &user);
	}

	// The program at its first year prompt, waiting.
	::testing::AssertionResult started()
	{
		if (!readuntil(c, onlcr(titolo + prompt)) || !waiting(c))
			return fail("no first year prompt: " + ::testing::PrintToString(c.output));
		return holds();
	}

	// One random event that fits where the program is, and the rule after
	// it. False once the session is over.
	::testing::AssertionResult step()
	{
		if (run == stopped) {
			switch (pick(8)) {
			case 0:
			case 1:
			case 2:
				events.push_back("fg");
				fg(c);
				run = foreground;
				if (::testing::AssertionResult e = settles(); !e)
					return e;
				return holds();
			case 3: {
				events.push_back("bg");
				bg(c);
				run = background;
				// Its read in the background stops it, or with SIGTTIN
				// ignored gives EIO: the input has ended, and so has the
				// dialogue.
				if (ttinignored) {
					::testing::AssertionResult e = expectjob(0);
					place = ended;
					return e ? holds() : e;
				}
				::testing::AssertionResult e = expectjob(SIGTTIN);
				run = stopped;
				return e ? holds() : e;
			}
			case 4:
			case 5:
			case 6:
				change();
				return holds();
			default: {
				events.push_back("kill %1");
				killjob(c, SIGTERM);
				::testing::AssertionResult e = expectjob(0);
				place = ended;
				return e ? holds() : e;
			}
			}
		}
		switch (pick(10)) {
		case 0:
		case 1:
		case 2: {
			// What the place asks for: a line, or a key.
			std::size_t from = c.output.size();
			std::string answer;
			if (place == yearprompt) {
				events.push_back("the line 1978");
				send(c, "1978\r");
				place = keyread;
				answer = nonbisestile + continua;
			} else if (place == keyread) {
				bool again = pick(2) == 0;
				events.push_back(again ? "the key s" : "the key n");
				send(c, again ? "s" : "n");
				place = again ? yearprompt : pauseread;
				answer = again ? titolo + prompt : chiusura + pausa;
			} else {
				events.push_back("the pause's key");
				send(c, "x");
				place = ended;
				::testing::AssertionResult e = expectjob(0);
				return e ? holds() : e;
			}
			if (::testing::AssertionResult e = settles(answer, from); !e)
				return e;
			return holds();
		}
		case 3:
			events.push_back("Ctrl-Z");
			send(c, "\x1a");
			run = stopped;
			if (::testing::AssertionResult e = expectjob(SIGTSTP); !e)
				return e;
			return holds();
		case 4:
		case 5: {
			// No handler runs: the shell sets its terminal back itself.
			events.push_back("kill -STOP");
			kill(c.job, SIGSTOP);
			run = stopped;
			if (::testing::AssertionResult e = expectjob(SIGSTOP); !e)
				return e;
			tcsetattr(c.slave, TCSANOW, &user);
			return holds();
		}
		case 6:
			events.push_back("kill -CONT");
			kill(c.job, SIGCONT);
			if (::testing::AssertionResult e = settles(); !e)
				return e;
			return holds();
		case 7:
			events.push_back("SIGWINCH");
			kill(c.job, SIGWINCH);
			if (::testing::AssertionResult e = settles(); !e)
				return e;
			return holds();
		case 8:
			change();
			return holds();
		default: {
			if (pick(2) != 0)
				return holds();	// an end, but not so often
			events.push_back("kill -TERM");
			kill(c.job, SIGTERM);
			::testing::AssertionResult e = expectjob(0);
			place = ended;
			return e ? holds() : e;
		}
		}
	}

	bool over() const
	{
		return place == ended;
	}

	std::size_t length() const
	{
		return events.size() - 1;
	}
};

} // namespace

TEST(RandomSessions, TheTerminalHoldsTheUsersSettingsAfterEveryEvent)
{
	auto first = static_cast<unsigned>(fromenvironment("BISESTILE_SEED", 1, 0, UINT_MAX));
	auto sessions = static_cast<unsigned>(fromenvironment("BISESTILE_SESSIONS", 40, 1, UINT_MAX));
	std::size_t events = 0;
	unsigned ran = 0;
	// Counted apart from the seed, which may wrap past 2^32 - 1; each
	// session has a bound of its own, so that their count is not bounded.
	for (unsigned k = 0; k < sessions; k++, ran++) {
		unsigned seed = first + k;
		freshbound("the session of seed " + std::to_string(seed));
		Session s(seed);
		ASSERT_TRUE(s.started());
		for (int k = 0; k < 60 && !s.over(); k++) {
			::testing::AssertionResult r = s.step();
			ASSERT_TRUE(r);
		}
		events += s.length();
	}
	EXPECT_EQ(ran, sessions);
	RecordProperty("events", static_cast<int>(events));
}
