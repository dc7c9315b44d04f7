#pragma once
// The Qt window's main-thread marshal: woken through Qt's event loop.
#include "PostingMainThread.h"

class QObject;

class QtMainThread : public PostingMainThread {
public:
    QtMainThread();
    ~QtMainThread() override;

protected:
    void Wake() override;

private:
    QObject* receiver_;
};
