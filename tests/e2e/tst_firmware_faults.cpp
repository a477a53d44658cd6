// Each fault a step of a firmware update can meet, through the whole program
// against the watch emulator: its error code, one retry offer, and nothing of
// the failed attempt going on while the user looks at it; and a late ready
// byte that must not bring a second agent request.

#include "TimingProfile.h"
#include "UpdateRun.h"

#include <QtTest>

using A = ActionsEnum;

class TestFirmwareFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { FirmwareSession::setUpProgram(); }
    void cleanupTestCase() { FirmwareSession::stopSharedService(); }

    // Every fault a step can meet becomes its error code and a retry offer
    // (declined here), and the failed attempt leaves nothing running.
    void faultEndsInAnOffer_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("bootloader block lost") << QStringList{"withhold-ack=bl-write:3"}
                                               << "BLP failed due to error code(0x10003)";
        QTest::newRow("bootloader answer garbled") << QStringList{"bad-xor=bl-write:2"}
                                                   << "BLP failed due to error code(0x10003)";
        QTest::newRow("transaction refused") << QStringList{"reject=agent-AC"} << "DAP failed due to error code(0x30008)";
        QTest::newRow("assets block lost") << QStringList{"withhold-ack=agent-AD:4"}
                                           << "DAP failed due to error code(0x30004)";
        QTest::newRow("assets answer garbled") << QStringList{"bad-xor=agent-AD:2"}
                                               << "DAP failed due to error code(0x30004)";
        QTest::newRow("application header refused") << QStringList{"reject=agent-A6"}
                                                    << "DAP failed due to error code(0x3000b)";
        QTest::newRow("agent never ready") << QStringList{"agent-no-ready"} << "DAP failed due to error code(0x30002)";
        QTest::newRow("chip goes silent") << QStringList{"chip-silent=4"} << "DAP failed due to error code(0x30007)";
    }
    void faultEndsInAnOffer()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, logLine);
        UpdateRun run;
        run.session.acceptRetries = false;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09", faults, smallSet()));
        const int from = run.update();
        const int offer = run.session.waitForView({A::ActionAskUpgradeRetry, A::ActionFirmwareUpdateDone}, from, 120000);
        QVERIFY(offer >= 0);
        QCOMPARE(run.session.views.at(offer).action, A::ActionAskUpgradeRetry);
        const QStringList lines = run.newLogLines();
        QCOMPARE(lines.filter("failed due to error code").size(), 1);
        QVERIFY2(lines.filter("failed due to error code").first().endsWith(logLine), qPrintable(lines.join('\n')));
        // Nothing of the attempt goes on while the user looks at the offer.
        const QJsonObject before = run.session.dump();
        FirmwareSession::idle(TimingProfile::current().bootloaderReady + TimingProfile::current().agentReady
                              + TimingProfile::current().connectivityRestart + 300);
        QCOMPARE(run.session.views.size(), offer + 1);
        const QJsonObject after = run.session.dump();
        QCOMPARE(after.value("counters").toObject().value("framesReceived"),
                 before.value("counters").toObject().value("framesReceived"));
    }

    // A bootloader ready byte that comes after the wait ran out finds the agent
    // already on its way: it is requested once, and the update goes through.
    void lateReadyByteRequestsTheAgentOnce()
    {
        UpdateRun run;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09",
                          {QStringLiteral("late-ready=%1").arg(TimingProfile::current().bootloaderReady + 150)},
                          smallSet()));
        const int end = run.waitForEnd(run.update());
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
        QCOMPARE(run.session.count(A::ActionAskUpgradeRetry), 0);
        QCOMPARE(requestCount(run.session.dump(), "bl-info"), 1);
    }
};

QTEST_MAIN(TestFirmwareFaults)
#include "tst_firmware_faults.moc"
