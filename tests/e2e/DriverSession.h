#pragma once
// The program's device side end to end: the real DevicesController, the serial
// watch drivers and their protocol modules, and the real ServersController with
// its clients, against the watch emulator on a pseudo-terminal (found through
// QUORVA_EXTRA_PORTS) and the stand-in service over HTTPS. The messages meant
// for the windows are recorded instead of shown.

#include "../devices/DevicesTestSupport.h"
#include "ActionsEnum.h"
#include "BusTrace.h"
#include "Composition.h"
#include "DeviceRegistry.h"
#include "DevicesController.h"
#include "FakeService.h"
#include "Globals.h"
#include "ServersController.h"
#include "TestSupport.h"
#include "TimingProfile.h"
#include "WatchEmulator.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QUrl>

#include <memory>

// The emulator's example data set: one activity of every summary type, laps and
// points of every type, daily and sleep records.
inline QString exampleDataSet()
{
    return QStringLiteral(QUORVA_SOURCE_DIR "/tools/watch-emulator/datasets/example.json");
}

inline QJsonObject exampleData()
{
    QFile file(exampleDataSet());
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// How often the emulator got a request of that key.
inline int requestCount(const QJsonObject& dump, const char* key)
{
    return dump.value("counters").toObject().value("requests").toObject().value(QLatin1String(key)).toInt();
}

// One payload of the emulator's --trace-out file.
struct TracedPayload
{
    qint64 micros = 0;
    bool fromProgram = false; // "in": a request the watch received
    QByteArray payload;
};

inline QList<TracedPayload> readTrace(const QString& path)
{
    QList<TracedPayload> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() != 3)
            continue;
        out.append({fields[0].toLongLong(), fields[1] == "in", QByteArray::fromHex(fields[2])});
    }
    return out;
}

class DriverSession
{
public:
    WatchEmulator emulator;
    FakeService service;
    std::unique_ptr<DevicesController> devices;
    std::unique_ptr<ServersController> servers;
    ControllerRecorder bus;   // every message between the controllers and to the windows
    QString tracePath;

private:
    LogSince m_log;

public:

    static void setUpGlobals()
    {
        static TestSupport::MemorySecretStore store;
        Globals::setSecretStoreForConstruction(&store);
        Globals* globals = Globals::instance();
        globals->account = QStringLiteral("demo@quorva.test");
        globals->password = QStringLiteral("demo1234");
        globals->gid = QStringLiteral("10001");
        // The drivers as the program registers them.
        registerComponents();
        // Waits of the search and the probes, shortened; the protocol modules keep theirs.
        TimingProfile& timing = TimingProfile::current();
        timing.otherDeviceDelay = 50;
        timing.ardaProbeDelay = 50;
        timing.brioProbeDelay = 50;
        timing.civaProbeDelay = 50;
    }

