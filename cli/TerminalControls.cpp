#include "TerminalControls.h"

#include "Text.h"

void Terminal::ClearProgress()
{
    if (progressShown_) {
        std::fputs("\r\033[K", stdout);
        progressShown_ = false;
    }
}

void Terminal::StatusLine(const std::u16string& text)
{
    std::lock_guard<std::mutex> lock(m_);
    ClearProgress();
    std::fputs(Utf16ToUtf8(text).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Terminal::Line(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_);
    ClearProgress();
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Terminal::ProgressChanged()
{
    if (!interactive_)
        return;
    std::lock_guard<std::mutex> lock(m_);
    auto part = [](const std::u16string& s) { return s.empty() ? std::string() : "  " + Utf16ToUtf8(s); };
    std::string line = "[" + std::to_string(totalPos) + "/" + std::to_string(totalMax) + "]" + part(percent) +
                       part(size) + part(speed);
    std::fputs("\r\033[K", stdout);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    progressShown_ = true;
}

void Terminal::Error(const std::u16string& caption, const std::u16string& text)
{
    std::lock_guard<std::mutex> lock(m_);
    ClearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n%s\n", Utf16ToUtf8(caption).c_str(), Utf16ToUtf8(text).c_str());
    std::fflush(stderr);
}

void Terminal::Finish()
{
    std::lock_guard<std::mutex> lock(m_);
    ClearProgress();
    std::fflush(stdout);
}

void TermLabel::SetCaption(const std::u16string& caption)
{
    caption_ = caption;
    switch (kind_) {
    case Kind::Status: t_.StatusLine(caption); return;
    case Kind::Size: t_.size = caption; break;
    case Kind::Speed: t_.speed = caption; break;
    case Kind::Percent: t_.percent = caption; break;
    }
    t_.ProgressChanged();
}

void TermBar::SetPosition(int64_t position)
{
    position_ = position;
    (total_ ? t_.totalPos : t_.filePos) = position;
    t_.ProgressChanged();
}

void TermBar::SetMax(int64_t max)
{
    max_ = max;
    (total_ ? t_.totalMax : t_.fileMax) = max;
    t_.ProgressChanged();
}

void TermMessageBoxes::Show(const std::u16string& text, const std::u16string& caption, MsgIcon)
{
    t_.Error(caption, text);
}

DownloadSettings TerminalForm::Settings(std::u16string baseAddress, std::u16string gamePath, bool fullCheck,
                                        TextList* texts)
{
    DownloadSettings settings;
    settings.baseAddress = std::move(baseAddress);
    settings.gamePath = std::move(gamePath);
    settings.fullCheck = fullCheck;
    settings.statusLabel = &status;
    settings.percentLabel = &percent;
    settings.sizeLabel = &size;
    settings.speedLabel = &speed;
    settings.fileBar = &fileBar;
    settings.totalBar = &totalBar;
    settings.startButton = &start;
    settings.checkButton = &check;
    settings.texts = texts;
    return settings;
}
