#include "DesktopShortcut.h"
#include "Text.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {
// A string value of a desktop entry: backslash and control characters escaped.
std::string EscapeValue(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    if (!out.empty() && out.front() == ' ')
        out = "\\s" + out.substr(1);
    return out;
}

// One quoted argument of the Exec key: the quoting rule, then the field-code
// rule ("%" doubled), then the general string escapes. A path with blanks or
// quotes therefore stays one argument and nothing in it is run by a shell.
std::string ExecArgument(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return EscapeValue(quoted);
}
} // namespace

std::string DesktopEntryText(const std::string& target, const std::string& name, const std::string& workingFolder,
                             const std::string& description)
{
    std::string t = "[Desktop Entry]\n"
                    "Type=Application\n"
                    "Version=1.0\n";
    t += "Name=" + EscapeValue(name) + "\n";
    t += "Comment=" + EscapeValue(description) + "\n";
    t += "Exec=" + ExecArgument(target) + "\n";
    t += "Path=" + EscapeValue(workingFolder) + "\n";
    t += "Icon=" + EscapeValue(target) + "\n";
    t += "Terminal=false\n";
    return t;
}

void CreateDesktopIcon(const std::u16string& target, const std::u16string& name, const std::u16string& workingFolder,
                       const std::u16string& description)
{
    if (name.empty())
        return;
    // The desktop folder is not created: without one there is no shortcut.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QDir(desktop).exists())
        return;
    // "/" cannot be part of a file name; it must not lead the file elsewhere.
    std::string fileName = Utf16ToUtf8(name);
    for (char& c : fileName)
        if (c == '/')
            c = '_';
    const QString path = desktop + QLatin1Char('/') + QString::fromStdString(fileName) + QStringLiteral(".desktop");
    const std::string text =
        DesktopEntryText(Utf16ToUtf8(target), Utf16ToUtf8(name), Utf16ToUtf8(workingFolder), Utf16ToUtf8(description));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit())
        return; // a failing save is not reported
    ::chmod(QFile::encodeName(path).constData(), 0755);
}
