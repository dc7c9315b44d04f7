// The form description of the launcher window (resource "TMAINFORM"): the
// form's own properties and its controls in order, with the pictures the form
// carries as base64 PNG. The window's loader (ui/FormDescription.cpp) reads it.
#include "Form.h"
#include "Skin.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace skin {

// The buffer writes straight into bytes. PNG is lossless and keeps the alpha channel, on which the
// cut-out shapes of the buttons depend.
QByteArray PngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

namespace {
// Base64 is plain ASCII, so reading it as Latin-1 changes nothing.
QJsonValue Picture(const QImage& image) { return QString::fromLatin1(PngBytes(image).toBase64()); }

// The start of each control's object. The helpers below take such an object by value, add their
// keys and return it, so calls nest: Control, then Button, then WithPictures.
QJsonObject Control(const char* name, const char* cls, int left, int top, int width, int height, int tag)
{
    return QJsonObject{{"name", name}, {"class", cls}, {"left", left}, {"top", top},
                       {"width", width}, {"height", height}, {"tag", tag}};
}

QJsonObject Font(const char* face, int height, const char* colour, bool bold, bool clearType)
{
    return QJsonObject{{"face", face}, {"height", height}, {"color", colour}, {"bold", bold}, {"clearType", clearType}};
}

QJsonObject Bar(QJsonObject c, const BarArt& art, int peakOffsetX)
{
    c["max"] = 100;
    // Handed on in pixels beside the pictures; both callers give minus half the width of their
    // peak.
    c["peakOffsetX"] = peakOffsetX;
    c["pictures"] = QJsonObject{{"Background", Picture(art.background)}, {"Bar", Picture(art.bar)},
                                {"Peak", Picture(art.peak)}, {"Decoration", Picture(art.decoration)}};
    return c;
}

QJsonObject Button(QJsonObject c, const char* onClick, bool enabled, bool visible, bool hand)
{
    c["onClick"] = onClick;
    c["enabled"] = enabled;
    c["visible"] = visible;
    c["autoSize"] = true;
    // Without a hand the key is left out altogether, rather than set to some default.
    if (hand)
        c["cursor"] = "hand";
    return c;
}

QJsonObject WithPictures(QJsonObject c, const ButtonArt& art, bool enabled)
{
    // Picture repeats the art for the starting state, up or disabled, so enabled must be the value
    // given to Button; the lambda in FormDescription() passes the same one to both.
    c["pictures"] = QJsonObject{{"UpPict", Picture(art.up)}, {"OverPict", Picture(art.over)},
                                {"DownPict", Picture(art.down)}, {"DisPict", Picture(art.dis)},
                                {"Picture", Picture(enabled ? art.up : art.dis)}};
    return c;
}

QJsonObject Label(QJsonObject c, const char* caption, const char* alignment, QJsonObject font)
{
    c["caption"] = caption;
    c["alignment"] = alignment;
    c["font"] = font;
    return c;
}
} // namespace

