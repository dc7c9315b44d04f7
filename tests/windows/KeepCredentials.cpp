// win_keep_credentials.exe keep NAME USER PASSWORD | read NAME | forget NAME:
// the system's store as the launcher uses it, through the same platform code, so
// that a Linux test can give launcher-cli.exe kept credentials and see what the
// window kept (read prints the user name alone, never the password).
#include "CredentialStore.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "keep" && argc == 5)
        return KeepStoredCredentials(argv[2], {argv[3], argv[4]}) ? 0 : 1;
    if (verb == "read" && argc == 3) {
        const auto kept = ReadStoredCredentials(argv[2]);
        if (kept)
            std::printf("%s\n", kept->user.c_str());
        return kept ? 0 : 1;
    }
    if (verb == "forget" && argc == 3) {
        ForgetStoredCredentials(argv[2]);
        return 0;
    }
    std::fprintf(stderr, "usage: win_keep_credentials keep NAME USER PASSWORD | read NAME | forget NAME\n");
    return 2;
}
