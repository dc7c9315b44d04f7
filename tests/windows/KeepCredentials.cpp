// win_keep_credentials.exe keep NAME USER PASSWORD | forget NAME: what the
// window's sign-in does with the credentials a player types, through the same
// platform code, so that a Linux test can give launcher-cli.exe kept ones.
#include "CredentialStore.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "keep" && argc == 5)
        return KeepStoredCredentials(argv[2], {argv[3], argv[4]}) ? 0 : 1;
    if (verb == "forget" && argc == 3) {
        ForgetStoredCredentials(argv[2]);
        return 0;
    }
    std::fprintf(stderr, "usage: win_keep_credentials keep NAME USER PASSWORD | forget NAME\n");
    return 2;
}
