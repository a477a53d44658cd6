#include "DeadlineTimer.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

DeadlineTimer::DeadlineTimer(QObject* parent) : QObject(parent)
{
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        std::fprintf(stderr, "watch-emulator: timerfd_create failed: %s\n", std::strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeadlineTimer::onExpired);
}

DeadlineTimer::~DeadlineTimer()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 DeadlineTimer::nowNs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void DeadlineTimer::startAt(qint64 deadlineNs)
{
    if (m_fd < 0)
        return;
    // Early by the usual wake-up latency; a zero it_value would disarm the
    // timer, so a passed deadline becomes 1 (fires at once).
    const qint64 lead = qMin(MaxLeadNs, m_wakeLatencyNs + 20000);
    const qint64 at = qMax<qint64>(deadlineNs - lead, 1);
    itimerspec due {};
    due.it_value.tv_sec = time_t(at / 1000000000);
    due.it_value.tv_nsec = long(at % 1000000000);
    if (::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &due, nullptr) != 0) {
        std::fprintf(stderr, "watch-emulator: timerfd_settime failed: %s\n", std::strerror(errno));
        return;
    }
    m_active = true;
    m_deadlineNs = deadlineNs;
    m_armedNs = at;
}

void DeadlineTimer::stop()
{
    if (m_fd < 0 || !m_active)
        return;
    const itimerspec due {};
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &due, nullptr);
    // An expiry not yet read would otherwise wake us once more.
    std::uint64_t expirations = 0;
    (void)!::read(m_fd, &expirations, sizeof expirations);
    m_active = false;
}

void DeadlineTimer::onExpired()
{
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
        return; // re-armed or stopped since the notifier fired
    if (!m_active)
        return;
    m_active = false;
    qint64 now = nowNs();
    // Outliers (a descheduled process) count only up to a millisecond.
    const qint64 late = qBound<qint64>(0, now - m_armedNs, 1000000);
    m_wakeLatencyNs += (late - m_wakeLatencyNs) / 8;
    while (now < m_deadlineNs && m_deadlineNs - now <= MaxLeadNs)
        now = nowNs();
    emit timeout();
}
