// skingen OUTDIR: draws the demo skin and writes what the launcher embeds:
//   OUTDIR/skin.pack      the image pack (background and the language pictures,
//                         all but the Start strips also drawn for 150 % and 200 %)
//   OUTDIR/TMAINFORM.json the form description with the pictures it carries
//   OUTDIR/preview/*.png  the pack's pictures, for looking at them
#include "Form.h"
#include "Paint.h"
#include "PngPack.h"
#include "QtImage.h"
#include "Resample.h"
#include "Skin.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace {
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: skingen OUTDIR\n");
        return 2;
    }
    // Drawing text needs a GUI application but never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!skin::RegisterFonts()) {
        std::fprintf(stderr, "skingen: the Caladea fonts (fonts-crosextra-caladea) are missing\n");
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out + "/preview");

    std::vector<PackPicture> images;
    // A picture at the form's size, and the same drawn again for high-DPI
    // screens with the launcher's own area filter, so that a launcher there
    // takes the pack's picture as it is. The Start button's strips are left to
    // the launcher, which draws them again with the same filter frame by frame
    // (the same pixels): at 90 frames each they would make the pack, and every
    // launcher that carries it, several times larger.
    auto add = [&](int id, const QImage& image, bool scaled) {
        const QByteArray png = skin::PngBytes(image);
        images.push_back({id, 100, png.toStdString()});
        for (int percent : {150, 200})
            if (scaled)
                images.push_back(
                    {id, percent, skin::PngBytes(ToQImage(PictureAtScale(ToRgba(image), 100, percent, 1))).toStdString()});
        return WriteFile(QStringLiteral("%1/preview/%2.png").arg(out).arg(id), png);
    };
    bool ok = add(-1, skin::Background(), true);
    for (int base : {0, 100})
        for (const auto& [id, image] : skin::LanguagePictures(base, skin::kStartFrames))
            ok = add(id, image, id != base + 54 && id != base + 55) && ok;

    const std::string pack = BuildPngPack(images);
    ok = WriteFile(out + "/skin.pack", QByteArray(pack.data(), static_cast<qsizetype>(pack.size()))) && ok;
    ok = WriteFile(out + "/TMAINFORM.json", skin::FormDescription()) && ok;
    return ok ? 0 : 1;
}
