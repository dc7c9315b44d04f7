/*
 * Queues Qt's quit on the application object, or does nothing without one.
 */
#include "QtPlatform.h"

#include <QCoreApplication>
#include <QMetaObject>

void QtPlatform::RequestTerminate()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}
