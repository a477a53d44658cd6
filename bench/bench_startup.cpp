// Start-up time: from the moment the process was started until its first
// window is on the screen (mapped and exposed).
//   bench_startup program   the real start-up (quorvaMain) until the login window shows
//   bench_startup bare      a bare Qt widgets window of the same size, for comparison
// Prints the wall clock (CLOCK_REALTIME, ns) at the moment the window was
// exposed; bench_startup.sh takes the start time just before it runs the process.
#include "LoginWindow.h"
#include "SingleObject.h"
#include "Startup.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <cstring>
#include <ctime>

namespace {

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool exposed(QWidget* window)
{
    return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

// Polls every millisecond; prints the time once the window is exposed, then quits.
void reportWhenExposed(const std::function<QWidget*()>& window)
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

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "bare") == 0) {
        QApplication app(argc, argv);
        QWidget window;
        window.setFixedSize(720, 350);
        window.show();
        reportWhenExposed([&window] { return &window; });
        return QApplication::exec();
    }
    if (argc == 2 && std::strcmp(argv[1], "program") == 0) {
        // quorvaMain builds the application object itself: the probe is armed
        // from the application's constructor.
        qAddPreRoutine([] {
            reportWhenExposed([]() -> QWidget* {
                return SingleObject<LoginWindow>::exists() ? LoginWindow::instance() : nullptr;
            });
        });
        char* args[] = {argv[0], nullptr};
        return quorvaMain(1, args);
    }
    std::fprintf(stderr, "usage: bench_startup program|bare\n");
    return 2;
}
