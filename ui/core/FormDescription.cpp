#include "FormDescription.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
FontDescription ParseFont(const QJsonObject& o)
{
    FontDescription f;
    f.face = o.value("face").toString();
    f.height = o.value("height").toInt();
    const QString colour = o.value("color").toString();
    f.color = colour.isEmpty() ? QColor(Qt::black) : QColor(QStringLiteral("#") + colour);
    f.bold = o.value("bold").toBool();
    f.clearType = o.value("clearType").toBool();
    return f;
}

bool ParseControl(const QJsonObject& o, ControlDescription& c, QString* error)
{
    c.name = o.value("name").toString();
    c.cls = o.value("class").toString();
    if (c.name.isEmpty() || c.cls.isEmpty()) {
        *error = QStringLiteral("a control without name or class");
        return false;
    }
    c.left = o.value("left").toInt();
    c.top = o.value("top").toInt();
    c.width = o.value("width").toInt();
    c.height = o.value("height").toInt();
    c.tag = o.value("tag").toInt();
    c.visible = o.value("visible").toBool(true);
    c.enabled = o.value("enabled").toBool(true);
    c.autoSize = o.value("autoSize").toBool(false);
    c.handCursor = o.value("cursor").toString() == QLatin1String("hand");
    c.onClick = o.value("onClick").toString();
    c.caption = o.value("caption").toString();
    c.alignRight = o.value("alignment").toString() == QLatin1String("right");
    c.font = ParseFont(o.value("font").toObject());
    c.max = static_cast<qint64>(o.value("max").toDouble(100));
    c.peakOffsetX = o.value("peakOffsetX").toInt();
    c.framesCount = o.value("framesCount").toInt(1);
    c.interval = o.value("interval").toInt(1000);
    const QJsonObject pictures = o.value("pictures").toObject();
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        QImage image;
        if (!image.loadFromData(QByteArray::fromBase64(it.value().toString().toLatin1()), "PNG")) {
            *error = QStringLiteral("%1.%2 is not a PNG picture").arg(c.name, it.key());
            return false;
        }
        c.pictures.insert(it.key(), image);
    }
    return true;
}
} // namespace

bool ParseFormDescription(const QByteArray& json, FormDescription& out, QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        *error = parseError.errorString();
        return false;
    }
    const QJsonObject form = doc.object();
    out = FormDescription();
    out.caption = form.value("caption").toString();
    out.clientWidth = form.value("clientWidth").toInt();
    out.clientHeight = form.value("clientHeight").toInt();
    out.font = ParseFont(form.value("font").toObject());
    for (const QJsonValue& v : form.value("controls").toArray()) {
        ControlDescription c;
        if (!ParseControl(v.toObject(), c, error))
            return false;
        out.controls.push_back(std::move(c));
    }
    return true;
}
