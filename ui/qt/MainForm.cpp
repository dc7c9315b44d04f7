// The form class's life: construction from the form description, the two
// creation handlers, the worker's start and the destruction order.
#include "MainForm.h"
#include "ALProgressBar.h"
#include "Actions.h"
#include "run/DownloaderThread.h"
#include "Environment.h"
#include "FormDescription.h"
#include "Image.h"
#include "ImgBtn.h"
#include "Label.h"
#include "MessageBox.h"
#include "Platform.h"
#include "QtText.h"
#include "QtImage.h"
#include "QtRegion.h"
#include "Settings.h"
#include "Text.h"
#include "Worker.h"
#include "WebPanel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <stdexcept>

// Neither pointer owns its window: Create sets it and the form's destructor clears it.
TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;
bool dragFromForeground = false;

// The handler runs on the calling thread, and no exception travels on into Qt's event loop. One
// not derived from std::exception carries no message to read, so its box has an empty text.
void RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        MessageBox(Utf8ToUtf16(e.what()), u"Aurelion", MsgIcon::Error);
    } catch (...) {
        MessageBox(u"", u"Aurelion", MsgIcon::Error);
    }
}

TMainForm::TMainForm(QWidget* owner) : QWidget(nullptr)
{
    // Both instances are frameless top-level windows; the second is owned by the
    // first through the window system (it stays above it and minimises with it)
    // and stays off the taskbar.
    setWindowFlags(owner ? (Qt::Tool | Qt::FramelessWindowHint) : (Qt::Window | Qt::FramelessWindowHint));
    setAttribute(Qt::WA_TranslucentBackground);
    // The window takes the keys while no button has the focus (Keyboard.cpp).
    setFocusPolicy(Qt::StrongFocus);
    // windowHandle() is null until the native window exists, so both windows are created before
    // the transient parent is set.
    createWinId();
    if (owner) {
        owner->createWinId();
        windowHandle()->setTransientParent(owner->windowHandle());
    }
    // Laid out at the scale of the screen it starts on.
    percent_ = ScreenPercent();

    InstallAccessibility();
    const FormDescription form = LoadFormDescription();

    setWindowTitle(QString::fromStdString(form.caption));
    setFixedSize(form.clientWidth, form.clientHeight);
    QFont font(QString::fromStdString(form.font.face));
    // A negative height is taken as a size in pixels, so -11 gives 11. A positive one is used as
    // it is, and 0 becomes 1 because Qt refuses a pixel size below 1.
    font.setPixelSize(form.font.height < 0 ? -form.font.height : qMax(1, form.font.height));
    setFont(font);
    BuildControls(form);
    form_ = std::make_unique<FormDescription>(form);
}

TMainForm::~TMainForm()
{
    // The web panel, the worker (waiting for its thread), then the rest.
    webPanel.reset();
    // The worker was handed pointers to the controls, the texts and taskbarList, so it goes while
    // they still exist.
    worker.reset();
    // taskbarList only borrows the object taskbarOwner_ holds, so it is cleared before that object
    // is freed.
    taskbarList = nullptr;
    taskbarOwner_.reset();
    // Each global is cleared only if it still names this instance, so destroying one window leaves
    // the other's pointer alone.
    if (MainFormFG == this)
        MainFormFG = nullptr;
    if (MainForm == this)
        MainForm = nullptr;
}

TMainForm* TMainForm::Create(TMainForm*& ref, TMainForm* owner)
{
    ref = new TMainForm(owner);
    TMainForm* form = ref;
    // An exception in FormCreate is shown and then dropped: the window is still placed and shown,
    // with whatever was set up before the failure.
    RunGuarded([form] { form->FormCreate(); });
    if (owner)
        form->move(owner->pos());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        form->move(screen->availableGeometry().center() - form->rect().center());
    form->show();
    return form;
}

// The choice rests on the global Create has just filled; were it set after this call, the first
// window would take the foreground's path.
void TMainForm::FormCreate()
{
    if (this == MainForm)
        BackgroundCreate();
    else
        ForegroundCreate();
}

QImage TMainForm::PackImage(int id) const
{
    const std::string_view png = pack.GetImage(id);
    QImage image;
    // Data that does not decode as PNG ends in the same exception as an unknown id.
    if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
        throw std::runtime_error("No such image!");
    return image.convertToFormat(QImage::Format_ARGB32);
}

void TMainForm::BackgroundCreate()
{
    if (!Environment().loadSettings()) {
        // With QtPlatform this only queues a quit for the event loop, so ExitProcess follows to
        // end the start here.
        Platform().RequestTerminate();
        Platform().ExitProcess(1);
    }
    const Settings& settings = GlobalSettings();
    if (!settings.noShortcut) {
        const std::string folder = Platform().LauncherFolder();
        Environment().createDesktopIcon(Utf8ToUtf16(Platform().ExecutablePath()), settings.shortcutName,
                                        Utf8ToUtf16(folder), kShortcutDescription);
    }

    pack.Load(ResName(PngPackResourceId));
    ShowBackground();

    // The background window keeps no controls.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        delete *it;
    // The loop ran backwards so that a child listed after its parent goes first; otherwise the
    // parent would delete it and the loop would do so again.
    controls_.clear();
    // The named pointers refer to the controls just deleted, so all of them are nulled before the
    // calls below.
    background = nullptr;
    file_progress = total_progress = nullptr;
    CloseBtn = MinBtn = ForumBtn = FbBtn = StartBtn = FullCheckBtn = engBtn = secondlangBtn = nullptr;
    WebsiteBtn = AccountBtn = DiscordBtn = nullptr;
    downloadStatus = lblStatus = speedStatus = fileProgress = totalProgress = Percentage = nullptr;
    Panel1 = nullptr;
    ApplyAccessibleNames();
    update();
}

void TMainForm::ForegroundCreate()
{
    pack.Load(ResName(PngPackResourceId));
    LoadFonts();
    ApplyLanguage(u"");

    background->SetPicture(ScreenPicture(-1));
    BuildRegion();
    // Qt clips both painting and mouse input to the mask, so clicks outside region_ miss this
    // window.
    setMask(region_);

    taskbarOwner_ = Environment().createTaskbar();
    // Null without a session bus, hence the check below.
    taskbarList = taskbarOwner_.get();
    if (taskbarList)
        taskbarList->SetProgressState(TaskbarState::NoProgress);

    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    BuildHitMask();

    webReady = false;
    webPanel = CreateWebPanel(this, Panel1->geometry());

    // Last, because the worker receives the labels, bars, buttons, texts and taskbar prepared
    // above.
    StartWorker(false);
}

// The leading :: selects the free function; a plain StartWorker would find this member instead.
void TMainForm::StartWorker(bool fullCheck)
{
    ::StartWorker(worker, {lblStatus, Percentage, downloadStatus, speedStatus, file_progress, total_progress, StartBtn,
                           FullCheckBtn, &texts},
                  &taskbarList, fullCheck);
}
