// A band found on a pseudo-terminal by the band drivers, against the watch
// emulator playing a Vela or a VelaX in its application or its bootloader. The
// emulator takes bytes only at the speed its mode listens at, so a probe sent
// at the wrong speed goes unanswered, and it logs the speed of everything.

#include "ActionsEnum.h"
#include "BandSession.h"
#include "BusRecorder.h"
#include "Globals.h"
#include "TestSupport.h"
#include "TimingProfile.h"

#include <QtTest>

// Each test function drives one band driver through a BandSession against the emulator; the timing
// profile is shared global state, so every test leaves it shortened or restored.
class TestBandDetection : public QObject
{
    Q_OBJECT

    TimingProfile saved;

    // Shortens the start delay and both answer waits so that rows with unanswered probes finish
    // quickly; init reapplies it before every test, which undoes the real values realStartDelay
    // restores.
    void shortWaits()
    {
        TimingProfile::current().bandStartDelay = 200;
        TimingProfile::current().velaPeerAck = 700;
        TimingProfile::current().velaXPeerAck = 900;
    }

private Q_SLOTS:
    // The secret store is set before the first Globals::instance() call, which the QVERIFY below
    // makes, and is static so it outlives this function; saved is taken before init shortens
    // anything, so it holds the program's real timings.
    void initTestCase()
    {
        static TestSupport::MemorySecretStore store;
        Globals::setSecretStoreForConstruction(&store);
        QVERIFY(Globals::instance()->logger);
        saved = TimingProfile::current();
    }

    void init() { shortWaits(); }
    // Puts the real timings back for whatever runs after this test case in the process.
    void cleanupTestCase() { TimingProfile::current() = saved; }

    // Columns: the driver's device type, the emulator's arguments, the expected report action and
    // model code, the band's probe log as "event@speed", and how many answers the band sent.
    void detect_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("band");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("answers");

        const int vela = BaseDevice::DeviceVela;
        const int velaX = BaseDevice::DeviceVelaX;
        const int app = ActionsEnum::ActionDeviceFoundInApplication;
        const int boot = ActionsEnum::ActionDeviceFoundInBootloader;
        const int other = ActionsEnum::ActionOtherModelFound;
        const int none = ActionsEnum::ActionDeviceNoAnswer;
        const QStringList velaApp{"--band-model", "Vela"};
        const QStringList velaXApp{"--band-model", "VelaX"};
        const QStringList velaBoot{"--band-model", "Vela", "--band-mode", "bootloader"};
        const QStringList velaXBoot{"--band-model", "VelaX", "--band-mode", "bootloader"};
        // An application is found by one framed probe at 9600 baud.
        const QStringList framed{"probe@9600"};
        // A bootloader ignores the 9600 probe, which logs as wrong-speed, and answers the raw
        // probe sent afterwards at 38400.
        const QStringList rawAfterSilence{"wrong-speed@9600", "raw-probe@38400"};

