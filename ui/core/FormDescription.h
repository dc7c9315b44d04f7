#pragma once
// The form description (resource "TMAINFORM"): the form's own properties and
// its controls in order, with their pictures. JSON; pictures are base64 PNG.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMap>
#include <QString>
#include <QVector>

struct FontDescription {
    QString face;
    int height = 0; // negative: character height in pixels
    QColor color;
    bool bold = false;
    bool clearType = false;
};

struct ControlDescription {
    QString name;
    QString cls; // TImage, TALProgressBar, TImgBtn, TLabel, TPanel
    int left = 0, top = 0, width = 0, height = 0;
    int tag = 0;
    bool visible = true;
    bool enabled = true;
    bool autoSize = false;
    bool handCursor = false;
    QString onClick;
    QString caption;
    bool alignRight = false;
    FontDescription font;
    qint64 max = 100;
    int peakOffsetX = 0;
    int framesCount = 1;
    int interval = 1000;
    QMap<QString, QImage> pictures; // by property name: Background, Bar, UpPict, Picture, ...
};

struct FormDescription {
    QString caption;
    int clientWidth = 0;
    int clientHeight = 0;
    FontDescription font;
    QVector<ControlDescription> controls;
};

// Parses a description; false with a reason when it is not one.
bool ParseFormDescription(const QByteArray& json, FormDescription& out, QString* error);
