#include "FirmwareSession.h"

#include "ActionsEnum.h"
#include "Cable.h"
#include "Composition.h"
#include "ControllersEnum.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "ServersController.h"
#include "TestSupport.h"
#include "TimingProfile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

using A = ActionsEnum;

FirmwareSession::FirmwareSession() = default;

FirmwareSession::~FirmwareSession()
{
    // The search timer is stopped before the controllers go, then deferred deletions are flushed
    // while the cable and emulator still exist.
    Globals::instance()->deviceSearchTimer->stop();
    devices.reset();
    servers.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cable.reset();
    emulator.stop();
    // Cleared so a later session does not search a port that no longer exists.
    qunsetenv("QUORVA_EXTRA_PORTS");
}

void FirmwareSession::setUpProgram(bool shortWaits)
{
    // Function-local statics outlive every session and are shared by all of them.
    static TestSupport::MemorySecretStore store;
    // Set before this function first touches Globals::instance().
    Globals::setSecretStoreForConstruction(&store);
    QDir().mkpath(Globals::instance()->workDir);
    registerComponents();
    static DroppedPages pages;
    // Every https URL the program opens reaches pages.open instead of a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");
    if (shortWaits)
        shortenWaits();
}

void FirmwareSession::shortenWaits()
{
    // Writes into the profile that current() returns.
    TimingProfile& timing = TimingProfile::current();
    timing.otherDeviceDelay = 50;
    timing.ardaProbeDelay = 50;
    timing.brioProbeDelay = 50;
    timing.civaProbeDelay = 50;
    timing.bootloaderReady = 200;
    timing.agentReady = 500;
    timing.agentSettle = 50;
    timing.connectivityOpenWait = 100;
    timing.connectivityRestart = 100;
    timing.ardaRebootWait = 300;
    timing.brioRebootWait = 300;
    timing.civaRebootWait = 300;
    timing.dfuEraseWait = 20;
    timing.epoRestartDelay = 50;
}

void FirmwareSession::useDemoAccount()
{
    Globals* globals = Globals::instance();
    globals->account = QStringLiteral("demo@quorva.test");
    globals->password = QStringLiteral("demo1234");
    globals->gid = QStringLiteral("10001");
}

namespace {

std::unique_ptr<FakeService>& shared()
{
    // One service per test process; it is created on the first sharedService call.
    static std::unique_ptr<FakeService> service;
    return service;
}

} // namespace

FakeService* FirmwareSession::sharedService()
{
    if (!shared()) {
        auto candidate = std::make_unique<FakeService>();
        QString error;
        // A candidate is kept only when it started, so after a failure the next call tries again.
        if (!candidate->start(&error)) {
            qWarning("stand-in service: %s", qPrintable(error));
            return nullptr;
        }
        shared() = std::move(candidate);
    }
    // Done on every call so Globals points at the service even if a test changed its URLs.
    shared()->pointGlobalsHere();
    return shared().get();
}

void FirmwareSession::stopSharedService()
{
    shared().reset();
}

bool FirmwareSession::startService()
{
    service = sharedService();
    // The service is shared, so faults set by an earlier session are cleared here.
    if (service)
        service->clearFaults();
    return service != nullptr;
}

bool FirmwareSession::startWatch(const QStringList& arguments)
{
    if (!emulator.start(arguments))
        return false;
    // With a cable, the emulator sits at its far end and the program sees the cable's path, which
    // portPath then returns for the search.
    if (cable && !cable->plug(emulator.portPath()))
        return false;
    qputenv("QUORVA_EXTRA_PORTS", portPath().toLocal8Bit());
    return true;
}

QString FirmwareSession::portPath() const
{
    return cable ? cable->path() : emulator.portPath();
}

