#pragma once
// The launcher window's form class. Two instances make the window: MainForm,
// the background (the skin's picture with per-pixel alpha, no controls), and
// MainFormFG on top of it, which holds the controls, is cut to their shape and
// runs the update worker. Both are built from the form description "TMAINFORM".
#include "run/Controls.h"
#include "PixelMask.h"
#include "PngPack.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <vector>

class TALProgressBar;
class TImgBtn;
class TImage;
class TLabel;
class TDownloaderThread;
class QMenu;
class IWebPanel;
struct FormDescription;
struct ControlDescription;

class TMainForm : public QWidget {
    Q_OBJECT

public:
    // Builds the form and its controls from the form description; no worker yet.
    explicit TMainForm(QWidget* owner = nullptr);
    ~TMainForm() override;

    // Creates an instance into ref (set before its FormCreate runs), runs FormCreate
    // and shows it. The owner of the second instance is the first.
    static TMainForm* Create(TMainForm*& ref, TMainForm* owner);

    void FormCreate();
    void StartWorker(bool fullCheck);

    // Fonts and languages.
    void LoadFonts();
    void LoadFontResource(const std::u16string& name);
    void ApplyLanguage(const std::u16string& suffix);

    // Actions.
    void StartBtnClick();
    void FullCheckBtnClick();
    void CloseBtnClick();
    void MinBtnClick();
    void WebsiteBtnClick();
    void DiscordBtnClick();
    void FbBtnClick();
    void AccountBtnClick();
    void ForumBtnClick();
    void engBtnClick();
    void secondlangBtnClick();

    // The context menu (right click on the form): pause or resume the run, and
    // the speed limit. Built fresh for each showing from where the run stands.
    QMenu* BuildContextMenu();
    // The menu opened from the keyboard: beside the focused button, else at the window's corner.
    void OpenMenuFromKeyboard();
    // The buttons in the form's order, and the one the keyboard would press (null: none).
    std::vector<TImgBtn*> Buttons() const;
    TImgBtn* FocusedButton() const;

    // What the controls are to assistive technology, named in the active language.
    void ApplyAccessibleNames();
    static void InstallAccessibility();

    // The web panel's events (nothing loads a page into it; see WebPanel.h).
    void WebDocumentComplete();
    void WebBeforeNavigate(const QString& address, bool& cancel);
    void WebNewWindow(bool& cancel);

    // Composition: the foreground's shape, its drag mask, and what a press at a
    // point of this window does; the move that keeps the two windows together.
    const QRegion& WindowRegion() const { return region_; }
    // Cuts the foreground's shape from its visible controls (start-up, or after a skin moved them).
    void BuildRegion();
    bool IsDragArea(QPoint local) const;
    void FollowMove();

    // The controls, named as in the form description (null on the background window).
    TImage* background = nullptr;
    TALProgressBar* file_progress = nullptr;
    TImgBtn* CloseBtn = nullptr;
    TALProgressBar* total_progress = nullptr;
    TImgBtn* MinBtn = nullptr;
    TImgBtn* ForumBtn = nullptr;
    TImgBtn* FbBtn = nullptr;
    TLabel* downloadStatus = nullptr;
    TImgBtn* StartBtn = nullptr;
    TImgBtn* FullCheckBtn = nullptr;
    TLabel* lblStatus = nullptr;
    TImgBtn* engBtn = nullptr;
    TImgBtn* secondlangBtn = nullptr;
    TLabel* speedStatus = nullptr;
    TLabel* fileProgress = nullptr;
    TLabel* totalProgress = nullptr;
    TImgBtn* WebsiteBtn = nullptr;
    TImgBtn* AccountBtn = nullptr;
    TImgBtn* DiscordBtn = nullptr;
    TLabel* Percentage = nullptr;
    QWidget* Panel1 = nullptr;

    // Non-visual members.
    ITaskbar* taskbarList = nullptr;
    TextList texts;
    int languageBase = 0;
    TPngPack pack;
    PixelMask hitMask; // set where a press drags the window
    std::unique_ptr<TDownloaderThread> worker;
    std::unique_ptr<IWebPanel> webPanel;
    bool webReady = false;

    // A picture of the pack, decoded; throws "No such image!" for an unknown id.
    QImage PackImage(int id) const;
    // The picture for this window's scale (its screen's device pixel ratio):
    // the pack's nearest to it, drawn again with the core's area filter only
    // when the pack holds none at that scale (a strip of `frames` frame by frame).
    RgbaImage PackPicture(int id, int frames = 1) const;
    // The same marked with the ratio it is drawn for, so that Qt shows it at
    // the form's size, one of its pixels to one of the screen's.
    QImage ScreenPicture(int id) const;

    // The scale the form is laid out at, in hundredths of its own size, and the
    // one its screen asks for now.
    int ScalePercent() const { return percent_; }
    int ScreenPercent() const;
    // On a screen of another scale: the window, its pictures and its shape laid
    // out anew at that scale (places and fonts are the form's; Qt scales them).
    void FollowScreenScale();
    // The language's Start and full-check pictures at the window's scale.
    void ApplyLanguagePictures();
    // The background picture as shown by the background window (premultiplied).
    const QImage& LayeredPicture() const { return layered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildControls(const FormDescription& form);
    // A control's pictures and the sizes its core works at, at the window's scale.
    void LayOut(QWidget* control, const ControlDescription& c, bool first);
    void ShowBackground();
    void FollowScreenScaleSoon();
    void ConnectClick(TImgBtn* button, const QString& handler);
    void BackgroundCreate();
    void ForegroundCreate();
    void BuildHitMask();
    std::vector<struct ShapeControl> ShapeControls() const;
    void StartDrag(QPoint globalPos);
    void LanguageButtonClick(int tag);

    std::vector<QWidget*> controls_; // in the form description's order
    std::unique_ptr<FormDescription> form_;
    int percent_ = 100;
    QImage layered_;
    QRegion region_;
    std::unique_ptr<ITaskbar> taskbarOwner_;
    bool manualDrag_ = false;
    QPoint dragOffset_;
};

// The two instances and whether the current move comes from dragging the foreground.
extern TMainForm* MainForm;
extern TMainForm* MainFormFG;
extern bool dragFromForeground;

// Runs a handler; an error that escapes it is shown by the application's error display.
void RunGuarded(const std::function<void()>& handler);
