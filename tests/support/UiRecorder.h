#pragma once
// Controls, taskbar and message boxes that record every applied change in one
// ordered log, so that a test can assert the exact sequence a run produced.
#include "run/Controls.h"
#include "MessageBox.h"
#include "run/Progress.h"

#include <mutex>
#include <string>
#include <vector>

class EventLog {
public:
    void Add(std::string event);
    std::vector<std::string> Events() const;
    // Events starting with prefix, with the prefix removed.
    std::vector<std::string> With(const std::string& prefix) const;
    void Clear();

private:
    mutable std::mutex m_;
    std::vector<std::string> events_;
};

// Label events: "<name>=<caption>", "<name>.visible=0|1", "<name>.tag=<n>", "<name>.part=<text>".
class RecLabel : public ILabel {
public:
    RecLabel(std::string name, EventLog& log) : name_(std::move(name)), log_(log) {}
    void SetCaption(const std::u16string& caption) override;
    std::u16string Caption() const override { return caption_; }
    void SetVisible(bool visible) override;
    bool Visible() const override { return visible_; }
    void SetTag(int tag) override;
    int Tag() const override { return tag_; }
    void SetVariablePart(const std::u16string& part) override;
    std::u16string VariablePart() const override { return part_; }

private:
    std::string name_;
    EventLog& log_;
    std::u16string caption_;
    bool visible_ = true;
    int tag_ = 0;
    std::u16string part_;
};

// Bar events: "<name>.position=<n>", "<name>.max=<n>".
class RecBar : public IProgressBar {
public:
    RecBar(std::string name, EventLog& log) : name_(std::move(name)), log_(log) {}
    void SetPosition(int64_t position) override;
    int64_t Position() const override { return position_; }
    void SetMax(int64_t max) override;
    int64_t Max() const override { return max_; }

private:
    std::string name_;
    EventLog& log_;
    int64_t position_ = 0;
    int64_t max_ = 0;
};

// Button events: "<name>.enabled=0|1".
class RecButton : public IButton {
public:
    RecButton(std::string name, EventLog& log) : name_(std::move(name)), log_(log) {}
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return enabled_; }

private:
    std::string name_;
    EventLog& log_;
    bool enabled_ = false;
};

// Taskbar events: "taskbar.state=none|normal", "taskbar.value=<completed>/<total>".
class RecTaskbar : public ITaskbar {
public:
    explicit RecTaskbar(EventLog& log) : log_(log) {}
    void SetProgressState(TaskbarState state) override;
    void SetProgressValue(uint64_t completed, uint64_t total) override;

private:
    EventLog& log_;
};

// Message box events: "box:<caption>|<text>|<icon>" with icon none, error, warning, info.
class RecMessageBoxes : public IMessageBoxHandler {
public:
    explicit RecMessageBoxes(EventLog& log) : log_(log) {}
    void Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon) override;

private:
    EventLog& log_;
};

// The window's controls as a worker sees them, all logging into `log`.
struct UiRecorder {
    EventLog log;
    RecLabel status{"status", log};
    RecLabel percent{"percent", log};
    RecLabel size{"size", log};
    RecLabel speed{"speed", log};
    RecBar fileBar{"fileBar", log};
    RecBar totalBar{"totalBar", log};
    RecButton start{"start", log};
    RecButton check{"check", log};
    RecTaskbar taskbarObject{log};
    ITaskbar* taskbar = &taskbarObject; // set to nullptr for a window without one
    RecMessageBoxes boxes{log};
    TextList texts; // the first language block of the built-in string table

    UiRecorder();
    DownloadSettings Settings(const std::string& baseAddress, const std::string& gamePath = {},
                              bool fullCheck = false);
};

std::string U8(const std::u16string& s);