void FirmwareSession::startControllers()
{
    // The search stays off until findWatch starts it.
    Globals::instance()->deviceSearchTimer->stop();
    devices.reset(new DevicesController);
    servers.reset(new ServersController);
    // The session is the bus between the controllers: every message either one sends goes through
    // route.
    QObject::connect(devices.get(), &DevicesController::controllersCommunication,
                     [this](int c, int a, QObject* args) { route(c, a, args); });
    QObject::connect(servers.get(), &ServersController::controllersCommunication,
                     [this](int c, int a, QObject* args) { route(c, a, args); });
}

void FirmwareSession::route(int controller, int action, QObject* args)
{
    switch (controller) {
    case ControllersEnum::ControllerViews:
        record(action, args);
        break;
    case ControllersEnum::ControllerDevices:
        devices->handleControllersCommunication(controller, action, args);
        break;
    case ControllersEnum::ControllerServers:
        servers->handleControllersCommunication(controller, action, args);
        break;
    // Messages for any other controller are dropped.
    default:
        break;
    }
}

void FirmwareSession::record(int action, QObject* args)
{
    ViewMessage m;
    m.action = action;
    if (auto* progress = qobject_cast<EventArgsUpgradeProgress*>(args)) {
        m.done = progress->done;
        m.total = progress->total;
    } else if (auto* download = qobject_cast<EventArgsProgress*>(args)) {
        m.done = download->received;
        m.total = download->total;
    } else if (auto* retry = qobject_cast<EventArgsUpgradeRetry*>(args)) {
        m.value = retry->maxRetries;
    } else if (auto* result = qobject_cast<EventArgsSyncDataResult*>(args)) {
        m.added = result->added;
        m.total = result->total;
        m.failedAt = result->failedAt;
    } else if (auto* sync = qobject_cast<EventArgsSyncDataProgress*>(args)) {
        m.index = sync->index;
        m.total = sync->total;
    } else if (auto* found = qobject_cast<EventArgsActivitySummary*>(args)) {
        m.value = found->count;
    } else if (action == A::ActionMajorUpdateNotice && args) {
        m.flag = static_cast<QDeviceBool*>(args)->value;
    }
    views.append(m);
    if (onView)
        onView(m);

    // The windows answer after their box was closed, so after this emission.
    const QPointer<DevicesController> target(devices.get());
    switch (action) {
    case A::ActionNewFirmwareAvailable:
        if (auto* offer = qobject_cast<EventArgsCheckUpgradeResponse*>(args)) {
            const QString url = offer->url;
            if (!answerOffers) {
                offeredUrl = url;
                break;
            }
            // With servers as context, the posted download is dropped if that controller is
            // deleted first.
            QTimer::singleShot(0, servers.get(), [this, url] { download(url); });
        }
        break;
    case A::ActionAskBrio2Update:
    case A::ActionAskVelaUpdate:
    case A::ActionAskVelaXUpdate: {
        // Each band question maps to its own download action, and the last branch covers the Vela
        // X question.
        const int download = action == A::ActionAskBrio2Update ? A::ActionDownloadBrio2Firmware
                             : action == A::ActionAskVelaUpdate ? A::ActionDownloadVelaFirmware
                                                                : A::ActionDownloadVelaXFirmware;
        if (!answerOffers) {
            offeredBandDownload = download;
            break;
        }
        QTimer::singleShot(0, servers.get(), [this, download] {
            servers->handleControllersCommunication(ControllersEnum::ControllerServers, download, nullptr);
        });
        break;
    }
    case A::ActionAskUpdateWithUnsyncedActivities:
        // As the views do, inside the question: Yes goes to the watch, No only
        // brings the controls back (devices 55).
        ask(acceptUpdateWithUnsyncedActivities ? A::ActionUpdateWithUnsyncedActivities : A::ActionRefreshDevices);
        break;
    case A::ActionAskUpgradeRetry:
    case A::ActionAskUpgradeCheckRetry:
        if (acceptRetries) {
            const int answer = action == A::ActionAskUpgradeRetry ? A::ActionRetryUpgrade : A::ActionRetryUpgradeCheck;
            // The QPointer and the context object let a retry posted before the controller was
            // destroyed do nothing.
            QTimer::singleShot(0, target, [target, answer] {
                target->handleControllersCommunication(ControllersEnum::ControllerDevices, answer, nullptr);
            });
        }
        break;
    default:
        break;
    }
}

