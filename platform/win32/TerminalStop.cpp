#include "TerminalStop.h"

// A Windows console has no stop request: Ctrl-Z is only a character there.
struct TerminalStop::Impl {};

TerminalStop::TerminalStop(std::function<void()>) : impl_(std::make_unique<Impl>()) {}

TerminalStop::~TerminalStop() = default;

void TerminalStop::StopNow() {}
