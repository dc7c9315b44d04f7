/*
 * Routes a message to the installed handler, or prints it to standard error as UTF-8. The handler
 * is not owned and must stay alive while installed.
 */
#include "MessageBox.h"
#include "Text.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<IMessageBoxHandler*> g_handler{nullptr};
}

void SetMessageBoxHandler(IMessageBoxHandler* handler) { g_handler = handler; }

void MessageBox(const std::u16string& text, const std::u16string& caption, MsgIcon icon)
{
    if (IMessageBoxHandler* h = g_handler.load()) {
        h->Show(text, caption, icon);
        return;
    }
    // None and Information both print as "message".
    const char* kind = icon == MsgIcon::Error ? "error" : icon == MsgIcon::Warning ? "warning" : "message";
    std::fprintf(stderr, "[%s] %s\n%s\n", kind, Utf16ToUtf8(caption).c_str(), Utf16ToUtf8(text).c_str());
}
