// How the two windows make one: the foreground's shape, its drag mask, dragging
// and moving together, minimising together.
#include "ALProgressBar.h"
#include "Image.h"
#include "ImgBtn.h"
#include "MainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {
// The fully transparent pixels of a picture placed at origin, as one region.
// The pixels are disjoint, so one exclusive-or with their union is the same as
// one exclusive-or per pixel.
QRegion TransparentPixels(const QImage& picture, QPoint origin)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    std::vector<QRect> runs;
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width();) {
            while (x < argb.width() && qAlpha(row[x]) != 0)
                ++x;
            const int start = x;
            while (x < argb.width() && qAlpha(row[x]) == 0)
                ++x;
            if (x > start)
                runs.emplace_back(origin.x() + start, origin.y() + y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(runs.data(), static_cast<int>(runs.size()));
    return region;
}
} // namespace

void TMainForm::BuildRegion()
{
    QRegion region;
    region = region.xored(QRegion(Panel1->geometry()));
    for (QWidget* w : controls_) {
        if (w->isHidden() || w == background)
            continue;
        region = region.xored(QRegion(w->geometry()));
        if (auto* button = qobject_cast<TImgBtn*>(w)) {
            const QImage& picture = button->Picture();
            if (!picture.isNull() && picture.hasAlphaChannel())
                region = region.xored(TransparentPixels(picture, w->pos()));
        }
    }
    region_ = region;
}

void TMainForm::BuildHitMask()
{
    hitMask = QImage(size(), QImage::Format_Grayscale8);
    hitMask.fill(0);
    QPainter p(&hitMask);
    for (QWidget* w : controls_) {
        if (w->isHidden() || w->property("tag").toInt() == 0 || qobject_cast<TImgBtn*>(w))
            continue;
        p.fillRect(w->geometry(), Qt::white);
    }
}

bool TMainForm::IsDragArea(QPoint local) const
{
    if (!isEnabled())
        return false;
    if (this == MainForm)
        return true;
    if (!hitMask.valid(local))
        return false;
    return hitMask.constScanLine(local.y())[local.x()] != 0;
}

void TMainForm::paintEvent(QPaintEvent*)
{
    if (layered_.isNull())
        return;
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, layered_);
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
