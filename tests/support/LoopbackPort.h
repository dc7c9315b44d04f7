#pragma once
// Ports on 127.0.0.1 for the servers a test starts as child processes (nginx,
// squid), which must be told their port before they listen.

// A port nothing listens on right now; throws when none can be had.
int FreeLoopbackPort();
// Whether something takes connections on the port.
bool LoopbackAccepts(int port);
