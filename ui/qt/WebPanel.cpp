/*
 * Supplies a placeholder panel that reports no page and merely shows or raises a plain child
 * widget.
 */
#include "WebPanel.h"

#include <QRect>
#include <QWidget>

namespace {
class EmptyWebPanel : public IWebPanel {
public:
    EmptyWebPanel(QWidget* form, const QRect& bounds) : widget_(new QWidget(form))
    {
        widget_->setObjectName(QStringLiteral("webPanel"));
        widget_->setGeometry(bounds);
        // An explicit hide keeps the widget hidden when the form is shown, which would otherwise
        // show its children too.
        widget_->hide();
    }
    int ReadyState() const override { return 0; }
    QString Address() const override { return {}; }
    void Show() override { widget_->show(); }
    void BringToFront() override { widget_->raise(); }

private:
    QWidget* widget_; // owned by the form
};
} // namespace

std::unique_ptr<IWebPanel> CreateWebPanel(QWidget* form, const QRect& bounds)
{
    return std::make_unique<EmptyWebPanel>(form, bounds);
}
