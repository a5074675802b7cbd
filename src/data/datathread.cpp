#include "data/datathread_p.h"

#include <QCoreApplication>
#include <QThread>

bool onDataLayerThread()
{
    // Set by the first call, whichever thread makes it (the initialization itself is
    // thread-safe).
    static const QThread *const firstUser = QThread::currentThread();
    const QCoreApplication *application = QCoreApplication::instance();
    const QThread *owner = application ? application->thread() : firstUser;
    return QThread::currentThread() == owner;
}
