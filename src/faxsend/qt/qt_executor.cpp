#include "qt_executor.h"

#include "faxsend/posted_wait.h"

#include <QMetaObject>
#include <QThread>

#include <memory>

namespace nimbra::fax {

QtExecutor::QtExecutor(QObject* parent) : QObject(parent)
{
}

void QtExecutor::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

bool QtExecutor::postAndWait(std::function<void()> task, std::chrono::milliseconds limit)
{
    if (QThread::currentThread() == thread()) {
        task();
        return true;
    }
    return postAndWaitFor(*this, std::move(task), limit);
}

} // namespace nimbra::fax
