#pragma once
// The program entry of the window: creates MainForm and then MainFormFG, runs
// the message loop and returns 0 when it ends.
int RunLauncher(int argc, char** argv);
