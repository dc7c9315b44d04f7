// win_hold_file.exe PATH: holds PATH open the way a running game holds its files
// (read and write sharing, no delete sharing), so that replacing or removing it
// fails with a sharing violation. Prints "holding" once the file is open, then
// waits until PATH.release exists (or two minutes pass).
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: win_hold_file PATH\n");
        return 2;
    }
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open (%lu)\n", GetLastError());
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    const std::wstring release = std::wstring(argv[1]) + L".release";
    for (int i = 0; i < 1200 && GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    CloseHandle(file);
    return 0;
}
