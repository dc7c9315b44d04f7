#pragma once
// The terminal a console program writes to.

// Whether standard output is a terminal (progress then updates one line).
bool StandardOutputIsTerminal();

// Makes standard output and standard error take UTF-8 text as it is written,
// "\n" line ends and the terminal's control sequences ("\r\033[K").
void PrepareConsoleOutput();