void FirmwareSession::download(const QString& url)
{
    // The request exists only for the duration of this synchronous call.
    EventArgsCheckUpgradeResponse request;
    request.url = url;
    servers->handleControllersCommunication(ControllersEnum::ControllerServers, A::ActionDownloadFirmware, &request);
}

void FirmwareSession::acceptOffer()
{
    // A waiting band download wins over a firmware URL; each is cleared before it is sent, so a
    // second call does not send it again.
    if (offeredBandDownload) {
        const int download = offeredBandDownload;
        offeredBandDownload = 0;
        servers->handleControllersCommunication(ControllersEnum::ControllerServers, download, nullptr);
        return;
    }
    const QString url = offeredUrl;
    offeredUrl.clear();
    download(url);
}

bool FirmwareSession::findWatch(int timeoutMs)
{
    devices->startSearching();
    // Exactly one connected watch counts as found.
    const bool found = waitUntil([this] { return devices->connectedDeviceCount() == 1; }, timeoutMs);
    // The windows stop the search while the user works with the watch.
    Globals::instance()->deviceSearchTimer->stop();
    if (!found)
        TestSupport::printLogTail(Globals::instance()->logFilePath,
                                  QStringLiteral("No watch was found on %1 in %2 ms.").arg(portPath()).arg(timeoutMs));
    return found;
}

BaseDevice* FirmwareSession::watch() const
{
    return devices ? devices->currentDevice(false) : nullptr;
}

void FirmwareSession::ask(int action, QObject* args)
{
    devices->handleControllersCommunication(ControllersEnum::ControllerDevices, action, args);
}

int FirmwareSession::waitForView(const QList<int>& wanted, int from, int timeoutMs) const
{
    int found = -1;
    waitUntil(
        [&] {
            // Every wake rescans from `from`, so with views [a, b, c], from 1 and wanted {c}, the
            // result is 2; it stays -1 on timeout.
            for (int i = from; i < views.size(); ++i) {
                if (wanted.contains(views.at(i).action)) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

int FirmwareSession::count(int action) const
{
    int n = 0;
    for (const ViewMessage& m : views)
        n += m.action == action ? 1 : 0;
    return n;
}

QList<int> FirmwareSession::actions() const
{
    QList<int> list;
    for (const ViewMessage& m : views)
        list.append(m.action);
    return list;
}

void FirmwareSession::idle(int ms)
{
    QTest::qWait(ms);
}

bool FirmwareSession::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer heartbeat; // wakes the loop to look at the time limit
    // processEvents then returns at least every 50 ms, even when nothing else happens, so the time
    // limit is checked.
    heartbeat.start(50);
    QEventLoop loop;
    while (!done() && clock.elapsed() < timeoutMs) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        // Objects given to deleteLater are freed during the wait as they would be in the program's
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Checked again so a condition that became true on the last pass is reported.
    return done();
}

void FirmwareSession::takeOffAtProgress(int above, std::function<void(int done)> seen)
{
    takenOff = false;
    onView = [this, above, seen](const ViewMessage& m) {
        // The take-off happens only once, at a progress strictly above `above`: with 1000,
        // progress 1000 is ignored and 1024 triggers it.
        if (m.action != ActionsEnum::ActionUpgradeProgress || m.done <= above || takenOff)
            return;
        if (seen)
            seen(m.done);
        takenOff = true;
        cable->takeWatchOff();
    };
}

bool FirmwareSession::waitUntilTakenOff(int timeoutMs)
{
    // Also waits until bytes written after the take-off reached nowhere; the hook is removed
    // whether or not that happened.
    const bool ok = waitUntil([this] { return takenOff && cable->bytesToNowhere() > 0; }, timeoutMs);
    onView = nullptr;
    return ok;
}

QJsonObject FirmwareSession::dump()
{
    // The emulator's state as JSON.
    return emulator.dumpJson();
}
