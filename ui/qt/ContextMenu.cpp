// The form's context menu: the player pauses and resumes the update run and
// chooses the download speed limit and the channel. The skin stays as the operator made it: the
// menu is the desktop's own popup, shown only on a right click.
#include "MainForm.h"
#include "PlayerMenu.h"
#include "QtText.h"
#include "Settings.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QMenu>

QMenu* TMainForm::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setLayoutDirection(languageBase == 100 ? Qt::RightToLeft : Qt::LeftToRight);
    auto* speeds = new QActionGroup(menu);
    auto* channels = new QActionGroup(menu);
    const uint64_t operatorLimit = GlobalSettings().maxSpeed;
    for (const PlayerMenuItem& item :
         PlayerMenuItems(PhaseOf(worker.get()), LimitInForce(operatorLimit), operatorLimit, languageBase)) {
        if (item.kind == PlayerMenuItem::Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(ToQ(item.text));
        action->setEnabled(item.enabled);
        if (item.kind == PlayerMenuItem::Kind::Speed) {
            action->setCheckable(true);
            action->setChecked(item.checked);
            speeds->addAction(action);
        } else if (item.kind == PlayerMenuItem::Kind::Channel) {
            action->setCheckable(true);
            action->setChecked(item.checked);
            channels->addAction(action);
        }
        connect(action, &QAction::triggered, this, [this, item] {
            RunGuarded([this, &item] { PlayerMenuChosen(item, worker.get(), [this] { StartWorker(false); }); });
        });
    }
    return menu;
}

void TMainForm::contextMenuEvent(QContextMenuEvent* event)
{
    // The background window holds no run: the foreground's menu serves both.
    TMainForm* form = MainFormFG ? MainFormFG : this;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        form->OpenMenuFromKeyboard();
        return;
    }
    form->BuildContextMenu()->popup(event->globalPos());
}

