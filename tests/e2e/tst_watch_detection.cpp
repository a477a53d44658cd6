// Detection end to end: the devices controller's search finds the emulator's
// pseudo-terminal through QUORVA_EXTRA_PORTS, probes it with the real TessorArda
// and files the driver of the model that answered.
#include "DriverSession.h"

#include "SysModsController.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

using A = ActionsEnum;

// The band drivers are another part of the program: here a stand-in that
// shows which band probe the search made, and answers nothing.
struct BandProbes
{
    QList<QPair<int, QString>> made;
};

BandProbes& bandProbes()
{
    static BandProbes probes;
    return probes;
}

class SilentBand : public BaseDevice
{
public:
    explicit SilentBand(int type) { deviceType = type; }
    void createSysModController(const QSerialPortInfo&, bool) override
    {
        bandProbes().made.append({deviceType, portName});
        QTimer::singleShot(0, this, [this]() { reportDeviceState(DeviceStateNoAnswer, QString()); });
    }
};

// A name of the test's own for a port, in its own folder (the lock file is
// named after the file name alone, so the name is unique across processes): a
// watch can leave it and another come back under it. Empty when it cannot be made.
QString portUnderOwnName(const QTemporaryDir& links, const QString& target)
{
    const QString name = links.filePath(QStringLiteral("tty-%1").arg(QFileInfo(links.path()).fileName()));
    return links.isValid() && QFile::link(target, name) ? name : QString();
}

// Signed in, the search starts over the one port, with the log marked.
void searchSignedIn(DriverSession& session, const QString& port, LogSince& log)
{
    qputenv("QUORVA_EXTRA_PORTS", port.toLocal8Bit());
    session.startControllers();
    Globals::instance()->loggedIn = true;
    log.mark();
    session.devices->startSearching();
}

// A pseudo-terminal whose slave stays locked: its path is there, and every
// open of it fails with EIO, as with an adapter half gone.
struct LockedPty
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ~LockedPty()
    {
        if (master >= 0)
            ::close(master);
    }
    QString path() const { return master >= 0 ? QString::fromLocal8Bit(::ptsname(master)) : QString(); }
};

} // namespace

class PageSink : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl&) {}
};

class TestWatchDetection : public QObject
{
    Q_OBJECT

private:
    PageSink pages;

    static QStringList filedLines(const LogSince& log)
    {
        return log.messages("Info").filter(QStringLiteral("Get one "));
    }

private Q_SLOTS:
    void initTestCase()
    {
        DriverSession::setUpGlobals();
        for (int type : {int(BaseDevice::DeviceVela), int(BaseDevice::DeviceVelaX)})
            DeviceRegistry::registerCreator(type, [type]() -> BaseDevice* { return new SilentBand(type); });
    }

    void init()
    {
        Globals::instance()->loggedIn = false;
        bandProbes().made.clear();
    }

    void brioIsFiledAfterTheArdaProbe()
    {
        DriverSession session(&pages);
        QVERIFY(session.startWatch({"--identity", "brio,1.02.05,BR0001"}));
        session.startControllers();
        LogSince log;
        log.mark();
        QVERIFY(session.findWatch());
        const QString port = session.emulator.portPath();
        QCOMPARE(filedLines(log), QStringList{QStringLiteral("Get one TessorBrio in %1.").arg(port)});
        QCOMPARE(Globals::instance()->currentDeviceType, int(BaseDevice::DeviceTessorBrio));
        QCOMPARE(session.count(2, A::ActionOtherModelFound), 1);
        const QList<BusCopy> found = session.bus.to(2, A::ActionDeviceFoundInApplication);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().portName, port);
        QVERIFY(Globals::instance()->deviceCheckDone);

