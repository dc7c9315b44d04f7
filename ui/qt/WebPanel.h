#pragma once
// The web panel on Panel1's rectangle. No web engine is linked: nothing ever
// loads a page into it, so it stays hidden and its events never fire. The
// window's handlers for those events work against this small interface, so
// that a panel with an engine (or a test) can drive them.
#include <QString>
#include <memory>

class QWidget;

class IWebPanel {
public:
    virtual ~IWebPanel() = default;
    // 4 is complete, as the browser control counts.
    virtual int ReadyState() const = 0;
    virtual QString Address() const = 0;
    virtual void Show() = 0;
    virtual void BringToFront() = 0;
};

// The panel without an engine: a hidden child of the form on the given rectangle.
std::unique_ptr<IWebPanel> CreateWebPanel(QWidget* form, const class QRect& bounds);
