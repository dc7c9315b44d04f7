#pragma once
// A picture control: shows its picture at (0, 0), and with AutoSize takes its size.
#include <QImage>
#include <QWidget>

class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    void SetAutoSize(bool autoSize) { autoSize_ = autoSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    bool autoSize_ = false;
};
