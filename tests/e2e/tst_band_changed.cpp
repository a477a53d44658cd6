// A band's update goes on after a box (its question, the retry box) with
// another device on its path, through the whole program against the watch
// emulator's band: nothing of the update (bootloader command, hello, packet)
// reaches a device before the search's own probes show it to be the driver's
// band. Another band, a watch or silence ends the update as failed and the
// search meets what is there afresh; the same band back, in its application
// or its bootloader, takes the whole image.

#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "Cable.h"
#include "FirmwareImages.h"
#include "FirmwareSession.h"
#include "Globals.h"
#include "TestSupport.h"
#include "TimingProfile.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>

using A = ActionsEnum;

namespace {

const QList<int> kEnds{A::ActionFirmwareUpdateDone, A::ActionAskUpgradeRetry, A::ActionUpgradeRetriesExhausted,
                       A::ActionUpgradeFailed, A::ActionDownloadFailed};

QStringList bandOptions(const QString& model, const QStringList& more = QStringList())
{
    return QStringList{"--mode", "band", "--band-model", model} + more;
}

QStringList logSince(int mark)
{
    return TestSupport::logLines(Globals::instance()->logFilePath).mid(mark);
}

} // namespace

class TestBandChanged : public QObject
{
    Q_OBJECT

    TimingProfile saved;

    // The band of this model found by the search, its image on the service.
    struct Run
    {
        FirmwareSession session;
        QByteArray binary = FirmwareImages::bytes(3000, 11);
        int logMark = 0;

        bool start(const QString& model, bool cable, const QStringList& more = QStringList())
        {
            if (!session.startService())
                return false;
            const bool velaX = model == QLatin1String("VelaX");
            session.service->putPackage(velaX ? "quorvaVelaX" : "quorvaVela", "2.00.00",
                                        FirmwareImages::intelHex(binary), QString(),
                                        velaX ? "Quorva_VELAX_iar.hex" : "Quorva_VELA_iar.hex");
            if (cable)
                session.cable = std::make_unique<Cable>();
            if (!session.startWatch(bandOptions(model, more)))
                return false;
            session.startControllers();
            return session.findWatch(60000);
        }

        // Devices 49, as the upgrade button sends it.
        int update()
        {
            logMark = TestSupport::logLines(Globals::instance()->logFilePath).size();
            const int from = session.views.size();
            session.ask(A::ActionUpgradeFirmware);
            return from;
        }
    };

    // The device now on the path got nothing of the update.
    static void verifyGotNothing(const QJsonObject& state)
    {
        // An empty dump (it failed) would show nothing asked and nothing written.
        QVERIFY2(!state.isEmpty(), "the emulator's dump is empty");
        const QJsonObject roles = state.value("roles").toObject();
        if (roles.contains("band")) {
            const QJsonObject counters = roles.value("band").toObject().value("counters").toObject();
            QCOMPARE(counters.value("enterBootloader").toInt(), 0);
            QCOMPARE(counters.value("transferFrames").toInt(), 0);
            QCOMPARE(counters.value("completed").toInt(), 0);
            return;
        }
        // A watch: no frame of the band's update is one it takes.
        QVERIFY(state.value("counters").toObject().value("requests").toObject().isEmpty());
        QCOMPARE(roles.value("application").toObject().value("enterBootloader").toInt(), 0);
    }

    // The update ended as failed at message `end`, the Error line naming what answered.
    static void verifyEndedForAnother(Run& run, int end, const QString& answered, const QString& port)
    {
        FirmwareSession& s = run.session;
        QCOMPARE(s.views.at(end).action, A::ActionUpgradeFailed);
        QCOMPARE(s.views.value(end + 1).action, A::ActionEnableAllComponents);
        const QString log = logSince(run.logMark).join('\n');
        QVERIFY2(log.contains("[Error]")
                     && log.contains("The band on the serial port(" + port
                                     + ") cannot be shown to be the one being updated (" + answered
                                     + "); the update ends."),
                 qPrintable(log));
    }

