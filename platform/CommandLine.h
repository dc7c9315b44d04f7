#pragma once
// A Windows program receives one command line and splits it itself; programs
// built with the usual C runtime split it by the rules that QuoteArgument
// follows, so every argument arrives as it was given.
#include <string>
#include <vector>

// The argument quoted so that the C runtime's split gives it back unchanged.
std::string QuoteArgument(const std::string& argument);

// The program and its arguments as one command line.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args);
