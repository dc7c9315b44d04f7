#pragma once
// Programs under test started as child processes, so a test can kill them at
// any moment and look at what they left behind.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts args[0] with the arguments that follow; standard output and error go
// to `output` (empty: nowhere).
pid_t StartProcess(const std::vector<std::string>& args, const std::string& output = {});

// The exit code, or minus the number of the signal that ended the process. When
// it has not ended within `limit` it is killed and nullopt is returned.
std::optional<int> WaitProcess(pid_t pid, std::chrono::milliseconds limit = std::chrono::minutes(2));

// The exit code (as WaitProcess gives it) when the process has ended, without waiting.
std::optional<int> EndedProcess(pid_t pid);

// The last `bytes` of what a process wrote to `path` (empty when it cannot be read).
std::string OutputTail(const std::string& path, size_t bytes = 800);

// What a shell command writes to its standard output, once it has ended; whether
// it exited with 0 in `succeeded`.
std::string ShellOutput(const std::string& command, bool* succeeded = nullptr);