    // The update's end: complete with the whole image, or failed for what
    // answered, which got nothing.
    static void verifyEnd(Run& run, int end, const QString& answered, const QString& port)
    {
        FirmwareSession& s = run.session;
        const QString log = logSince(run.logMark).join('\n');
        if (answered.isEmpty()) {
            QCOMPARE(s.views.at(end).action, A::ActionFirmwareUpdateDone);
            QVERIFY2(log.contains("The band on the serial port(" + port + ") is the one being updated"), qPrintable(log));
            const QJsonObject band = s.dump().value("roles").toObject().value("band").toObject();
            QCOMPARE(QByteArray::fromBase64(band.value("image").toString().toLatin1()), FirmwareImages::padded(run.binary));
            return;
        }
        verifyEndedForAnother(run, end, answered, port);
        verifyGotNothing(s.dump());
    }

    // The search takes the path up again and files what is there now.
    static void verifyMetAfresh(Run& run, int type, const QString& port)
    {
        Globals::instance()->deviceSearchTimer->start();
        QVERIFY2(FirmwareSession::waitUntil(
                     [&] {
                         const BaseDevice* filed = run.session.watch();
                         return filed && filed->deviceType == type && filed->portName == port;
                     },
                     60000),
                 qPrintable(logSince(run.logMark).join('\n')));
        Globals::instance()->deviceSearchTimer->stop();
    }

private Q_SLOTS:
    void initTestCase()
    {
        FirmwareSession::setUpProgram();
        // The update button, not the check after sign-in (which asks nothing of a VelaX).
        Globals::instance()->autoFirmwareCheck = false;
        saved = TimingProfile::current();
        TimingProfile::current().bandStartDelay = 100;
        TimingProfile::current().velaPeerAck = 1500;
        TimingProfile::current().velaXPeerAck = 1500;
        TimingProfile::current().bandBootloaderReady = 500;
        TimingProfile::current().bandTransferRestart = 200;
        TimingProfile::current().dfuPeerAck = 1000;
    }

    void cleanupTestCase()
    {
        TimingProfile::current() = saved;
        FirmwareSession::stopSharedService();
    }

