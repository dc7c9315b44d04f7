// demo-game.exe: the demo's game on Windows. It says that it runs and ends.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    MessageBoxW(nullptr, L"The demo game is running. Nothing to play here: the launcher did its job.", L"Demo game",
                MB_OK | MB_ICONINFORMATION);
    return 0;
}