        QTest::newRow("Vela application") << vela << velaApp << app << "Vela" << framed << 1;
        QTest::newRow("VelaX application") << velaX << velaXApp << app << "VelaX" << framed << 1;
        QTest::newRow("Vela bootloader") << vela << velaBoot << boot << "Vela" << rawAfterSilence << 1;
        QTest::newRow("VelaX bootloader") << velaX << velaXBoot << boot << "VelaX" << rawAfterSilence << 1;
        // A band that answers with another model's identity is reported as another model with an
        // empty code, so the driver does not file it.
        QTest::newRow("a Vela answers the VelaX probe") << velaX << velaApp << other << "" << framed << 1;
        QTest::newRow("a Vela bootloader answers the VelaX raw probe")
            << velaX << velaBoot << other << "" << rawAfterSilence << 1;
        QTest::newRow("a VelaX bootloader naming another model")
            << velaX << (velaXBoot + QStringList{"--band-bootloader-name", "Quux"}) << other << "Quux"
            << rawAfterSilence << 1;
        // The Vela driver takes the identity for no answer and asks the
        // bootloader at 38400, which the application does not hear.
        QTest::newRow("a VelaX answers the Vela probe")
            << vela << velaXApp << none << "Vela" << QStringList{"probe@9600", "wrong-speed@38400"} << 1;
        // A silenced band hears both probes and answers neither, so the answers counter stays at 0
        // and the report is no answer.
        QTest::newRow("a silent band") << vela << (velaApp + QStringList{"--fault", "silence=band-probe"}) << none
                                       << "Vela" << QStringList{"probe@9600", "wrong-speed@38400"} << 0;
        QTest::newRow("a silent band, VelaX") << velaX << (velaXApp + QStringList{"--fault", "silence=band-probe"})
                                              << none << "VelaX" << QStringList{"probe@9600", "wrong-speed@38400"} << 0;
        // The band repeats its reply 100 ms later; the counter shows 2 answers, but the checks
        // below still expect one report.
        QTest::newRow("a stray second reply changes nothing")
            << vela << (velaApp + QStringList{"--fault", "band-repeat-reply=100"}) << app << "Vela" << framed << 2;
        QTest::newRow("a stray second reply of a bootloader changes nothing")
            << velaX << (velaXBoot + QStringList{"--fault", "band-repeat-reply=100"}) << boot << "VelaX"
            << rawAfterSilence << 2;
    }

    void detect()
    {
        QFETCH(int, type);
        QFETCH(QStringList, band);
        QFETCH(int, action);
        QFETCH(QString, code);
        QFETCH(QStringList, log);
        QFETCH(int, answers);

        BandSession s;
        QVERIFY(s.start(type, band));
        QVERIFY(s.waitForReport());
        // Long enough for a repeated answer, and for a second report if one came.
        QTest::qWait(400);
        // Exactly one report and one bus message in total, even after the 400 ms wait, so a
        // repeated reply or a second probe round has sent nothing more.
        const QList<DriverBusMessage> reports = s.bus->reports();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(s.bus->messages.size(), 1);
        QCOMPARE(reports[0].action, action);
        QCOMPARE(reports[0].modelCode, code);
        QCOMPARE(reports[0].portName, s.emulator.portPath());

        const QJsonObject state = s.bandState();
        // Only the probe events are compared, in order and with their speeds.
        QCOMPARE(BandSession::events(state, {"probe", "raw-probe", "wrong-speed"}), log);
        QCOMPARE(state.value("counters").toObject().value("answers").toInt(), answers);

        // Not before the start delay, plus one answer wait per probe that went unanswered.
        const TimingProfile& t = TimingProfile::current();
        // For example, in "Vela bootloader" the log has 2 entries and 1 answer, so 1 probe went
        // unanswered and the report must come at 200 + 1 × 700 = 900 ms or later; in "a silent
        // band, VelaX" it is 200 + 2 × 900 = 2000 ms.
        const int ack = type == BaseDevice::DeviceVela ? t.velaPeerAck : t.velaXPeerAck;
        const int unanswered = log.size() - (answers > 0 ? 1 : 0);
        QVERIFY2(reports[0].atMs >= t.bandStartDelay + unanswered * ack,
                 qPrintable(QStringLiteral("%1 ms").arg(reports[0].atMs)));
    }

    void velaXLearnsItsBand()
    {
        BandSession s;
        // The emulator's identity is model, firmware version and serial, and the driver keeps the
        // last two on the band.
        QVERIFY(s.start(BaseDevice::DeviceVelaX, {"--band-model", "VelaX", "--band-identity", "VelaX,3.1,QX77"}));
        QVERIFY(s.waitForReport());
        QCOMPARE(s.bus->reports()[0].action, int(ActionsEnum::ActionDeviceFoundInApplication));
        QCOMPARE(s.band->firmwareVersion, QStringLiteral("3.1"));
        QCOMPARE(s.band->serialNumber, QStringLiteral("QX77"));
    }

    // The real waits once: the framed probe 2000 ms after the port opened.
    void realStartDelay()
    {
        // The real start delay applies only to this test; the next init shortens the waits again.
        TimingProfile::current() = saved;
        BandSession s;
        QVERIFY(s.start(BaseDevice::DeviceVela, {"--band-model", "Vela"}));
        QVERIFY(s.waitForReport(10000));
        QCOMPARE(s.bus->reports()[0].action, int(ActionsEnum::ActionDeviceFoundInApplication));
        // The 2000 ms start delay from the comment above, with nothing shortened.
        QVERIFY(s.bus->reports()[0].atMs >= 2000);
        QCOMPARE(BandSession::events(s.bandState(), {"probe", "raw-probe", "wrong-speed"}),
                 QStringList{"probe@9600"});
    }
};

QTEST_MAIN(TestBandDetection)
#include "tst_band_detection.moc"
