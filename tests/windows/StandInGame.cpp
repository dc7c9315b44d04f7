// win_stand_in_game.exe: the game the launcher starts in its tests. Writes
// "started.txt" into its working folder with the command line it was given.
#include <windows.h>

#include <cstdio>

int main()
{
    FILE* f = std::fopen("started.txt", "wb");
    if (!f)
        return 1;
    char line[4096];
    WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, line, sizeof line, nullptr, nullptr);
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
    return 0;
}
