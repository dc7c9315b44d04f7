#pragma once
// A text label of the form: draws transparently over the window's background,
// and carries the Tag and variable part that a change of language reads.
#include "run/Controls.h"

#include <QLabel>

class TLabel : public QLabel, public ILabel {
    Q_OBJECT

public:
    explicit TLabel(QWidget* parent = nullptr);

    void SetCaption(const std::u16string& caption) override;
    std::u16string Caption() const override;
    void SetVisible(bool visible) override;
    bool Visible() const override;
    void SetTag(int tag) override { tag_ = tag; }
    int Tag() const override { return tag_; }
    void SetVariablePart(const std::u16string& part) override { variablePart_ = part; }
    std::u16string VariablePart() const override { return variablePart_; }

    // How the form lays it out: its alignment, whether it is bold (left to right
    // whatever its text, in a language written left to right), whether its
    // alignment is mirrored in a language written right to left (TextDirection.h).
    void SetLayoutRules(bool alignRight, bool bold, bool mirror);
    // The window's language is written right to left.
    void SetLanguageRightToLeft(bool rightToLeft);
    // The face the texts name; a caption it cannot show is drawn in the fallback face.
    void SetFace(const std::u16string& face);

protected:
    void paintEvent(QPaintEvent* event) override;

signals:
    // Every caption set through SetCaption, in order (the status line's history).
    void captionChanged(const QString& caption);

private:
    int tag_ = 0;
    std::u16string variablePart_;
    void ShowInFace();
    void ApplyLayout();
    bool forceLtr_ = false;
    bool alignRight_ = false;
    bool bold_ = false;
    bool mirror_ = true;
    bool languageRtl_ = false;
    std::u16string face_; // empty: the font as the form gives it
    int ownPixels_ = 0;   // the character height the form gives
    int fitShift_ = 0;    // how far down a caption in the fallback face is drawn (TextFit)
};
