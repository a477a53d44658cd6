#pragma once

// A single-shot timer that fires at an absolute CLOCK_MONOTONIC time with
// microsecond precision. A byte on a 115200 baud line lasts 87 µs, while
// QTimer (even Qt::PreciseTimer) only counts whole milliseconds, which would
// round every short reply up to the next millisecond. Deadlines are absolute,
// so a late wake-up never shifts the ones after it.
//
// Waking a process takes tens of microseconds (more in a virtual machine), so
// the timer is set that much early, learnt from the wake-ups so far, and the
// rest of the time is spent spinning on the clock (at most MaxLeadNs).

#include <QObject>

class QSocketNotifier;

class DeadlineTimer : public QObject {
    Q_OBJECT
public:
    explicit DeadlineTimer(QObject* parent = nullptr);
    ~DeadlineTimer() override;

    // CLOCK_MONOTONIC in nanoseconds (the clock QElapsedTimer uses on Linux).
    static qint64 nowNs();

    // Fires once at deadlineNs (at once if that has passed); replaces any
    // deadline set before.
    void startAt(qint64 deadlineNs);
    void stop();
    bool isActive() const { return m_active; }
    qint64 deadline() const { return m_deadlineNs; }

signals:
    void timeout();

private:
    void onExpired();

    static constexpr qint64 MaxLeadNs = 250000;

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
    qint64 m_deadlineNs = 0;
    qint64 m_armedNs = 0;
    qint64 m_wakeLatencyNs = 50000; // running average of wake-up lateness
};
