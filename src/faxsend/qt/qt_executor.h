// The executor of the application: tasks run on the thread of the Qt event
// loop that owns this object (the user-interface thread), so the fax engine's
// notifications reach the program's handlers there.
#pragma once

#include "common/executor.h"

#include <QObject>

namespace nimbra::fax {

class QtExecutor final : public QObject, public Executor {
public:
    // The constructing thread's event loop runs the tasks.
    explicit QtExecutor(QObject* parent = nullptr);

    void post(std::function<void()> task) override;
    // Runs at once when called on the owner's thread (waiting there would
    // block the very loop that has to run the task).
    bool postAndWait(std::function<void()> task, std::chrono::milliseconds limit) override;
};

} // namespace nimbra::fax
