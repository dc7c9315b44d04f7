#pragma once
// The window's controls as lines of a terminal: every change of the status line
// is printed on standard output as a line of its own; the bars, sizes, speed and
// percentage make up one progress line that is redrawn in place when standard
// output is a terminal (and left out otherwise, so that logs stay readable).
// Message boxes go to standard error as their caption and text.
#include "run/Controls.h"
#include "run/Progress.h"
#include "MessageBox.h"

#include <cstdio>
#include <mutex>
#include <string>

class Terminal {
public:
    explicit Terminal(bool interactive) : interactive_(interactive) {}
    void StatusLine(const std::u16string& text);
    void ProgressChanged();
    void Error(const std::u16string& caption, const std::u16string& text);
    void Line(const std::string& text);
    void Finish(); // ends the progress line

    std::u16string size, speed, percent;
    int64_t filePos = 0, fileMax = 0, totalPos = 0, totalMax = 0;

private:
    void ClearProgress();
    bool interactive_;
    bool progressShown_ = false;
    std::mutex m_;
};

class TermLabel : public ILabel {
public:
    enum class Kind { Status, Size, Speed, Percent };
    TermLabel(Terminal& t, Kind kind) : t_(t), kind_(kind) {}
    void SetCaption(const std::u16string& caption) override;
    std::u16string Caption() const override { return caption_; }
    void SetVisible(bool visible) override { visible_ = visible; }
    bool Visible() const override { return visible_; }
    void SetTag(int tag) override { tag_ = tag; }
    int Tag() const override { return tag_; }
    void SetVariablePart(const std::u16string& part) override { part_ = part; }
    std::u16string VariablePart() const override { return part_; }

private:
    Terminal& t_;
    Kind kind_;
    std::u16string caption_;
    bool visible_ = false;
    int tag_ = 0;
    std::u16string part_;
};

class TermBar : public IProgressBar {
public:
    TermBar(Terminal& t, bool total) : t_(t), total_(total) {}
    void SetPosition(int64_t position) override;
    int64_t Position() const override { return position_; }
    void SetMax(int64_t max) override;
    int64_t Max() const override { return max_; }

private:
    Terminal& t_;
    bool total_;
    int64_t position_ = 0;
    int64_t max_ = 0;
};

class TermButton : public IButton {
public:
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool Enabled() const override { return enabled_; }

private:
    bool enabled_ = false;
};

class TermMessageBoxes : public IMessageBoxHandler {
public:
    explicit TermMessageBoxes(Terminal& t) : t_(t) {}
    void Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon) override;

private:
    Terminal& t_;
};

// Every control a run reports to, wired into the settings the way the window
// wires its own.
struct TerminalForm {
    explicit TerminalForm(Terminal& t)
        : status(t, TermLabel::Kind::Status), size(t, TermLabel::Kind::Size), speed(t, TermLabel::Kind::Speed),
          percent(t, TermLabel::Kind::Percent), fileBar(t, false), totalBar(t, true)
    {
    }
    DownloadSettings Settings(std::u16string baseAddress, std::u16string gamePath, bool fullCheck, TextList* texts);

    TermLabel status, size, speed, percent;
    TermBar fileBar, totalBar;
    TermButton start, check;
};