    // pages: an object whose slot open(QUrl) takes the pages the program asks the desktop to open.
    explicit DriverSession(QObject* pages)
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), pages, "open");
        // Process and object in the name: parallel test programs may share a temporary folder.
        tracePath = QDir(QDir::tempPath())
                        .filePath(QStringLiteral("watch-trace-%1-%2.txt")
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(quintptr(this)));
        if (Globals::instance() && Globals::instance()->logger)
            m_log.mark();
    }

    ~DriverSession()
    {
        if (QTest::currentTestFailed())
            dumpForFailure();
        BusTrace::setSink({});
        stopControllers();
        emulator.stop();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QFile::remove(tracePath);
        qunsetenv("QUORVA_EXTRA_PORTS");
    }

    bool startService()
    {
        QString error;
        if (!service.start(&error)) {
            qWarning("stand-in service: %s", qPrintable(error));
            return false;
        }
        service.pointGlobalsHere();
        return true;
    }

    // Starts the emulator (with its trace) and names its port for the search.
    bool startWatch(QStringList arguments)
    {
        arguments << QStringLiteral("--trace-out") << tracePath;
        if (!emulator.start(arguments))
            return false;
        qputenv("QUORVA_EXTRA_PORTS", emulator.portPath().toLocal8Bit());
        return true;
    }

    void startControllers()
    {
        Globals::instance()->deviceSearchTimer->stop();
        devices.reset(new DevicesController);
        servers.reset(new ServersController);
        // What reaches the two controllers (also straight from the drivers), and what goes to the windows.
        BusTrace::setSink([this](const char* receiver, int controller, int action, QObject* args) {
            if ((controller == 2 && qstrcmp(receiver, "DevicesController") == 0)
                || (controller == 3 && qstrcmp(receiver, "ServersController") == 0))
                bus.record(controller, action, args);
        });
        // The hub's routing, with the windows replaced by the recorder.
        QObject::connect(devices.get(), &DevicesController::controllersCommunication,
                         [this](int c, int a, QObject* args) { route(c, a, args); });
        QObject::connect(servers.get(), &ServersController::controllersCommunication,
                         [this](int c, int a, QObject* args) { route(c, a, args); });
    }

    void stopControllers()
    {
        Globals::instance()->deviceSearchTimer->stop();
        devices.reset();
        servers.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void route(int controller, int action, QObject* args)
    {
        if (controller == 1)
            bus.record(controller, action, args);
        else if (controller == 2)
            devices->handleControllersCommunication(controller, action, args);
        else if (controller == 3)
            servers->handleControllersCommunication(controller, action, args);
    }

    // A request from a window to the devices controller.
    void ask(int action, QObject* args = nullptr)
    {
        devices->handleControllersCommunication(2, action, args);
    }

    int count(int controller, int action) const { return bus.to(controller, action).size(); }

    // Starts the search and waits until a watch is filed.
    bool findWatch(int timeoutMs = 30000)
    {
        devices->startSearching();
        return waitUntil([this]() { return devices->connectedDeviceCount() == 1; }, timeoutMs);
    }

    // Sends devices 52 and waits for its result (views 53 or 54); returns the result's message.
    BusCopy sync(int timeoutMs = 60000)
    {
        const int before = bus.messages.size();
        // The main window stops the search while it waits for a result.
        Globals::instance()->deviceSearchTimer->stop();
        ask(ActionsEnum::ActionSyncData);
        BusCopy result;
        waitUntil(
            [&]() {
                for (int i = before; i < bus.messages.size(); ++i) {
                    const BusCopy& m = bus.messages.at(i);
                    if (m.controller == 1 && (m.action == ActionsEnum::ActionSyncDataSucceeded
                                              || m.action == ActionsEnum::ActionSyncDataFailed
                                              || m.action == ActionsEnum::ActionUpgradeBeforeSync)) {
                        result = m;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return result;
    }

    // What the program logged, the messages between the controllers and the
    // service's requests: a failure seen once on a loaded machine can be read.
    void dumpForFailure() const
    {
        for (const QString& line : m_log.lines())
            qInfo("log: %s", qPrintable(line));
        QStringList messages; // controller:action
        for (const BusCopy& m : bus.messages)
            messages.append(QStringLiteral("%1:%2").arg(m.controller).arg(m.action));
        qInfo("bus: %s", qPrintable(messages.join(QLatin1Char(' '))));
        for (const QJsonObject& request : service.requests())
            qInfo("service: %s %s %d", qPrintable(request.value("method").toString()),
                  qPrintable(request.value("path").toString()), request.value("status").toInt());
    }

    QJsonObject applicationDump() { return emulator.dumpJson().value("roles").toObject().value("application").toObject(); }

    // Requests to the service whose path contains the text, with their bodies parsed.
    QList<QPair<QJsonObject, QJsonDocument>> serviceRequests(const QString& pathPart) const
    {
        QList<QPair<QJsonObject, QJsonDocument>> out;
        for (const QJsonObject& request : service.requests()) {
            if (request.value("path").toString().contains(pathPart))
                out.append({request, QJsonDocument::fromJson(service.bodyOf(request))});
        }
        return out;
    }
};
