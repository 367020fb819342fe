// The program under strace, for the tests that watch its system calls or
// slow them. The build defines STRACE_PATH, empty when strace is missing.
#ifndef TRACED_H
#define TRACED_H

#include <cstdlib>
#include <string>
#include <vector>

// The command that runs the program under strace with these options. A
// sanitized build's leak check cannot run under a tracer: it is turned
// off for the program.
inline std::vector<std::string> traced(std::vector<std::string> options)
{
	const char *asan = std::getenv("ASAN_OPTIONS");
	std::vector<std::string> command = { STRACE_PATH };
	command.insert(command.end(), options.begin(), options.end());
	command.insert(command.end(), { "-E", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
	                                BISESTILE_PATH });
	return command;
}

// Whether strace is there.
inline bool canstrace()
{
	return !std::string(STRACE_PATH).empty();
}

#endif