        const QJsonObject dump = session.emulator.dumpJson();
        // The probe asked once, the Brio driver again; only the Brio set the clock.
        QCOMPARE(dump.value("counters").toObject().value("requests").toObject().value("identity").toInt(), 2);
        QCOMPARE(dump.value("roles").toObject().value("application").toObject().value("syncedTimes").toArray().size(), 1);
        QVERIFY(log.messages("Info").contains(QStringLiteral("BR0001 connects to PC with version 1.02.05")));
    }

    void ardaIsFiledAfterOneIdentityRequest()
    {
        DriverSession session(&pages);
        QVERIFY(session.startWatch({"--identity", "arda,1.01.05,AR0001"}));
        session.startControllers();
        LogSince log;
        log.mark();
        QVERIFY(session.findWatch());
        QCOMPARE(filedLines(log), QStringList{QStringLiteral("Get one TessorArda in %1.").arg(session.emulator.portPath())});
        QCOMPARE(Globals::instance()->currentDeviceType, int(BaseDevice::DeviceTessorArda));
        QCOMPARE(session.count(2, A::ActionOtherModelFound), 0);
        const QJsonObject dump = session.emulator.dumpJson();
        QCOMPARE(dump.value("counters").toObject().value("requests").toObject().value("identity").toInt(), 1);
        QCOMPARE(dump.value("roles").toObject().value("application").toObject().value("syncedTimes").toArray().size(), 1);
    }

    void portDescribedOtherwiseIsNeverWritten()
    {
        DriverSession session(&pages);
        QVERIFY(session.startWatch({"--identity", "arda,1.01.05,AR0002"}));
        WatchEmulator other;
        QVERIFY(other.start({"--identity", "arda,1.01.05,AR0003"}));
        session.startControllers();
        const QString watched = session.emulator.portPath();
        const QString otherPort = other.portPath();
        session.devices->setPortLister([&]() {
            return QList<Platform::SerialPortEntry>{
                {otherPort, otherPort, QStringLiteral("USB Serial Device"), QSerialPortInfo()},
                {watched, watched, QStringLiteral("CP2102 USB to UART Bridge Controller"), QSerialPortInfo()}};
        });
        // Once the watch of the same scan is filed, the other port had its chance.
        QVERIFY(session.findWatch());
        QCOMPARE(session.devices->knownPortCount(), 1);
        QCOMPARE(other.dumpJson().value("counters").toObject().value("bytesReceived").toInt(), 0);
    }

    void silentPortGoesOnToTheBandProbes()
    {
        DriverSession session(&pages);
        QVERIFY(session.startWatch({"--identity", "arda,1.01.05,AR0004", "--fault", "silence=*"}));
        session.startControllers();
        session.devices->startSearching();
        const QString port = session.emulator.portPath();
        QVERIFY(waitUntil([]() { return bandProbes().made.size() == 2 && Globals::instance()->deviceCheckDone; },
                          30000));
        QCOMPARE(bandProbes().made, (QList<QPair<int, QString>>{{BaseDevice::DeviceVelaX, port}, {BaseDevice::DeviceVela, port}}));
        QCOMPARE(session.bus.to(2, A::ActionDeviceNoAnswer).first().portName, port);
        QCOMPARE(session.devices->connectedDeviceCount(), 0);
    }

    // Signed in with no watch filed, a watch names its model and then answers
    // that model's driver only as a bootloader (it is restarting). Nothing is
    // reported for it, yet the search goes on: a watch on another port is found,
    // both unplugs are noticed, and a watch plugged in where the first one was is
    // probed and found.
    void bootloaderOnlyReprobeLetsTheSearchGoOn()
    {
        DriverSession session(&pages);
        QVERIFY(session.startWatch({"--identity", "brio,1.02.05,BR0007", "--fault", "bootloader-after-identity"}));
        // The first watch's port under a name of the test's own, so a watch can come back under it.
        QTemporaryDir links(QDir::tempPath() + QStringLiteral("/detection-links-XXXXXX"));
        const QString first = portUnderOwnName(links, session.emulator.portPath());
        QVERIFY(!first.isEmpty());
        LogSince log;
        searchSignedIn(session, first, log);

        // The bootloader answered the TessorBrio driver's question.
        QVERIFY(waitUntil(
            [&]() {
                for (const TracedPayload& p : readTrace(session.tracePath)) {
                    if (!p.fromProgram && p.payload.startsWith(QByteArray::fromHex("908101")))
                        return true;
                }
                return false;
            },
            30000));
        WatchEmulator second;
        QVERIFY(second.start({"--identity", "arda,1.01.05,AR0008"}));
        qputenv("QUORVA_EXTRA_PORTS", (first + QLatin1Char(';') + second.portPath()).toLocal8Bit());
        QVERIFY(waitUntil([&]() { return session.devices->connectedDeviceCount() == 1; }, 30000));
        QCOMPARE(filedLines(log), QStringList{QStringLiteral("Get one TessorArda in %1.").arg(second.portPath())});
        QCOMPARE(session.count(1, A::ActionDeviceConnected), 1);
        QCOMPARE(log.messages("Info").filter(QStringLiteral(" answers on ")),
                 QStringList{QStringLiteral("Only a bootloader answers on %1.").arg(first)});
        QCOMPARE(session.count(2, A::ActionOtherModelFound), 1);
        QCOMPARE(session.count(2, A::ActionBootloaderDeviceFound), 0);
        QCOMPARE(session.devices->bootloaderDeviceCount(), 0);
        const QJsonObject dump = session.emulator.dumpJson();
        QCOMPARE(requestCount(dump, "identity"), 1);
        QCOMPARE(requestCount(dump, "bl-info"), 1);

        // The first watch goes, then the second.
        session.emulator.command(QStringLiteral("unplug"));
        QVERIFY(QFile::remove(first));
        const int searches = session.devices->searchCount();
        QVERIFY(waitUntil([&]() { return session.devices->searchCount() >= searches + 2; }, 20000));
        second.command(QStringLiteral("unplug"));
        QVERIFY(waitUntil([&]() { return session.count(1, A::ActionNoDeviceConnected) == 1; }, 20000));
        QCOMPARE(session.devices->connectedDeviceCount(), 0);

        // A watch where the first one was is probed afresh.
        QVERIFY(session.emulator.start({"--identity", "brio,1.02.05,BR0009"}));
        QVERIFY(QFile::link(session.emulator.portPath(), first));
        QVERIFY(waitUntil([&]() { return session.devices->connectedDeviceCount() == 1; }, 30000));
        QCOMPARE(filedLines(log).last(), QStringLiteral("Get one TessorBrio in %1.").arg(first));
        QCOMPARE(session.count(1, A::ActionDeviceConnected), 2);
    }

    // Signed in with no watch filed, a watch in its bootloader is plugged in
    // (as a failed update leaves it): its record waits for the next login's
    // model choice, yet the search goes on: a watch on another port is found,
    // and both unplugs are noticed.
    void bootloaderWatchWhileSignedInLetsTheSearchGoOn()
    {
        DriverSession session(&pages);
        QVERIFY(session.startWatch({"--mode", "bootloader"}));
        QTemporaryDir links(QDir::tempPath() + QStringLiteral("/detection-links-XXXXXX"));
        const QString first = portUnderOwnName(links, session.emulator.portPath());
        QVERIFY(!first.isEmpty());
        LogSince log;
        searchSignedIn(session, first, log);
        QVERIFY(waitUntil([&]() { return session.devices->bootloaderDeviceCount() == 1; }, 30000));
        QCOMPARE(session.devices->firstBootloaderDevice()->portName, first);
        QCOMPARE(log.messages("Info").filter(QStringLiteral(" answers on ")),
                 QStringList{QStringLiteral("Only a bootloader answers on %1.").arg(first)});

        WatchEmulator second;
        QVERIFY(second.start({"--identity", "arda,1.01.05,AR0010"}));
        qputenv("QUORVA_EXTRA_PORTS", (first + QLatin1Char(';') + second.portPath()).toLocal8Bit());
        QVERIFY(waitUntil([&]() { return session.devices->connectedDeviceCount() == 1; }, 30000));
        QCOMPARE(filedLines(log), QStringList{QStringLiteral("Get one TessorArda in %1.").arg(second.portPath())});
        QCOMPARE(session.count(1, A::ActionDeviceConnected), 1);
        QCOMPARE(session.devices->bootloaderDeviceCount(), 1);
        // The watch in its bootloader was asked once: its port is not probed again while it is listed.
        QCOMPARE(requestCount(session.emulator.dumpJson(), "bl-info"), 1);

        // The watch in its bootloader goes, then the other.
        session.emulator.command(QStringLiteral("unplug"));
        QVERIFY(QFile::remove(first));
        QVERIFY(waitUntil([&]() { return session.devices->bootloaderDeviceCount() == 0; }, 20000));
        QCOMPARE(session.devices->connectedDeviceCount(), 1);
        second.command(QStringLiteral("unplug"));
        QVERIFY(waitUntil([&]() { return session.count(1, A::ActionNoDeviceConnected) == 1; }, 20000));
        QCOMPARE(session.devices->connectedDeviceCount(), 0);
    }

    // Signed in, the watch on a port goes and another watch is on the same
    // path a moment later, sooner than the next listing (a watch leaving its
    // bootloader, a cable pulled and pushed back, the kernel giving the same
    // name again): the port's own report of the loss counts as a listing that
    // misses it, so the watch there now is probed and filed.
    void watchBackOnItsPathWithinOneTick_data()
    {
        // stage: where the first watch's detection stands when it goes.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("stage");
        QTest::newRow("a watch in its bootloader, then one in its application")
            << QStringList{"--mode", "bootloader"} << "parked";
        QTest::newRow("a filed watch, then another") << QStringList{"--identity", "brio,1.02.05,BR0021"} << "filed";
        // Its probe waits for an answer when it goes: the round ends there, the
        // port is not parked as silent after the band probes.
        QTest::newRow("a watch going while it is identified")
            << QStringList{"--identity", "brio,1.02.05,BR0023", "--fault", "silence=*"} << "identifying";
    }
    void watchBackOnItsPathWithinOneTick()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, stage);
        const bool filedBefore = stage == "filed";
        DriverSession session(&pages);
        QVERIFY(session.startWatch(before));
        // The port under a name of the test's own, so another watch can take it over.
        QTemporaryDir links(QDir::tempPath() + QStringLiteral("/detection-links-XXXXXX"));
        const QString port = portUnderOwnName(links, session.emulator.portPath());
        QVERIFY(!port.isEmpty());
        LogSince log;
        searchSignedIn(session, port, log);
        if (filedBefore) {
            QVERIFY(waitUntil([&]() { return session.devices->connectedDeviceCount() == 1; }, 30000));
            QCOMPARE(session.count(1, A::ActionDeviceConnected), 1);
        } else if (stage == "parked") {
            QVERIFY(waitUntil([&]() { return session.devices->bootloaderDeviceCount() == 1; }, 30000));
            QCOMPARE(log.messages("Info").filter(QStringLiteral(" answers on ")),
                     QStringList{QStringLiteral("Only a bootloader answers on %1.").arg(port)});
        } else {
            // The probe's question is out.
            QVERIFY(waitUntil(
                [&]() {
                    const QList<TracedPayload> trace = readTrace(session.tracePath);
                    return std::any_of(trace.begin(), trace.end(), [](const TracedPayload& p) { return p.fromProgram; });
                },
                30000));
        }

        // The swap: the first watch goes and the path names the other at once
        // (a link renamed over the old one, so no listing can miss the path).
        WatchEmulator other;
        QVERIFY(other.start({"--identity", "arda,1.01.05,AR0022"}));
        const QString next = port + QStringLiteral(".next");
        QVERIFY(QFile::link(other.portPath(), next));
        session.emulator.command(QStringLiteral("unplug"));
        QVERIFY(::rename(QFile::encodeName(next).constData(), QFile::encodeName(port).constData()) == 0);
        QVERIFY(waitUntil([&]() { return log.messages("Error").contains("The serial port(" + port + ") is gone."); },
                          10000));

        QVERIFY2(waitUntil([&]() { return filedLines(log).contains("Get one TessorArda in " + port + "."); }, 30000),
                 qPrintable(log.messages("Info").join('\n')));
        QCOMPARE(session.devices->connectedDeviceCount(), 1);
        QCOMPARE(session.devices->bootloaderDeviceCount(), 0);
        QCOMPARE(session.devices->currentDevice(false)->serialNumber, QStringLiteral("AR0022"));
        QCOMPARE(requestCount(other.dumpJson(), "identity"), 1);
        // The windows were told that the first watch went, then that a watch came.
        QCOMPARE(session.count(1, A::ActionNoDeviceConnected), filedBefore ? 1 : 0);
        QCOMPARE(session.count(1, A::ActionDeviceConnected), filedBefore ? 2 : 1);
        QVERIFY(log.messages("Info").filter(QStringLiteral("No known device answers on")).isEmpty());
        QVERIFY(bandProbes().made.isEmpty());
    }

    // A port whose open fails (EIO) lost no device: its probe round ends with
    // one "cannot open" line and the port is parked until it leaves the
    // list, not probed again at every tick.
    void portThatCannotOpenIsParked()
    {
        DriverSession session(&pages);
        LockedPty locked;
        QVERIFY(!locked.path().isEmpty());
        QTemporaryDir links(QDir::tempPath() + QStringLiteral("/detection-links-XXXXXX"));
        const QString port = portUnderOwnName(links, locked.path());
        QVERIFY(!port.isEmpty());
        LogSince log;
        searchSignedIn(session, port, log);
        const QString parked = QStringLiteral("No known device answers on %1.").arg(port);
        QVERIFY2(waitUntil([&]() { return log.messages("Info").contains(parked); }, 30000),
                 qPrintable(log.messages("Info").join('\n')));
        // Three more ticks: the port is left alone.
        const int searches = session.devices->searchCount();
        QVERIFY(waitUntil([&]() { return session.devices->searchCount() >= searches + 3; }, 20000));
        QCOMPARE(log.messages("Info").filter(QStringLiteral("cannot open")),
                 QStringList{QStringLiteral("The serial port(%1) cannot open.").arg(port)});
        QCOMPARE(log.messages("Info").filter(parked).size(), 1);
        QVERIFY(log.messages("Error").filter(QStringLiteral("is gone")).isEmpty());
        QCOMPARE(bandProbes().made.size(), 2);
        QCOMPARE(session.devices->connectedDeviceCount(), 0);
    }

    void unpluggedWatchIsForgottenAndTheSearchGoesOn()
    {
        DriverSession session(&pages);
        QVERIFY(session.startWatch({"--identity", "brio,1.02.05,BR0005"}));
        session.startControllers();
        Globals::instance()->loggedIn = true;
        QVERIFY(session.findWatch());
        QCOMPARE(session.count(1, A::ActionDeviceConnected), 1);

        session.emulator.command(QStringLiteral("unplug"));
        QVERIFY(waitUntil([&]() { return session.count(1, A::ActionNoDeviceConnected) == 1; }, 20000));
        QCOMPARE(session.count(2, A::ActionRefreshDevices), 1);
        QCOMPARE(session.devices->connectedDeviceCount(), 0);
        QCOMPARE(Globals::instance()->currentDeviceType, 0);
        QVERIFY(Globals::instance()->deviceSearchTimer->isActive());

        // The search goes on: a watch plugged in again is found.
        QVERIFY(session.startWatch({"--identity", "brio,1.02.05,BR0006"}));
        QVERIFY(waitUntil([&]() { return session.devices->connectedDeviceCount() == 1; }, 30000));
        QCOMPARE(session.count(1, A::ActionDeviceConnected), 2);
    }
};

QTEST_MAIN(TestWatchDetection)
#include "tst_watch_detection.moc"
