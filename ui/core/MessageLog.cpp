/*
 * Stands in for message boxes by appending each one to a text file. The factory takes the path
 * from the environment and yields no handler when it is unset or empty; Show then opens the file
 * anew for each box and writes under a mutex.
 */
#include "MessageLog.h"
#include "FileSystem.h"
#include "Text.h"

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
        // One line per box, "\n" on every system, whatever the path's letters.
        OsFile f = OsFile::OpenOrCreate(path_, 0644);
        if (f.IsOpen() && f.SeekToEnd() >= 0) {
            std::string line = Utf16ToUtf8(caption) + "|" + Utf16ToUtf8(text);
            // Keeps one record on one line: caption "E" with text "a\nb" is stored as "E|a b".
            for (char& c : line)
                if (c == '\n')
                    c = ' ';
            line += '\n';
            f.Write(line.data(), line.size());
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