    // The band goes during its transfer; a device is on its path when the
    // retry box's OK is given.
    void retryAfterTheBandWent_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("backIn"); // the emulator's options on the path at the OK
        QTest::addColumn<QString>("answered");   // empty: the update completes
        QTest::addColumn<int>("filedAfter");     // what the search files there afterwards (0: not looked at)
        const int velaX = BaseDevice::DeviceVelaX;
        QTest::newRow("Vela, a VelaX in its application")
            << "Vela" << bandOptions("VelaX") << "an answer that names no Vela (11 16 0e 56 65 6c 61 58 2c 31 2e 32 2c 41 31 32; read by the VelaX family's rules: a band in its application answers as \"VelaX\", serial \"A123\")" << velaX;
        QTest::newRow("Vela, a VelaX in its bootloader")
            << "Vela" << bandOptions("VelaX", {"--band-mode", "bootloader"}) << "an answer that names no Vela (90 81 01 02 05 56 65 6c 61 58; read by the VelaX family's rules: a band's bootloader answers as \"VelaX\")" << 0;
        // An info reply is a VelaX bootloader's, whatever name it gives.
        QTest::newRow("Vela, a VelaX in its bootloader naming Vela")
            << "Vela" << bandOptions("VelaX", {"--band-mode", "bootloader", "--band-bootloader-name", "Vela"})
            << "an answer that names no Vela (90 81 01 02 04 56 65 6c 61; read by the VelaX family's rules: a band's bootloader answers as \"Vela\")" << 0;
        // The band's probes end in a start byte a watch takes for a frame's: the
        // search may miss its next request, so what it files is not looked at.
        QTest::newRow("Vela, a watch")
            << "Vela" << QStringList{"--identity", "brio,1.03.01,QAbrio"} << "nothing answers" << 0;
        QTest::newRow("Vela, the same band back in its application") << "Vela" << bandOptions("Vela") << "" << 0;
        QTest::newRow("Vela, the same band back in its bootloader")
            << "Vela" << bandOptions("Vela", {"--band-mode", "bootloader"}) << "" << 0;
        QTest::newRow("VelaX, another VelaX")
            << "VelaX" << bandOptions("VelaX", {"--band-identity", "VelaX,1.2,B777"})
            << "a band in its application answers as \"VelaX\", serial \"B777\"" << velaX;
        QTest::newRow("VelaX, the same band back") << "VelaX" << bandOptions("VelaX") << "" << 0;
    }
    void retryAfterTheBandWent()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, backIn);
        QFETCH(QString, answered);
        QFETCH(int, filedAfter);
        Run run;
        QVERIFY(run.start(model, false));
        FirmwareSession& s = run.session;
        const QString port = s.portPath();
        s.acceptRetries = false;
        bool unplugged = false;
        s.onView = [&](const ViewMessage& m) {
            if (m.action == A::ActionUpgradeProgress && m.done > 0 && !unplugged) {
                unplugged = true;
                s.emulator.command(QStringLiteral("unplug"));
            }
        };
        const int from = run.update();
        const int asked = s.waitForView(kEnds, from, 90000);
        s.onView = nullptr;
        QVERIFY(asked >= 0);
        QCOMPARE(s.views.at(asked).action, A::ActionAskUpgradeRetry);
        QTest::qWait(100);
        QVERIFY(s.emulator.restartOnSamePath(backIn));

        const int retried = s.views.size();
        s.ask(A::ActionRetryUpgrade);
        const int end = s.waitForView(kEnds, retried, 90000);
        QVERIFY(end >= 0);
        QVERIFY2(logSince(run.logMark).join('\n').contains("The serial port(" + port + ") is open again."),
                 qPrintable(logSince(run.logMark).join('\n')));
        verifyEnd(run, end, answered, port);
        if (filedAfter)
            verifyMetAfresh(run, filedAfter, port);
    }

    // The band's question waits; the device at the cable's end is changed
    // (the port stays open), or the band goes and another comes back on its
    // path; then Yes, and OK to the retry that a lost port brings.
    void changedWhileTheQuestionWaits_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("other"); // empty: no change
        QTest::addColumn<bool>("cable");        // changed at the cable's end, else on the path
        QTest::addColumn<QString>("answered");
        QTest::newRow("Vela, a VelaX at the cable's end")
            << "Vela" << bandOptions("VelaX") << true << "an answer that names no Vela (11 16 0e 56 65 6c 61 58 2c 31 2e 32 2c 41 31 32; read by the VelaX family's rules: a band in its application answers as \"VelaX\", serial \"A123\")";
        QTest::newRow("Vela, a watch at the cable's end")
            << "Vela" << QStringList{"--identity", "brio,1.03.01,QAbrio"} << true << "nothing answers";
        QTest::newRow("VelaX, a Vela at the cable's end")
            << "VelaX" << bandOptions("Vela") << true << "a band in its application answers as \"Vela\"";
        QTest::newRow("VelaX, a Vela bootloader at the cable's end")
            << "VelaX" << bandOptions("Vela", {"--band-mode", "bootloader"}) << true
            << "a band's bootloader answers as \"Vela\"";
        QTest::newRow("Vela, no change behind a cable") << "Vela" << QStringList() << true << "";
        QTest::newRow("Vela, a VelaX on its path")
            << "Vela" << bandOptions("VelaX") << false << "an answer that names no Vela (11 16 0e 56 65 6c 61 58 2c 31 2e 32 2c 41 31 32; read by the VelaX family's rules: a band in its application answers as \"VelaX\", serial \"A123\")";
    }
    void changedWhileTheQuestionWaits()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, other);
        QFETCH(bool, cable);
        QFETCH(QString, answered);
        Run run;
        QVERIFY(run.start(model, cable));
        FirmwareSession& s = run.session;
        const QString port = s.portPath();
        s.answerOffers = false;
        const int from = run.update();
        QVERIFY(s.waitForView({model == "Vela" ? A::ActionAskVelaUpdate : A::ActionAskVelaXUpdate}, from, 30000) >= 0);
        WatchEmulator changed;
        if (!other.isEmpty() && cable) {
            QVERIFY(changed.start(other));
            QVERIFY(s.cable->plug(changed.portPath()));
        } else if (!other.isEmpty()) {
            s.emulator.command(QStringLiteral("unplug"));
            QVERIFY(FirmwareSession::waitUntil([&] { return s.watch()->isPortLost(); }, 10000));
            QVERIFY(s.emulator.restartOnSamePath(other));
        }
        const int answeredAt = s.views.size();
        s.acceptOffer();
        const int end = s.waitForView({A::ActionFirmwareUpdateDone, A::ActionUpgradeFailed, A::ActionDownloadFailed},
                                      answeredAt, 120000);
        QVERIFY(end >= 0);
        if (cable && !other.isEmpty()) {
            // What the other device got is in its own emulator.
            verifyEndedForAnother(run, end, answered, port);
            verifyGotNothing(changed.dumpJson());
            return;
        }
        verifyEnd(run, end, answered, port);
    }

    // The band at the cable's end stops answering in the middle of its
    // transfer (it is taken off, so the frame on its way goes nowhere) and
    // another device is put on before the driver starts the transfer again
    // on its own. The restart goes only to the driver's own band, its
    // bootloader named by the raw probe as the search names it (a Vela's by
    // its acknowledgement, never by an info reply); the same band put back
    // takes the whole image on the restart.
    void changedBeforeTheSilentRestart_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("other"); // empty: the same band is put back
        QTest::addColumn<QString>("answered");
        QTest::newRow("Vela, a VelaX's bootloader")
            << "Vela" << bandOptions("VelaX", {"--band-mode", "bootloader"}) << "an answer that names no Vela (90 81 01 02 05 56 65 6c 61 58; read by the VelaX family's rules: a band's bootloader answers as \"VelaX\")";
        QTest::newRow("Vela, a VelaX's bootloader naming Vela")
            << "Vela" << bandOptions("VelaX", {"--band-mode", "bootloader", "--band-bootloader-name", "Vela"})
            << "an answer that names no Vela (90 81 01 02 04 56 65 6c 61; read by the VelaX family's rules: a band's bootloader answers as \"Vela\")";
        QTest::newRow("Vela, a VelaX in its application") << "Vela" << bandOptions("VelaX") << "an answer that names no Vela (11 16 0e 56 65 6c 61 58 2c 31 2e 32 2c 41 31 32; read by the VelaX family's rules: a band in its application answers as \"VelaX\", serial \"A123\")";
        QTest::newRow("VelaX, a Vela's bootloader")
            << "VelaX" << bandOptions("Vela", {"--band-mode", "bootloader"}) << "a band's bootloader answers as \"Vela\"";
        QTest::newRow("Vela, the same band") << "Vela" << QStringList() << "";
        QTest::newRow("VelaX, the same band") << "VelaX" << QStringList() << "";
    }
    void changedBeforeTheSilentRestart()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, other);
        QFETCH(QString, answered);
        Run run;
        QVERIFY(run.start(model, true));
        FirmwareSession& s = run.session;
        const QString port = s.portPath();
        // The other device runs before the update starts: the restart comes about
        // 1.2 s after the take-off, and starting an emulator on a busy machine can take longer.
        WatchEmulator changed;
        if (!other.isEmpty())
            QVERIFY(changed.start(other));
        s.takeOffAtProgress(1000);
        const int from = run.update();
        QVERIFY(s.waitUntilTakenOff(60000));
        QVERIFY(s.cable->plug(other.isEmpty() ? s.emulator.portPath() : changed.portPath()));
        // Put on well before the transfer gives up (its acknowledgement wait) and the restart's wait.
        const int end = s.waitForView({A::ActionFirmwareUpdateDone, A::ActionUpgradeFailed, A::ActionAskUpgradeRetry},
                                      from, 60000);
        QVERIFY(end >= 0);
        if (!other.isEmpty()) {
            verifyEndedForAnother(run, end, answered, port);
            const QJsonObject state = changed.dumpJson();
            verifyGotNothing(state);
            // Asked by the raw probe, as the search asks a band's bootloader.
            QCOMPARE(state.value("roles").toObject().value("band").toObject().value("counters").toObject()
                         .value("rawProbes").toInt(),
                     other.contains("bootloader") ? 1 : 0);
            return;
        }
        verifyEnd(run, end, answered, port);
        // The check at the start and the one before the restart, which the raw probe answered.
        QCOMPARE(logSince(run.logMark).filter("is the one being updated; the update goes on.").size(), 2);
        const QJsonObject band = s.dump().value("roles").toObject().value("band").toObject();
        QCOMPARE(band.value("counters").toObject().value("rawProbes").toInt(), 1);
        QCOMPARE(band.value("counters").toObject().value("enterBootloader").toInt(), 1);
    }
};

QTEST_MAIN(TestBandChanged)
#include "tst_band_changed.moc"
