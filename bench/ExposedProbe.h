#pragma once
// The moment a window is on the screen (mapped and exposed), for the start-up
// benchmark's two programs.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <functional>

namespace ExposedProbe {

inline long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

inline bool exposed(QWidget* window)
{
    return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

// Polls every millisecond; prints the time (ns) once the window is exposed, then quits.
inline void reportWhenExposed(const std::function<QWidget*()>& window)
{
    auto* probe = new QTimer(qApp);
    QObject::connect(probe, &QTimer::timeout, [probe, window] {
        if (!exposed(window()))
            return;
        std::printf("%lld\n", nowNs());
        std::fflush(stdout);
        probe->stop();
        QApplication::quit();
    });
    probe->start(1);
}

} // namespace ExposedProbe
