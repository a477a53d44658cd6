// Faults on every step of a firmware update, through the whole program against
// the watch emulator: each ends in one retry offer, and the retry, accepted,
// completes the update (also after the watch was unplugged and plugged back
// in); five failures end it; nothing of an abandoned attempt acts on the next one.

#include "DevicesController.h"
#include "EventArgs.h"
#include "TimingProfile.h"
#include "UpdateRun.h"

#include <QtTest>

using A = ActionsEnum;

class TestFirmwareRetries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { FirmwareSession::setUpProgram(); }
    void cleanupTestCase() { FirmwareSession::stopSharedService(); }

    // Every fault on every step of the road ends in one retry offer; the retry,
    // accepted, completes the update, and nothing of the failed attempt acts later.
    void retryCompletes_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("offer");
        QTest::addColumn<QString>("logLine");
        // The bootloader's info questions: one per agent transfer (each
        // repeat of the chip's transfer sends the agent again); where the
        // failed attempt left the watch in its bootloader, one more for the
        // retry's check of the watch, and, where the bootloader's first answer
        // was lost, one more for its name before the retry box.
        QTest::addColumn<int>("bootloaderInfos");
        QTest::addColumn<int>("tunnelOpens");
        const int r = A::ActionAskUpgradeRetry;
        QTest::newRow("check: activity list unanswered")
            << "brio" << QStringList{"silence=list:1"} << int(A::ActionAskUpgradeCheckRetry)
            << "RCP failed due to error code(0x20003)" << 1 << 1;
        QTest::newRow("bootloader: info unanswered")
            << "brio" << QStringList{"silence=bl-info:1"} << r << "BLP failed due to error code(0x10002)" << 4 << 1;
        QTest::newRow("bootloader: agent block refused")
            << "brio" << QStringList{"reject=bl-write:2"} << r << "BLP failed due to error code(0x10008)" << 3 << 1;
        QTest::newRow("bootloader: agent block refused, TessorArda")
            << "arda" << QStringList{"reject=bl-write:2"} << r << "BLP failed due to error code(0x10008)" << 3 << 1;
        QTest::newRow("agent: transaction unanswered")
            << "brio" << QStringList{"withhold-ack=agent-AC:1"} << r << "DAP failed due to error code(0x30003)" << 2 << 1;
        QTest::newRow("tunnel: chip frames lost in five attempts")
            << "brio" << QStringList{"withhold-ack=chip:3-7"} << r << "DAP failed due to error code(0x30007)" << 6 << 6;
        QTest::newRow("assets: block refused five times")
            << "brio" << QStringList{"reject=agent-AD:3-7"} << r << "DAP failed due to error code(0x30009)" << 2 << 2;
        QTest::newRow("assets: sector erase refused")
            << "arda" << QStringList{"reject=agent-A9:2"} << r << "DAP failed due to error code(0x3000a)" << 2 << 2;
        QTest::newRow("application: block lost")
            << "brio" << QStringList{"withhold-ack=agent-A2:2"} << r << "DAP failed due to error code(0x30005)" << 2 << 2;
        QTest::newRow("application: start refused")
            << "arda" << QStringList{"reject=agent-A7:1"} << r << "DAP failed due to error code(0x3000b)" << 2 << 2;
    }
    void retryCompletes()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, faults);
        QFETCH(int, offer);
        QFETCH(QString, logLine);
        QFETCH(int, bootloaderInfos);
        QFETCH(int, tunnelOpens);
        UpdateRun run;
        QVERIFY(run.start(model, "1.03.01", "1.03.02", faults, smallSet()));
        const int from = run.update();
        const int end = run.waitForEnd(from, 120000);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
        QCOMPARE(run.session.count(offer), 1);
        QCOMPARE(run.session.count(A::ActionAskUpgradeRetry) + run.session.count(A::ActionAskUpgradeCheckRetry), 1);
        QVERIFY2(run.newLogLines().join('\n').contains(logLine), qPrintable(run.newLogLines().join('\n')));
        verifyWatchHolds(run, false);
        // The retry's progress starts again and ends complete.
        verifyProgress(run, from, run.images.total(false));
        // Long enough for any timer of the failed attempt to have fired: nothing more happens.
        const int settled = run.session.views.size();
        FirmwareSession::idle(TimingProfile::current().bootloaderReady + TimingProfile::current().agentReady);
        QCOMPARE(run.session.views.size(), settled);
        const QJsonObject state = run.session.dump();
        QCOMPARE(requestCount(state, "bl-info"), bootloaderInfos);
        const QJsonObject chip =
            state.value("roles").toObject().value("agent").toObject().value("chip").toObject();
        QCOMPARE(chip.value("tunnelOpens").toInt(), tunnelOpens);
    }

    // The watch unplugged during the update: the retry box asks the user to
    // check the connection. Plugged back in on the same path, in its
    // application or in its bootloader, OK completes the update; with nothing
    // on the path the retry fails as any other attempt does.
    void retryAfterUnplug_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("offer");
        QTest::addColumn<QString>("backIn"); // the watch's role when plugged back in; empty: it stays away
        const int r = A::ActionAskUpgradeRetry;
        QTest::newRow("assets, back in its application") << "unplug-at=agent-AD:3" << r << "application";
        QTest::newRow("assets, back in its bootloader") << "unplug-at=agent-AD:3" << r << "bootloader";
        QTest::newRow("check, back in its application")
            << "unplug-at=list:1" << int(A::ActionAskUpgradeCheckRetry) << "application";
        QTest::newRow("assets, not back") << "unplug-at=agent-AD:3" << r << "";
    }
    void retryAfterUnplug()
    {
        QFETCH(QString, fault);
        QFETCH(int, offer);
        QFETCH(QString, backIn);
        UpdateRun run;
        run.session.acceptRetries = false;
        QVERIFY(run.start("brio", "1.03.01", "1.03.02", {fault}, smallSet()));
        const int from = run.update();
        const QList<int> outcomes{A::ActionFirmwareUpdateDone, A::ActionAskUpgradeRetry,
                                  A::ActionAskUpgradeCheckRetry, A::ActionUpgradeRetriesExhausted,
                                  A::ActionUpgradeFailed, A::ActionDownloadFailed, A::ActionSyncBeforeUpgrade};
        const int asked = run.session.waitForView(outcomes, from, 120000);
        QVERIFY(asked >= 0);
        QCOMPARE(run.session.views.at(asked).action, offer);
        if (!backIn.isEmpty())
            QVERIFY(run.plugBackIn({"--mode", backIn}));

        const int retried = run.session.views.size();
        run.session.ask(offer == A::ActionAskUpgradeRetry ? A::ActionRetryUpgrade : A::ActionRetryUpgradeCheck);
        const int end = run.session.waitForView(outcomes, retried, 120000);
        QVERIFY(end >= 0);
        const QString log = run.newLogLines().join('\n');
        const QString port = run.session.emulator.portPath();
        if (backIn.isEmpty()) {
            QCOMPARE(run.session.views.at(end).action, A::ActionAskUpgradeRetry);
            QVERIFY2(log.contains("The serial port(" + port + ") cannot open."), qPrintable(log));
            // Tried once for the one retry.
            QCOMPARE(log.count("The serial port(" + port + ") cannot open."), 1);
            return;
        }
        QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
        QVERIFY2(log.contains("The serial port(" + port + ") is open again."), qPrintable(log));
        verifyWatchHolds(run, false);
        verifyProgress(run, retried, run.images.total(false));
    }

    // The watch goes during its update and another is on its path when the
    // update goes on: the retry box's OK after an unplug at the assets, or the
    // offer's Yes given while the box waited (the check then fails on the
    // lost port, and its retry goes on). Nothing of the update goes out before
    // the watch there is shown to be the one being updated: another watch, of
    // another model or of the same, gets nothing of the package, the update
    // ends as failed, and the search meets that watch like any other. The
    // same watch back takes the whole update.
    void reopenedPortIsIdentified_data()
    {
        QTest::addColumn<QString>("waiting");     // "retry" box or "offer" box
        QTest::addColumn<bool>("same");           // the same watch comes back, or another is there
        QTest::addColumn<QStringList>("backIn");  // that watch's options (the same watch: added to its own)
        QTest::addColumn<QString>("answered");    // what the error line names
        // Each bootloader gives its model's name, as the watches do.
        const QStringList civa{"--identity", "civa,1.03.01,QAciva", "--reboot-ms", "50", "--bootloader-model", "civa"};
        const QStringList inBootloader{"--mode", "bootloader"};
        QTest::newRow("retry box, a watch of another model in its application")
            << "retry" << false << civa << "a watch in its application answers, model code \"civa\", serial \"QAciva\"";
        QTest::newRow("retry box, a watch of another model in its bootloader")
            << "retry" << false << (civa + inBootloader)
            << "a bootloader answers with the name \"civa\", this watch's bootloader gave \"brio\"";
        QTest::newRow("retry box, another watch of the same model")
            << "retry" << false << QStringList{"--identity", "brio,1.03.01,QAother", "--reboot-ms", "50"}
            << "a watch in its application answers, model code \"brio\", serial \"QAother\"";
        QTest::newRow("retry box, the same watch back in its bootloader")
            << "retry" << true << (inBootloader + QStringList{"--bootloader-model", "brio"}) << "";
        QTest::newRow("question box, a watch of another model in its application")
            << "offer" << false << civa << "a watch in its application answers, model code \"civa\", serial \"QAciva\"";
        // The update met no bootloader yet: only the watch's identity can show it.
        QTest::newRow("question box, a watch of another model in its bootloader")
            << "offer" << false << (civa + inBootloader)
            << "a bootloader answers (\"civa\"), and this update has met no bootloader of its watch";
        QTest::newRow("question box, the same watch back") << "offer" << true << QStringList() << "";
    }
    void reopenedPortIsIdentified()
    {
        QFETCH(QString, waiting);
        QFETCH(bool, same);
        QFETCH(QStringList, backIn);
        QFETCH(QString, answered);
        UpdateRun run;
        const bool atRetry = waiting == "retry";
        run.session.acceptRetries = !atRetry;
        run.session.answerOffers = atRetry;
        QStringList knobs{"--bootloader-model", "brio"};
        if (atRetry)
            knobs << "unplug-at=agent-AD:3";
        QVERIFY(run.start("brio", "1.03.01", "1.03.02", knobs, smallSet()));
        const QString port = run.session.emulator.portPath();
        const int from = run.update();
        const int asked = run.session.waitForView(
            {atRetry ? A::ActionAskUpgradeRetry : A::ActionNewFirmwareAvailable, A::ActionUpgradeFailed}, from, 120000);
        QVERIFY(asked >= 0);
        QCOMPARE(run.session.views.at(asked).action,
                 atRetry ? A::ActionAskUpgradeRetry : A::ActionNewFirmwareAvailable);
        if (!atRetry) {
            run.session.emulator.command("unplug");
            QVERIFY(FirmwareSession::waitUntil([&] { return run.session.watch()->isPortLost(); }, 10000));
        }
        // The watch on the path when the box is answered.
        QVERIFY(same ? run.plugBackIn(backIn) : run.session.emulator.restartOnSamePath(backIn));
        const int answeredAt = run.session.views.size();
        if (atRetry)
            run.session.ask(A::ActionRetryUpgrade);
        else
            run.session.acceptOffer();
        const int end = run.waitForEnd(answeredAt, 120000);
        QVERIFY(end >= 0);
        const QString log = run.newLogLines().join('\n');
        QVERIFY2(log.contains("The serial port(" + port + ") is open again."), qPrintable(log));
        if (same) {
            QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
            QVERIFY2(log.contains("The watch on the serial port(" + port + ") is the one being updated"), qPrintable(log));
            verifyWatchHolds(run, false);
            return;
        }
        verifyEndedForAnother(run, end, answered);
        // Asked who it is, and nothing more: no agent, no image, no flash.
        verifyGotNothing(run.session.dump(), {"identity", "bl-info"});
        verifyMetAfresh(run, backIn);
    }

    // Five failures in one update: four offers, then the end with the limit.
    void fiveFailuresEndTheUpdate()
    {
        UpdateRun run;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09", {"agent-no-ready"}, smallSet()));
        const int from = run.update();
        const int end = run.waitForEnd(from, 120000);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionUpgradeRetriesExhausted);
        QCOMPARE(run.session.views.at(end).value, 5);
        QCOMPARE(run.session.count(A::ActionAskUpgradeRetry), 4);
        QCOMPARE(run.session.count(A::ActionFirmwareUpdateDone), 0);
        QCOMPARE(run.newLogLines().filter("DAP failed due to error code(0x30002)").size(), 5);
        const int settled = run.session.views.size();
        FirmwareSession::idle(TimingProfile::current().agentReady + 500);
        QCOMPARE(run.session.views.size(), settled);
        QCOMPARE(requestCount(run.session.dump(), "bl-info"), 5);
    }
};

QTEST_MAIN(TestFirmwareRetries)
#include "tst_firmware_retries.moc"
