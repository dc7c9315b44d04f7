#include "QtMainThread.h"

#include <QMetaObject>
#include <QObject>

QtMainThread::QtMainThread() : receiver_(new QObject) {}

QtMainThread::~QtMainThread() { delete receiver_; }

// One wake-up per item; a wake-up that finds the queue already served does nothing.
void QtMainThread::Wake() { QMetaObject::invokeMethod(receiver_, [this] { ProcessPending(); }, Qt::QueuedConnection); }
