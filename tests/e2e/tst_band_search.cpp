// A band found by the program's search: the devices controller finds the
// emulator's pseudo-terminal through QUORVA_EXTRA_PORTS, the watch probe gets no
// answer (the band does not listen at 115200 baud), and the real band drivers
// take turns on the port until one identifies the band, which is filed, or the
// port's one probe round ends and it is parked.
#include "DriverSession.h"

#include "HexImage.h"
#include "TimingProfile.h"

#include <QJsonArray>
#include <QtTest>

namespace {

using A = ActionsEnum;

// The band's log as "event@speed"; the watch probe's requests, however many,
// are one entry: the band hears them at a speed it does not listen at.
QStringList bandEvents(const QJsonObject& band)
{
    QStringList out;
    for (const QJsonValue& v : band.value("log").toArray()) {
        const QJsonObject e = v.toObject();
        const QString entry = QStringLiteral("%1@%2").arg(e.value("event").toString()).arg(e.value("speed").toInt());
        if (entry == QLatin1String("wrong-speed@115200") && !out.isEmpty() && out.last() == entry)
            continue;
        out << entry;
    }
    return out;
}

} // namespace

class PageSink : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl&) {}
};

class TestBandSearch : public QObject
{
    Q_OBJECT

    PageSink pages;
    TimingProfile saved;

private Q_SLOTS:
    void initTestCase()
    {
        saved = TimingProfile::current();
        // The drivers as the program registers them, the band drivers among them.
        DriverSession::setUpGlobals();
        TimingProfile& t = TimingProfile::current();
        t.ardaProbeDelay = 50;
        t.otherDeviceDelay = 50;
        t.bandStartDelay = 100;
        t.velaPeerAck = 800;
        t.velaXPeerAck = 800;
    }

    void cleanupTestCase() { TimingProfile::current() = saved; }

    void init() { Globals::instance()->loggedIn = false; }

    void search_data()
    {
        QTest::addColumn<QStringList>("band");
        QTest::addColumn<QStringList>("reports");   // reporting driver class and action, in order
        QTest::addColumn<QString>("filed");         // the log line of the filing, "" when parked
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<QStringList>("bandHeard"); // the band's log: what it took, at which speed

        const QStringList vela{"--band-model", "Vela"};
        const QStringList velaX{"--band-model", "VelaX"};
        const QStringList bootloader{"--band-mode", "bootloader"};
        const QString watchProbe = QStringLiteral("wrong-speed@115200");

        QTest::newRow("Vela application")
            << vela << QStringList{"TessorArda 48", "VelaX 44", "Vela 46"} << "Get one Vela in %1." << 2
            << QStringList{watchProbe, "probe@9600", "probe@9600"};
        QTest::newRow("VelaX application")
            << velaX << QStringList{"TessorArda 48", "VelaX 46"} << "Get one VelaX in %1." << 5
            << QStringList{watchProbe, "probe@9600"};
        QTest::newRow("Vela bootloader")
            << (vela + bootloader) << QStringList{"TessorArda 48", "VelaX 44", "Vela 47"} << "Get one Vela in boorloader"
            << 2
            << QStringList{watchProbe, "wrong-speed@9600", "raw-probe@38400", "wrong-speed@9600", "raw-probe@38400"};
        QTest::newRow("VelaX bootloader")
            << (velaX + bootloader) << QStringList{"TessorArda 48", "VelaX 47"} << "Get one VelaX in boorloader" << 5
            << QStringList{watchProbe, "wrong-speed@9600", "raw-probe@38400"};
        QTest::newRow("a stray second answer changes nothing")
            << (vela + QStringList{"--fault", "band-repeat-reply=100"})
            << QStringList{"TessorArda 48", "VelaX 44", "Vela 46"} << "Get one Vela in %1." << 2
            << QStringList{watchProbe, "probe@9600", "probe@9600"};
        QTest::newRow("a silent port: one round, then parked")
            << (vela + QStringList{"--fault", "silence=band-probe"})
            << QStringList{"TessorArda 48", "VelaX 48", "Vela 48"} << "" << 0
            << QStringList{watchProbe, "probe@9600", "wrong-speed@38400", "probe@9600", "wrong-speed@38400"};
    }

