#pragma once

#include <QScopeGuard>
#include <QTimer>

#include <functional>

// Runs `steps` once the event loop that the caller starts next (Run(), ShowModal(), exec())
// is running, and `end` after them however they end. A failed QVERIFY or QCOMPARE returns
// from `steps` at once, past whatever would have closed the window or ended the program;
// without `end` the loop would then wait for ever, and the test would hang until CTest's
// timeout instead of failing. `end` must be safe to run when the steps already ended the
// loop themselves.
inline void whenLoopRuns(std::function<void()> steps, std::function<void()> end)
{
    QTimer::singleShot(0, [steps = std::move(steps), end = std::move(end)] {
        const auto ending = qScopeGuard(end);
        steps();
    });
}