QByteArray FormDescription()
{
    std::map<QString, ButtonArt> buttons = FormButtons();
    // Builds a button that carries its own art. at() throws std::out_of_range when FormButtons()
    // has no entry of that name, so a misspelt name fails here instead of giving a button without
    // pictures.
    auto button = [&](const char* name, int l, int t, int w, int h, int tag, const char* onClick, bool enabled,
                      bool visible, bool hand) {
        return WithPictures(Button(Control(name, "TImgBtn", l, t, w, h, tag), onClick, enabled, visible, hand),
                            buttons.at(name), enabled);
    };

    // An array, because QJsonObject sorts its keys and would lose the order of the controls.
    QJsonArray controls;
    // Only the place and size are written; unlike the buttons made by the lambda, this control
    // carries no picture here.
    QJsonObject background = Control("background", "TImage", 0, 0, 930, 843, 0);
    background["autoSize"] = true;
    controls.append(background);
    // A left of 1095 is beyond the client width of 930, so this control and the others placed
    // there lie outside the client area, whatever their visible flag says.
    controls.append(Bar(Control("file_progress", "TALProgressBar", 1095, 80, 661, 5, 1), FileBarArt(), -1));
    controls.append(button("CloseBtn", 523, 562, 26, 26, 0, "CloseBtnClick", true, true, false));
    controls.append(Bar(Control("total_progress", "TALProgressBar", 182, 529, 566, 32, 1), TotalBarArt(), -53));
    controls.append(button("MinBtn", 1095, 91, 13, 13, 0, "MinBtnClick", true, true, false));
    controls.append(button("ForumBtn", 1139, 44, 93, 28, 0, "ForumBtnClick", false, false, false));
    controls.append(button("FbBtn", 1095, 212, 36, 36, 0, "FbBtnClick", false, false, true));
    // The right edge is 574 + 140 = 714, the same as that of Percentage (656 + 58), so these two
    // right-aligned texts end in one line.
    controls.append(Label(Control("downloadStatus", "TLabel", 574, 573, 140, 21, 1), "", "right",
                          Font("Cambria", -12, "7A6C5F", true, true)));
    {
        // Starts disabled and gets a frame count and an interval instead of pictures. kStartFrames
        // comes from a shared header, so the count is not repeated as a number here.
        QJsonObject start = Button(Control("StartBtn", "TImgBtn", 413, 561, 104, 99, 0), "StartBtnClick", false, true, false);
        start["framesCount"] = kStartFrames;
        start["interval"] = 30;
        controls.append(start);
    }
    // Made with Button alone, so no pictures are written. Its 26 by 26 pixels must stay the size
    // that CheckButton() draws.
    controls.append(Button(Control("FullCheckBtn", "TImgBtn", 381, 562, 26, 26, 0), "FullCheckBtnClick", false, true, false));
    // Shares its left edge of 216 with speedStatus and ends at 650, six pixels before Percentage
    // begins at 656.
    controls.append(Label(Control("lblStatus", "TLabel", 216, 509, 434, 19, 1), "Loading...", "left",
                          Font("Cambria", -15, "C4B29B", true, true)));
    controls.append(button("engBtn", 1095, 44, 19, 12, 0, "engBtnClick", false, false, false));
    controls.append(button("secondlangBtn", 1095, 62, 19, 12, 100, "secondlangBtnClick", false, false, false));
    controls.append(Label(Control("speedStatus", "TLabel", 216, 572, 110, 21, 1), "", "left",
                          Font("Intro Bold", -12, "7A6C5F", true, true)));
    controls.append(Label(Control("fileProgress", "TLabel", 1095, 150, 120, 17, 1), "File Progress", "left",
                          Font("Cambria", -15, "CCC3A8", false, false)));
    controls.append(Label(Control("totalProgress", "TLabel", 1095, 173, 120, 17, 1), "Total Progress", "left",
                          Font("Cambria", -15, "CCC3A8", false, false)));
    controls.append(button("WebsiteBtn", 774, 487, 21, 17, 0, "WebsiteBtnClick", true, true, true));
    controls.append(button("AccountBtn", 1095, 110, 24, 24, 0, "AccountBtnClick", false, false, true));
    controls.append(button("DiscordBtn", 800, 487, 21, 17, 0, "DiscordBtnClick", true, true, true));
    {
        // The percentage keeps to the right end of the bar in Arabic too, apart
        // from the status line, which then ends at its own right edge.
        QJsonObject percentage = Label(Control("Percentage", "TLabel", 656, 509, 58, 19, 1), "", "right",
                                       Font("Tahoma", -15, "C4B29B", true, true));
        percentage["mirror"] = false;
        controls.append(percentage);
    }
    {
        QJsonObject panel = Control("Panel1", "TPanel", 1095, 8, 752, 21, 0);
        panel["visible"] = false;
        panel["caption"] = "Panel1";
        controls.append(panel);
    }

    // The client size has to equal the background control above and W and H in Background.cpp, or
    // the art and the controls laid over it no longer fit the window.
    QJsonObject form{{"class", "TMainForm"},
                     {"caption", "Aurelion"},
                     {"clientWidth", 930},
                     {"clientHeight", 843},
                     {"font", QJsonObject{{"face", "Tahoma"}, {"height", -11}}},
                     {"controls", controls}};
    return QJsonDocument(form).toJson(QJsonDocument::Indented);
}

} // namespace skin
