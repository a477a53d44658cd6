#include "Startup.h"

#include "CentralController.h"
#include "Composition.h"
#include "DevicesController.h"
#include "ExtraTrust.h"
#include "Globals.h"
#include "InstanceLock.h"
#include "LoginWindow.h"
#include "QuorvaLogger.h"
#include "TerminationSignals.h"
#include "UartManager.h"
#include "ViewsController.h"

#include <QApplication>

#include <atomic>
#include <cstdlib>

namespace {

// Qt's X11 platform ends the process with exit(1) when its display goes (a
// private X server ended first, as when a terminal's Ctrl-C reaches it with
// the program): the shutdown after the event loop never runs then. Armed while
// a port may be open, this closes the ports on that road too. The single
// objects that own the ports are never destroyed, so at exit() they are all
// still there; the stack is left as it was.
class PortsClosedAtExit
{
public:
    PortsClosedAtExit()
    {
        static const bool registered = std::atexit(&closeAtExit) == 0;
        armed = registered;
    }
    ~PortsClosedAtExit() { armed = false; }
    PortsClosedAtExit(const PortsClosedAtExit&) = delete;
    PortsClosedAtExit& operator=(const PortsClosedAtExit&) = delete;

private:
    static void closeAtExit()
    {
        if (armed.exchange(false))
            UartManager::closeAll();
    }
    static std::atomic<bool> armed;
};

std::atomic<bool> PortsClosedAtExit::armed{false};

} // namespace

bool isAnotherInstanceRunning()
{
    return Platform::InstanceLock::anotherInstanceHoldsLock();
}

int quorvaMain(int argc, char* argv[])
{
    // The command line is never read; only the program path goes to the application object.
    Globals::setProgramPath(argc > 0 ? argv[0] : nullptr);

    Globals* globals = Globals::instance();
    globals->logger->info(QStringLiteral("----------Start Quorva CONNECT 2.0(Ver. ") + globals->appVersion
                          + QStringLiteral(")----------"));
    globals->flushStartupWarnings();

    // Ctrl-C, a plain kill and a closed terminal end the program as its last
    // window's close does: the event loop ends and the shutdown below runs. One
    // that comes while a local event loop runs before the main one is kept for it.
    bool endAsked = false;
    Platform::TerminationSignals termination;
    QObject::connect(&termination, &Platform::TerminationSignals::received, [&endAsked](int) {
        endAsked = true;
        QCoreApplication::quit();
    });
    termination.install();

    bool trusted = false;
    const QString trust = Platform::addExtraCaCertificates(&trusted);
    if (trusted)
        globals->logger->info(trust);
    else if (!trust.isEmpty())
        globals->logger->warn(trust);

    // Checked before the hub and the device search exist, so a second copy never opens a port.
    if (isAnotherInstanceRunning()) {
        ViewsController::instance()->showPreventReopen();
        return 0;
    }

    registerComponents();
    CentralController::instance();
    // From the search's start on a port may be open.
    const PortsClosedAtExit closedAtExit;
    DevicesController::instance()->startSearching();

    ViewsController::instance();
    LoginWindow* login = LoginWindow::instance();
    login->showWindow();
    const int code = endAsked ? 0 : QApplication::exec();

    // The drivers live on with their single objects: their ports are closed
    // here, or each port's lock file would outlive the program and keep other
    // users off the watch.
    UartManager::closeAll();
    return code;
}
