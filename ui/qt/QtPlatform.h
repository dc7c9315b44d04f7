#pragma once
// The window's platform: as POSIX, except that asking the application to end
// ends Qt's message loop (from any thread) instead of the process at once.
#include "Platform.h"

class QtPlatform : public PosixPlatform {
public:
    void RequestTerminate() override;
};
