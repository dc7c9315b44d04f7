#pragma once
// Unattended runs (the end-to-end tests, the demo script) set LAUNCHER_MESSAGE_LOG
// to a file: message boxes are then appended to it as "caption|text" lines
// instead of waiting for someone to close them. It changes nothing else.
#include "MessageBox.h"

#include <memory>

std::unique_ptr<IMessageBoxHandler> MessageLogFromEnvironment();
