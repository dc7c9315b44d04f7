/*
 * Turns each call on a recording control into a text event in one EventLog that they all share, so
 * the order of changes across different controls is kept. A label, bar or button setter stores the
 * new value for its getter and then adds the event, without comparing old and new, so setting the
 * same value twice logs it twice. The mutex covers the log alone, not the stored values.
 */
#include "UiRecorder.h"

#include "BuiltinStrings.h"
#include "Text.h"

void EventLog::Add(std::string event)
{
    std::lock_guard<std::mutex> lock(m_);
    events_.push_back(std::move(event));
}

std::vector<std::string> EventLog::Events() const
{
    std::lock_guard<std::mutex> lock(m_);
    return events_;
}

std::vector<std::string> EventLog::With(const std::string& prefix) const
{
    std::vector<std::string> out;
    // Events() returns a copy made under the lock, so the filtering runs without it. Taking m_
    // here as well would deadlock, since std::mutex is not recursive. With("percent=") turns
    // "percent=50%" into "50%".
    for (const std::string& e : Events())
        if (e.compare(0, prefix.size(), prefix) == 0)
            out.push_back(e.substr(prefix.size()));
    return out;
}

void EventLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_);
    events_.clear();
}

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

void RecLabel::SetCaption(const std::u16string& caption)
{
    caption_ = caption;
    log_.Add(name_ + "=" + U8(caption));
}

void RecLabel::SetVisible(bool visible)
{
    visible_ = visible;
    log_.Add(name_ + ".visible=" + (visible ? "1" : "0"));
}

void RecLabel::SetTag(int tag)
{
    tag_ = tag;
    log_.Add(name_ + ".tag=" + std::to_string(tag));
}

void RecLabel::SetVariablePart(const std::u16string& part)
{
    part_ = part;
    log_.Add(name_ + ".part=" + U8(part));
}

void RecBar::SetPosition(int64_t position)
{
    position_ = position;
    log_.Add(name_ + ".position=" + std::to_string(position));
}

void RecBar::SetMax(int64_t max)
{
    max_ = max;
    log_.Add(name_ + ".max=" + std::to_string(max));
}

void RecButton::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    log_.Add(name_ + ".enabled=" + (enabled ? "1" : "0"));
}

void RecTaskbar::SetProgressState(TaskbarState state)
{
    // Any state other than Normal is logged as "none".
    log_.Add(std::string("taskbar.state=") + (state == TaskbarState::Normal ? "normal" : "none"));
}

void RecTaskbar::SetProgressValue(uint64_t completed, uint64_t total)
{
    log_.Add("taskbar.value=" + std::to_string(completed) + "/" + std::to_string(total));
}

void RecMessageBoxes::Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon)
{
    const char* i = icon == MsgIcon::Error ? "error" : icon == MsgIcon::Warning ? "warning"
                    : icon == MsgIcon::Information ? "info" : "none";
    log_.Add("box:" + U8(caption) + "|" + U8(text) + "|" + i);
}

UiRecorder::UiRecorder() : texts(LanguageBlock(0, BuiltinString)) {}

DownloadSettings UiRecorder::Settings(const std::string& baseAddress, const std::string& gamePath, bool fullCheck)
{
    DownloadSettings s;
    s.baseAddress = Utf8ToUtf16(baseAddress);
    s.gamePath = Utf8ToUtf16(gamePath);
    s.fullCheck = fullCheck;
    // The settings point at this recorder's own members, so it must stay in place and outlive
    // whoever uses them. The taskbar is not among them; MakeWorker hands it over separately.
    s.statusLabel = &status;
    s.percentLabel = &percent;
    s.sizeLabel = &size;
    s.speedLabel = &speed;
    s.fileBar = &fileBar;
    s.totalBar = &totalBar;
    s.startButton = &start;
    s.checkButton = &check;
    s.texts = &texts;
    return s;
}
