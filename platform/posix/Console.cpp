#include "Console.h"

#include <unistd.h>

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// A POSIX terminal takes UTF-8 bytes and control sequences as they are.
void PrepareConsoleOutput() {}