    void search()
    {
        QFETCH(QStringList, band);
        QFETCH(QStringList, reports);
        QFETCH(QString, filed);
        QFETCH(int, deviceType);
        QFETCH(QStringList, bandHeard);

        DriverSession session(&pages);
        QVERIFY(session.startWatch(QStringList{"--mode", "band"} + band));
        session.startControllers();
        // Which driver made each report, read while it still lives.
        QStringList made;
        session.bus.onMessage = [&made](const BusCopy& m) {
            if (m.controller == 2 && m.action >= A::ActionOtherModelFound && m.action <= A::ActionDeviceNoAnswer
                && m.device)
                made << QStringLiteral("%1 %2").arg(QLatin1String(m.device->metaObject()->className())).arg(m.action);
        };
        LogSince log;
        log.mark();
        const QString port = session.emulator.portPath();
        session.devices->startSearching();
        if (filed.isEmpty()) {
            QVERIFY(QTest::qWaitFor(
                [&]() { return log.messages("Info").contains(QStringLiteral("No known device answers on ") + port + "."); },
                60000));
        } else {
            QVERIFY(QTest::qWaitFor([&]() { return session.devices->connectedDeviceCount() == 1; }, 60000));
        }
        // Search ticks and a stray answer find nothing more to do.
        QTest::qWait(600);

        QCOMPARE(made, reports);
        QCOMPARE(log.messages("Info").filter(QStringLiteral("Get one ")),
                 filed.isEmpty() ? QStringList() : QStringList{QString(filed).replace("%1", port)});
        QCOMPARE(session.devices->connectedDeviceCount(), filed.isEmpty() ? 0 : 1);
        if (deviceType)
            QCOMPARE(Globals::instance()->currentDeviceType, deviceType);
        QVERIFY(Globals::instance()->deviceCheckDone);

        const QJsonObject state = session.emulator.dumpJson().value("roles").toObject().value("band").toObject();
        QStringList heard = bandEvents(state);
        heard.removeAll(QStringLiteral("silent@9600"));
        QCOMPARE(heard.join(' '), bandHeard.join(' '));
    }

    // The update of a filed band as the windows and the download ask for it:
    // devices 49 asks the views, the download's success (devices 39) writes the image.
    void updateThroughTheControllers()
    {
        TimingProfile::current().bandBootloaderReady = 500;
        DriverSession session(&pages);
        QVERIFY(session.startWatch({"--mode", "band", "--band-model", "VelaX"}));
        session.startControllers();
        session.devices->startSearching();
        QVERIFY(QTest::qWaitFor([&]() { return session.devices->connectedDeviceCount() == 1; }, 60000));
        Globals::instance()->deviceSearchTimer->stop();

        Globals::instance()->autoFirmwareCheck = false;
        session.ask(A::ActionUpgradeFirmware);
        QCOMPARE(session.count(1, A::ActionAskVelaXUpdate), 1);

        const QByteArray binary = HexImage::testBytes(1500, 9);
        QVERIFY(HexImage::write(Globals::instance()->velaXFirmwarePath, binary));
        session.ask(A::ActionDownloadVelaXFirmwareSucceeded);
        QVERIFY(QTest::qWaitFor([&]() { return session.count(1, A::ActionFirmwareUpdateDone) > 0; }, 60000));
        QTest::qWait(300);
        QCOMPARE(session.count(1, A::ActionFirmwareUpdateDone), 1);
        const QJsonObject band = session.emulator.dumpJson().value("roles").toObject().value("band").toObject();
        QCOMPARE(QByteArray::fromBase64(band.value("image").toString().toLatin1()), HexImage::padded(binary));
        QFile::remove(Globals::instance()->velaXFirmwarePath);
        Globals::instance()->autoFirmwareCheck = true;
    }
};

QTEST_MAIN(TestBandSearch)
#include "tst_band_search.moc"
