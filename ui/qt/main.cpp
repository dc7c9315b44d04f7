// launcher: the window a player runs.
#include "Application.h"

int main(int argc, char** argv) { return RunLauncher(argc, argv); }
