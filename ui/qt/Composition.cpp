// How the two windows make one: the foreground's shape, its drag mask, dragging
// and moving together, minimising together.
#include "ALProgressBar.h"
#include "Image.h"
#include "ImgBtn.h"
#include "MainForm.h"
#include "QtRegion.h"
#include "Shape.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

std::vector<ShapeControl> TMainForm::ShapeControls() const
{
    std::vector<ShapeControl> out;
    for (QWidget* w : controls_) {
        const QRect g = w->geometry();
        ShapeControl c;
        c.bounds = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        c.visible = !w->isHidden();
        c.tag = w->property("tag").toInt();
        c.isBackground = w == background;
        if (auto* button = qobject_cast<TImgBtn*>(w)) {
            c.isButton = true;
            c.picture = &button->Model().Picture();
            c.picturePercent = button->Scale();
        }
        out.push_back(c);
    }
    return out;
}

void TMainForm::BuildRegion()
{
    const QRect p = Panel1->geometry();
    region_ = ToRegion(ForegroundRegion(width(), height(), {p.left(), p.top(), p.left() + p.width(), p.top() + p.height()},
                                        ShapeControls()));
}

void TMainForm::BuildHitMask() { hitMask = DragMask(width(), height(), ShapeControls()); }

bool TMainForm::IsDragArea(QPoint local) const
{
    if (!isEnabled())
        return false;
    if (this == MainForm)
        return true;
    return hitMask.Contains(local.x(), local.y());
}

void TMainForm::paintEvent(QPaintEvent*)
{
    // A screen of another scale that Qt told no widget of: laid out anew before long.
    if (form_ && ScreenPercent() != percent_)
        FollowScreenScaleSoon();
    if (layered_.isNull())
        return;
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Drawn for the window's scale: one of the picture's pixels to one of the screen's.
    p.drawImage(QRectF(rect()), layered_);
}

void TMainForm::StartDrag(QPoint globalPos)
{
    // The window manager moves the window when it can; without one (a bare X
    // server) the window follows the mouse itself.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    manualDrag_ = true;
    dragOffset_ = globalPos - pos();
}

void TMainForm::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint local = event->position().toPoint();
    if (this == MainForm) {
        dragFromForeground = false;
    } else {
        dragFromForeground = IsDragArea(local);
        if (!dragFromForeground) {
            event->ignore();
            return;
        }
    }
    event->accept();
    StartDrag(event->globalPosition().toPoint());
}

void TMainForm::mouseMoveEvent(QMouseEvent* event)
{
    if (manualDrag_ && isEnabled() && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event)
{
    manualDrag_ = false;
    event->ignore();
}

void TMainForm::moveEvent(QMoveEvent*) { FollowMove(); }

void TMainForm::FollowMove()
{
    if (!isEnabled())
        return;
    if (this == MainFormFG && !dragFromForeground)
        return;
    TMainForm* other = (this == MainForm && MainFormFG) ? MainFormFG : MainForm;
    if (!other || other == this)
        return;
    if (other->pos() != pos())
        other->move(pos());
    other->raise();
    // The foreground is owned by the background and always stays above it.
    if (other == MainForm && MainFormFG)
        MainFormFG->raise();
}

void TMainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || this != MainForm || !MainFormFG)
        return;
    if (isMinimized())
        MainFormFG->showMinimized();
    else if (MainFormFG->isMinimized()) {
        MainFormFG->showNormal();
        MainFormFG->raise();
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Closing the main form ends the message loop and the program.
    if (this == MainForm)
        QCoreApplication::quit();
}
