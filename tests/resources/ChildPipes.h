#pragma once
// The system's half of the tests' child programs: a program started with pipes
// on its standard input, output and error. Handles are file descriptors or
// Win32 HANDLEs, whichever the system uses.
#include <cstdint>
#include <string>
#include <vector>

namespace restest {

struct ChildPipes {
    intptr_t process = -1; // process id or process HANDLE
    intptr_t in = -1, out = -1, err = -1;
};

// Starts argv[0] (a path) with the arguments that follow; throws when it cannot.
ChildPipes StartWithPipes(const std::vector<std::string>& argv);
// Writes all of data; a child that has stopped reading is no error.
void WritePipe(intptr_t pipe, const std::string& data);
// Everything up to the end of the stream, lines ending in "\n".
std::string DrainPipe(intptr_t pipe);
void ClosePipe(intptr_t& pipe);
// Waits for the end of the process and releases it; the exit code, or 128 plus
// the number of the signal that ended it.
int WaitChild(intptr_t& process);
void KillChild(intptr_t process);

} // namespace restest
