#pragma once
// The window as the update engine sees it: a few properties of a few controls.
// Every call is made on the main thread (see MainThread.h). The Qt window, the
// terminal front-end and the tests implement these.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ILabel {
public:
    virtual ~ILabel() = default;
    virtual void SetCaption(const std::u16string& caption) = 0;
    virtual std::u16string Caption() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    // The status line's Tag: n > 0 shows text n, -n shows text n followed by a
    // variable part, which is kept beside the Tag for a change of language.
    virtual void SetTag(int tag) = 0;
    virtual int Tag() const = 0;
    virtual void SetVariablePart(const std::u16string& part) = 0;
    virtual std::u16string VariablePart() const = 0;
};

class IProgressBar {
public:
    virtual ~IProgressBar() = default;
    virtual void SetPosition(int64_t position) = 0;
    virtual int64_t Position() const = 0;
    virtual void SetMax(int64_t max) = 0;
    virtual int64_t Max() const = 0;
};

class IButton {
public:
    virtual ~IButton() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
};

enum class TaskbarState { NoProgress, Normal };

// The taskbar button's progress. The window keeps a pointer that may be null.
class ITaskbar {
public:
    virtual ~ITaskbar() = default;
    virtual void SetProgressState(TaskbarState state) = 0;
    virtual void SetProgressValue(uint64_t completed, uint64_t total) = 0;
};

// The active language's texts, indexed by string id within the block. A change
// of language replaces them on the main thread while a worker may read them, so
// both go through the lock.
class TextList {
public:
    TextList() = default;
    explicit TextList(std::vector<std::u16string> texts) : texts_(std::move(texts)) {}
    std::u16string Get(int index) const
    {
        std::lock_guard<std::mutex> lock(m_);
        return index >= 0 && static_cast<size_t>(index) < texts_.size() ? texts_[static_cast<size_t>(index)]
                                                                        : std::u16string();
    }
    void Assign(std::vector<std::u16string> texts, int languageBase = 0)
    {
        std::lock_guard<std::mutex> lock(m_);
        texts_ = std::move(texts);
        languageBase_ = languageBase;
    }
    // The block the texts came from: 0 for the first language, 100 for the second.
    int LanguageBase() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return languageBase_;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return texts_.size();
    }

private:
    mutable std::mutex m_;
    std::vector<std::u16string> texts_;
    int languageBase_ = 0;
};
