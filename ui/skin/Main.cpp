// skingen OUTDIR: draws the demo skin and writes what the launcher embeds:
//   OUTDIR/skin.pack      the image pack (background and the language pictures)
//   OUTDIR/TMAINFORM.json the form description with the pictures it carries
//   OUTDIR/preview/*.png  the pack's pictures, for looking at them
#include "Form.h"
#include "Paint.h"
#include "PngPack.h"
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

    std::vector<std::pair<int32_t, std::string>> images;
    auto add = [&](int id, const QImage& image) {
        const QByteArray png = skin::PngBytes(image);
        images.emplace_back(id, png.toStdString());
        return WriteFile(QStringLiteral("%1/preview/%2.png").arg(out).arg(id), png);
    };
    bool ok = add(-1, skin::Background());
    for (int base : {0, 100})
        for (const auto& [id, image] : skin::LanguagePictures(base, 90))
            ok = add(id, image) && ok;

    const std::string pack = BuildPngPack(images);
    ok = WriteFile(out + "/skin.pack", QByteArray(pack.data(), static_cast<qsizetype>(pack.size()))) && ok;
    ok = WriteFile(out + "/TMAINFORM.json", skin::FormDescription()) && ok;
    return ok ? 0 : 1;
}
