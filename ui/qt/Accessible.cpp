// The form's controls as assistive technology sees them through Qt's
// accessibility (AT-SPI on Linux): buttons that say whether they can be
// pressed and can be pressed, the progress bars with their value and range,
// the status line whose every change is told, the other labels by their text.
#include "Accessibility.h"
#include "ALProgressBar.h"
#include "ImgBtn.h"
#include "Label.h"
#include "MainForm.h"
#include "QtText.h"
#include "StringTable.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace {
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(TImgBtn* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.disabled = !Button()->Enabled();
        s.focusable = Button()->Enabled();
        s.focused = Button()->hasFocus();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && Button()->Enabled())
            emit Button()->clicked();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    TImgBtn* Button() const { return static_cast<TImgBtn*>(widget()); }
};

class BarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit BarAccessible(TALProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return QVariant::fromValue<qlonglong>(Bar()->Position()); }
    void setCurrentValue(const QVariant&) override {} // the run moves it, not the reader
    QVariant maximumValue() const override { return QVariant::fromValue<qlonglong>(Bar()->Max()); }
    QVariant minimumValue() const override { return QVariant::fromValue<qlonglong>(Bar()->Model().Min()); }
    QVariant minimumStepSize() const override { return 1; }

private:
    TALProgressBar* Bar() const { return static_cast<TALProgressBar*>(widget()); }
};

class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(TLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    // Asked each time: the interface is made when the label shows its first
    // caption, before the form has named it.
    QAccessible::Role role() const override
    {
        return widget()->objectName() == QLatin1String("lblStatus") ? QAccessible::StatusBar : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* label = static_cast<const TLabel*>(widget());
        if (t == QAccessible::Name)
            return label->text();
        if (t == QAccessible::Description)
            return label->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* FormControlAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TImgBtn"))
        return new ButtonAccessible(static_cast<TImgBtn*>(object));
    if (className == QLatin1String("TALProgressBar"))
        return new BarAccessible(static_cast<TALProgressBar*>(object));
    if (className == QLatin1String("TLabel"))
        return new LabelAccessible(static_cast<TLabel*>(object));
    return nullptr;
}
} // namespace

void TMainForm::InstallAccessibility()
{
    // Before any control exists: an interface Qt made for one is kept for its life.
    static const bool installed = [] {
        QAccessible::installFactory(FormControlAccessible);
        return true;
    }();
    (void)installed;
}

void TMainForm::ApplyAccessibleNames()
{
    setAccessibleName(ToQ(AccessibleWindowName(languageBase, LoadString)));
    for (QWidget* w : controls_) {
        const AccessibleControl a =
            AccessibleControlFor(w->objectName().toStdString(), w->property("cls").toString().toStdString());
        const QString name = ToQ(AccessibleName(a, languageBase, LoadString));
        // A label is read by its text; what it stands for is its description.
        if (a.role == AccessibleRole::StatusText || a.role == AccessibleRole::Text)
            w->setAccessibleDescription(name);
        else if (a.role != AccessibleRole::None)
            w->setAccessibleName(name);
    }
}
