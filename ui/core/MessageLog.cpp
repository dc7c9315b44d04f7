#include "MessageLog.h"
#include "Text.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {
class MessageLog : public IMessageBoxHandler {
public:
    explicit MessageLog(std::string path) : path_(std::move(path)) {}
    void Show(const std::u16string& text, const std::u16string& caption, MsgIcon) override
    {
        std::lock_guard<std::mutex> lock(m_);
        if (FILE* f = std::fopen(path_.c_str(), "a")) {
            std::string line = Utf16ToUtf8(caption) + "|" + Utf16ToUtf8(text);
            for (char& c : line)
                if (c == '\n')
                    c = ' ';
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }

private:
    std::mutex m_;
    std::string path_;
};
} // namespace

std::unique_ptr<IMessageBoxHandler> MessageLogFromEnvironment()
{
    const char* path = std::getenv("LAUNCHER_MESSAGE_LOG");
    if (!path || !*path)
        return nullptr;
    return std::make_unique<MessageLog>(path);
}
