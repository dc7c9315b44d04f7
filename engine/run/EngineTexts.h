#pragma once
// Texts of the launcher that the string table does not hold, kept in one place so
// that a review or a translation finds them together.
#include "ProxySignIn.h"

#include <string>

// A second launcher started on a folder that another one is updating.
inline constexpr char16_t FolderBusyCaption[] = u"Launcher already running";
inline constexpr char16_t FolderBusyText[] =
    u"Another launcher is updating this folder. Nothing was changed here.\n"
    u"Wait until it has finished, then check the files again.";

// The files of an update would not fit on the game folder's volume (the text
// names both figures: NotEnoughSpaceText in run/SpaceCheck.h).
inline constexpr char16_t NotEnoughSpaceCaption[] = u"Not enough disk space";

// The update server cannot be reached; the folder the last run left whole can be played.
inline constexpr char16_t OfflineText[] =
    u"The update server cannot be reached. You can play the installed version.";

// The network answered with its sign-in page instead of the update server's
// answer (hotels, trains, cafés), in the language of the block at languageBase.
inline const char16_t* SignInText(int languageBase)
{
    return languageBase == 100
               ? u"تطلب الشبكة تسجيل الدخول قبل أن يتم تحديث اللعبة. افتح متصفح الويب، وسجّل الدخول، ثم حاول مرة أخرى."
               : u"The network asks you to sign in before the game can update. Open a web browser, sign in, then try "
                 u"again.";
}
inline constexpr char16_t SignInCaption[] = u"Sign-in needed";

// The proxy between the player and the server asks for a user name and password
// and took none it was given.
inline constexpr char16_t ProxyRefusedText[] =
    u"The proxy server of this network asks for a user name and password, and did not accept the ones given "
    u"(if any). Check the proxy settings, then try again.";
inline constexpr char16_t ProxyRefusedCaption[] = u"Proxy sign-in failed";

// The window's question for the proxy's credentials, in the language of the
// block at languageBase; `proxy` is its "host:port". `again`: the last ones typed
// were refused.
inline ProxySignInQuestion ProxySignInTexts(int languageBase, const std::u16string& proxy, bool again)
{
    if (languageBase == 100)
        return {.caption = u"تسجيل الدخول إلى الخادم الوكيل",
                .text = again ? u"لم يقبل الخادم الوكيل " + proxy + u" اسم المستخدم وكلمة المرور هذين. اكتبهما مرة أخرى."
                              : u"يطلب الخادم الوكيل " + proxy + u" اسم مستخدم وكلمة مرور قبل أن يتم تحديث اللعبة.",
                .user = u"اسم المستخدم:",
                .password = u"كلمة المرور:",
                .ok = u"موافق",
                .cancel = u"إلغاء",
                .rightToLeft = true};
    return {.caption = u"Proxy sign-in",
            .text = again ? u"The proxy server " + proxy + u" did not accept this user name and password. Type them again."
                          : u"The proxy server " + proxy + u" asks for a user name and password before the game can update.",
            .user = u"User name:",
            .password = u"Password:",
            .ok = u"OK",
            .cancel = u"Cancel"};
}

// The player paused the run (the window's menu, Ctrl-Z in a terminal), in the
// language of the block at languageBase (0: English, 100: Arabic).
inline const char16_t* PausedText(int languageBase)
{
    return languageBase == 100 ? u"التنزيل متوقف مؤقتًا" : u"Download paused";
}
