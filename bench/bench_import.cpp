// A whole import through the program's device side: DevicesController finds the
// emulated watch on its pseudo-terminal, the driver of its model (TessorBrio
// unless --identity names another) reads the daily records and every activity, and each record goes to the stand-in service over
// HTTPS through ServersController before the watch is told to delete it.
//
// Prints the wall time from the sync request to its result, the wire bound (the
// bytes both ways at 115200 8N1: the emulator paces each direction and every
// exchange is stop-and-wait, so their times add up), the service's time (a
// request out, from the moment the client hands it to the network layer until
// its reply ends), the program's own time before a request leaves (the
// request's JSON text and its gzip copy, made after the record reached the
// servers), the ratio wall / (wire bound + service time), the program's CPU
// time in that window, and its memory above the resident size when the sync
// starts, so the libraries loaded before do not hide what the sync itself
// holds: the peak, the growth once the last activity went out, and the median
// growth from one activity to the next (a leak per activity shows there).
//
//   bench_import <dataset.json> [--no-throttle] [--identity "civa,1.02.05,BENCH01"]

#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "BenchSupport.h"
#include "Composition.h"
#include "ControllersEnum.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "FakeService.h"
#include "Globals.h"
#include "ServersController.h"
#include "SysModCup.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "TimingProfile.h"
#include "UartManager.h"
#include "WatchEmulator.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <malloc.h>

namespace {

using A = ActionsEnum;
using namespace Bench;

// The program's shared network manager, with a stopwatch on what it carries:
// the service's time is the time with at least one request out, from the
// moment a client hands it over to the end of its reply.
class TimedManager : public QNetworkAccessManager
{
public:
    explicit TimedManager(QObject* parent) : QNetworkAccessManager(parent) { m_clock.start(); }

    qint64 outNs = 0;
    std::function<void()> leaving; // a request is handed over

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (leaving)
            leaving();
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
        if (m_out.isEmpty())
            m_since = now;
        m_out.insert(reply);
        // A reply deleted without finishing ends its time too.
        auto ended = [this, reply]() {
            if (m_out.remove(reply) && m_out.isEmpty())
                outNs += m_clock.nsecsElapsed() - m_since;
        };
        connect(reply, &QNetworkReply::finished, this, ended);
        connect(reply, &QObject::destroyed, this, ended);
        return reply;
    }

private:
    QElapsedTimer m_clock;
    QSet<QNetworkReply*> m_out;
    qint64 m_since = 0;
};

// Keeps the windows' side to counters: nothing of a record outlives its upload here.
class Hub
{
public:
    DevicesController* devices = nullptr;
    ServersController* servers = nullptr;
    QElapsedTimer clock;
    qint64 convertNs = 0;
    qint64 askedAt = -1;
    int result = 0;
    int added = 0;
    int total = 0;
    int activityUploads = 0;
    int dailyUploads = 0;
    QList<long> settledKb; // the resident size as each activity's upload is answered

    void route(int controller, int action, QObject* args)
    {
        switch (controller) {
        case ControllersEnum::ControllerViews:
            if (action == A::ActionSyncDataSucceeded || action == A::ActionSyncDataFailed
                || action == A::ActionUpgradeBeforeSync) {
                result = action;
                if (auto* r = qobject_cast<EventArgsSyncDataResult*>(args)) {
                    added = r->added;
                    total = r->total;
                }
                QCoreApplication::exit(0);
            }
            break;
        case ControllersEnum::ControllerServers:
            // A request the service answers (the activity page opens no request of its own).
            if (action != A::ActionOpenActivityPage && askedAt < 0)
                askedAt = clock.nsecsElapsed();
            if (action == A::ActionUploadActivity)
                ++activityUploads;
            else if (action == A::ActionUploadVelaActivity || action == A::ActionUploadVelaSleep)
                ++dailyUploads;
            servers->handleControllersCommunication(controller, action, args);
            break;
        case ControllersEnum::ControllerDevices:
            devices->handleControllersCommunication(controller, action, args);
            break;
        default:
            break;
        }
    }

    // The request of the message the servers got leaves: what the servers did
    // before (JSON text, gzip) is the program's own time.
    void leaving()
    {
        if (askedAt >= 0) {
            convertNs += clock.nsecsElapsed() - askedAt;
            askedAt = -1;
        }
    }

    // A result of the servers for the devices: a message that sent no request is done too.
    void answered(int action)
    {
        askedAt = -1;
        // The same moment of every activity: its record went out, the next one is not read yet.
        if (action == A::ActionUploadActivitySucceeded)
            settledKb << settledRssKb();
    }

    // What the program holds: the allocator first gives back the free memory it
    // keeps, which would otherwise come and go with the order of frees.
    static long settledRssKb()
    {
        malloc_trim(0);
        return statusKb("VmRSS:");
    }

    // The median growth from one activity to the next: a leak adds to every
    // step, a cache or pool filled once adds to one.
    long keptPerActivityKb() const
    {
        QVector<long> steps;
        for (int i = 1; i < settledKb.size(); ++i)
            steps << settledKb.at(i) - settledKb.at(i - 1);
        if (steps.isEmpty())
            return 0;
        std::sort(steps.begin(), steps.end());
        const int mid = int(steps.size()) / 2;
        return steps.size() % 2 ? steps.at(mid) : (steps.at(mid - 1) + steps.at(mid)) / 2;
    }
};

} // namespace

