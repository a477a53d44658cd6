#pragma once
#include <QTimer>

// A reply timer waits at least its interval: a coarse Qt timer may fire up to
// 5 % early, which refused a watch answering 1950 ms into a 2000 ms wait.
inline void setUpReplyTimer(QTimer& timer, int intervalMs)
{
    timer.setSingleShot(true);
    timer.setInterval(intervalMs);
    timer.setTimerType(Qt::PreciseTimer);
}