// The activity page the program opens at the end goes nowhere.
class PageSink : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl&) {}
};

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_import <dataset.json> [--no-throttle] [--identity TEXT]\n");
        return 2;
    }
    Globals::setProgramPath(argv[0]);
    Globals* globals = Globals::instance();
    globals->account = QStringLiteral("demo@quorva.test");
    globals->password = QStringLiteral("demo1234");
    globals->gid = QStringLiteral("10001");
    registerComponents();
    TimingProfile::current().brioProbeDelay = 50;
    TimingProfile::current().civaProbeDelay = 50;
    TimingProfile::current().ardaProbeDelay = 50;
    TimingProfile::current().otherDeviceDelay = 50;
    PageSink pages;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");

    FakeService service;
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "stand-in service: %s\n", qPrintable(error));
        return 1;
    }
    service.pointGlobalsHere();

    WatchEmulator emulator;
    const int identityAt = args.indexOf(QStringLiteral("--identity"));
    const QString identity = identityAt > 0 && identityAt + 1 < args.size() ? args.at(identityAt + 1)
                                                                            : QStringLiteral("brio,1.02.05,BENCH01");
    QStringList emulatorArgs{QStringLiteral("--identity"), identity, QStringLiteral("--dataset"), args.at(1)};
    if (!args.contains(QStringLiteral("--no-throttle")))
        emulatorArgs << QStringLiteral("--throttle");
    // Loading a large data set takes the emulator a while.
    if (!emulator.start(emulatorArgs, 180000)) {
        std::fprintf(stderr, "the emulator did not start\n");
        return 1;
    }
    qputenv("QUORVA_EXTRA_PORTS", emulator.portPath().toLocal8Bit());

    Hub hub;
    hub.clock.start();
    // Before any client exists: each takes the shared manager when it is made.
    delete globals->networkManager;
    auto* network = new TimedManager(globals->application);
    network->leaving = [&hub]() { hub.leaving(); };
    globals->networkManager = network;
    std::unique_ptr<DevicesController> devices(new DevicesController);
    std::unique_ptr<ServersController> servers(new ServersController);
    hub.devices = devices.get();
    hub.servers = servers.get();
    QObject::connect(devices.get(), &DevicesController::controllersCommunication,
                     [&hub](int c, int a, QObject* o) { hub.route(c, a, o); });
    QObject::connect(servers.get(), &ServersController::controllersCommunication, [&hub](int c, int a, QObject* o) {
        if (c == ControllersEnum::ControllerDevices)
            hub.answered(a);
        hub.route(c, a, o);
    });

    devices->startSearching();
    QElapsedTimer found;
    found.start();
    while (devices->connectedDeviceCount() == 0 && found.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    globals->deviceSearchTimer->stop();
    if (devices->connectedDeviceCount() == 0) {
        std::fprintf(stderr, "the watch was not found\n");
        return 1;
    }

    // The bytes on the line, counted where the frame layer hands them to the port and
    // where the port delivers them (the emulator's own dump would carry the whole data set).
    BaseDevice* driver = devices->currentDevice(false);
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;
    QObject::connect(driver->uartManager, &UartManager::transferData,
                     [&bytesIn](const QByteArray&, int n) { bytesIn += n; });
    QObject::connect(driver->sysModsController->cup, &SysModBase::transferData, [&bytesOut](int target, int, QObject* a) {
        if (target == SysModsEnum::ModuleUart)
            if (auto* request = qobject_cast<EventArgsUartDataReq*>(a))
                bytesOut += request->data.size();
    });
    // The sync's memory is what it adds to the resident size now.
    const long startRss = Hub::settledRssKb();
    if (!resetPeakRss()) {
        std::fprintf(stderr, "the kernel's peak resident size cannot be reset (/proc/self/clear_refs)\n");
        return 1;
    }
    const double cpuStart = cpuSeconds();
    // Nothing is out to the service while the watch is searched for.
    network->outNs = 0;
    hub.askedAt = -1;
    hub.clock.restart();
    QTimer::singleShot(0, [&]() {
        devices->handleControllersCommunication(ControllersEnum::ControllerDevices, A::ActionSyncData, nullptr);
    });
    QCoreApplication::exec();
    const double wallSeconds = double(hub.clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;
    const long peak = statusKb("VmHWM:");
    const qint64 bytes = bytesIn + bytesOut;

    const double wireSeconds = double(bytes) / kWireBytesPerSecond;
    const double serviceSeconds = double(network->outNs) / 1e9;
    const double convertSeconds = double(hub.convertNs) / 1e9;
    std::printf("result=%d added=%d total=%d activity_uploads=%d daily_uploads=%d line_bytes=%lld\n", hub.result,
                hub.added, hub.total, hub.activityUploads, hub.dailyUploads, static_cast<long long>(bytes));
    std::printf("wall_s=%.3f wire_s=%.3f service_s=%.3f convert_s=%.3f ratio=%.4f cpu_s=%.3f\n", wallSeconds,
                wireSeconds, serviceSeconds, convertSeconds, wallSeconds / (wireSeconds + serviceSeconds), cpu);
    const long lastGrowth = hub.settledKb.isEmpty() ? 0 : hub.settledKb.last() - startRss;
    std::printf("start_rss_kb=%ld peak_growth_kb=%ld growth_kb=%ld kept_kb_per_activity=%ld\n", startRss,
                peak - startRss, lastGrowth, hub.keptPerActivityKb());

    devices.reset();
    servers.reset();
    emulator.stop();
    return hub.result == A::ActionSyncDataSucceeded ? 0 : 1;
}

#include "bench_import.moc"
