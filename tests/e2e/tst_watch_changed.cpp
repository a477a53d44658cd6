// A watch changed at the end of its cable while the program's port stays open
// (the USB-to-serial bridge sits in the cable), through the whole program
// against watch emulators behind a cable. Whenever an update goes on after a
// box (the offer of a new firmware, the retry box, the model choice), nothing
// of it reaches the watch there before that watch is shown to be the one the
// update is for. Another watch gets asked who it is and nothing more; the
// update ends as failed and the search meets that watch like any other. With
// no change the update completes, byte for byte.

#include "ActionsEnum.h"
#include "Cable.h"
#include "DevicesController.h"
#include "DriverSession.h"
#include "EventArgs.h"
#include "TimingProfile.h"
#include "UpdateRun.h"

#include <QtTest>

#include <memory>

using A = ActionsEnum;

namespace {

// Each bootloader gives its model's name, as the watches do.
const QStringList kCiva{"--identity", "civa,1.03.01,QAciva", "--reboot-ms", "50", "--bootloader-model", "civa"};
const QStringList kInBootloader{"--mode", "bootloader"};
const QStringList kAgent{"--mode", "agent"};
// A bootloader whose info answer gives an empty name.
const QStringList kNamesNobody{"--bootloader-model", ""};
const QString kAgentAlone{"a download agent answers, and this watch's bootloader gave no name to compare"};

} // namespace

class TestWatchChanged : public QObject
{
    Q_OBJECT

    // A TessorBrio behind a cable, its bootloader named "brio".
    static bool startBrio(UpdateRun& run, const QStringList& knobs = QStringList(),
                          const QString& version = QStringLiteral("1.03.01"))
    {
        run.session.cable = std::make_unique<Cable>();
        return run.session.cable->isValid()
            && run.start("brio", version, "1.03.02", QStringList{"--bootloader-model", "brio"} + knobs, smallSet());
    }

    // Puts the watch of these options on the cable's end (none: the same watch stays).
    static bool change(UpdateRun& run, WatchEmulator& other, const QStringList& options)
    {
        if (options.isEmpty())
            return true;
        return other.start(options) && run.session.cable->plug(other.portPath());
    }

    // The end of an update whose watch was changed: failed, the line naming
    // what answered, nothing given to the watch there, and that watch met
    // afresh by the search.
    static void verifyChangedWatchLeftAlone(UpdateRun& run, int end, WatchEmulator& other,
                                            const QStringList& options, const QString& answered,
                                            const QStringList& asked = checkQuestions())
    {
        verifyEndedForAnother(run, end, answered);
        verifyGotNothing(other.dumpJson(), asked);
        // A watch still running its agent answers none of the search's
        // questions: it is met once it restarts, which nothing here asks of it.
        if (!options.contains("agent"))
            verifyMetAfresh(run, options);
    }

private Q_SLOTS:
    void initTestCase() { FirmwareSession::setUpProgram(); }
    void cleanupTestCase() { FirmwareSession::stopSharedService(); }

    // The offer of a new firmware waits; Yes is given with another watch on
    // the cable's end. A watch that gives no serial is told by its model code
    // alone, so it still gets its update.
    void changedWhileTheOfferWaits_data()
    {
        QTest::addColumn<QString>("serial");       // the updated watch's
        QTest::addColumn<QStringList>("other");    // the watch put on; empty: none
        QTest::addColumn<QString>("answered");     // empty: the update completes
        QTest::newRow("a Civa in its application")
            << "QAbrio" << kCiva << "a watch in its application answers, model code \"civa\", serial \"QAciva\"";
        QTest::newRow("a Civa in its bootloader")
            << "QAbrio" << (kCiva + kInBootloader)
            << "a bootloader answers (\"civa\"), and this update has met no bootloader of its watch";
        QTest::newRow("another Brio")
            << "QAbrio" << QStringList{"--identity", "brio,1.03.01,QAother", "--reboot-ms", "50"}
            << "a watch in its application answers, model code \"brio\", serial \"QAother\"";
        QTest::newRow("no change") << "QAbrio" << QStringList() << "";
        QTest::newRow("no change, a watch that gives no serial") << "" << QStringList() << "";
    }
    void changedWhileTheOfferWaits()
    {
        QFETCH(QString, serial);
        QFETCH(QStringList, other);
        QFETCH(QString, answered);
        UpdateRun run;
        run.session.answerOffers = false;
        QVERIFY(startBrio(run, {"--identity", "brio,1.03.01," + serial}));
        QCOMPARE(run.session.watch()->serialNumber, serial);
        const int from = run.update();
        QVERIFY(run.session.waitForView({A::ActionNewFirmwareAvailable}, from, 60000) >= 0);
        WatchEmulator changed;
        QVERIFY(change(run, changed, other));

        const int answeredAt = run.session.views.size();
        run.session.acceptOffer();
        const int end = run.waitForEnd(answeredAt, 120000);
        QVERIFY(end >= 0);
        if (answered.isEmpty()) {
            QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
            // Asked once who it is, as the offer was answered.
            QCOMPARE(run.newLogLines().filter("is the one being updated; the update goes on.").size(), 1);
            verifyWatchHolds(run, false);
            return;
        }
        verifyChangedWatchLeftAlone(run, end, changed, other, answered);
        // The watch taken off got nothing of the update either.
        verifyNoFirmwareWritten(run.session.dump());
    }

    // The agent's first block is refused (this watch's bootloader gave its
    // name "brio"); another watch is put on while the retry box waits, then OK.
    // A watch that claims this watch's identity yet whose bootloader gives
    // another name is stopped at the agent transfer's info answer.
    void changedAtTheRetryBox_data()
    {
        QTest::addColumn<QStringList>("own"); // the updated watch's fault, and its bootloader's name if not "brio"
        QTest::addColumn<QStringList>("other");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QStringList>("sent"); // what the watch put on may get
        QTest::addColumn<QStringList>("metAs"); // the other watch as the search meets it after (empty: as put on)
        const QStringList agentBlock{"reject=bl-write:1"};
        QTest::newRow("a Civa in its application")
            << agentBlock << kCiva << "a watch in its application answers, model code \"civa\", serial \"QAciva\""
            << checkQuestions() << QStringList();
        QTest::newRow("a Civa in its bootloader")
            << agentBlock << (kCiva + kInBootloader)
            << "a bootloader answers with the name \"civa\", this watch's bootloader gave \"brio\"" << checkQuestions()
            << QStringList();
        // It passes the check: the command into its bootloader goes, the agent does not.
        QTest::newRow("this watch's identity, another model's bootloader")
            << agentBlock
            << QStringList{"--identity", "brio,1.03.01,QAbrio", "--reboot-ms", "50", "--bootloader-model", "civa"}
            << "a bootloader answers with the name \"civa\", this watch's bootloader gave \"brio\""
            << (checkQuestions() + QStringList{"bootloader"}) << QStringList();
        QTest::newRow("no change") << agentBlock << QStringList() << "" << QStringList() << QStringList();
        // The agent ran when the update failed (its transaction refused), so
        // the check asks an agent first; another model's agent answers alike,
        // and only its bootloader's name can tell it.
        const QStringList transaction{"reject=agent-AC:1"};
        QTest::newRow("agent ran, a Civa running its download agent")
            << transaction << (kCiva + kAgent)
            << "a bootloader answers with the name \"civa\", this watch's bootloader gave \"brio\""
            << (checkQuestions() + QStringList{"agent-AE", "agent-12"}) << (kCiva + kInBootloader);
        QTest::newRow("agent ran, a Civa running its download agent, this watch's bootloader named nobody")
            << (transaction + kNamesNobody) << (kCiva + kAgent) << kAgentAlone
            << (checkQuestions() + QStringList{"agent-AE"}) << QStringList();
        QTest::newRow("agent ran, no change") << transaction << QStringList() << "" << QStringList() << QStringList();
    }
    void changedAtTheRetryBox()
    {
        QFETCH(QStringList, own);
        QFETCH(QStringList, other);
        QFETCH(QString, answered);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, metAs);
        UpdateRun run;
        run.session.acceptRetries = false;
        QVERIFY(startBrio(run, own));
        const int from = run.update();
        const int asked = run.session.waitForView({A::ActionAskUpgradeRetry, A::ActionUpgradeFailed}, from, 120000);
        QVERIFY(asked >= 0);
        QCOMPARE(run.session.views.at(asked).action, A::ActionAskUpgradeRetry);
        WatchEmulator changed;
        QVERIFY(change(run, changed, other));

        const int retried = run.session.views.size();
        run.session.ask(A::ActionRetryUpgrade);
        const int end = run.waitForEnd(retried, 120000);
        QVERIFY(end >= 0);
        if (answered.isEmpty()) {
            QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
            verifyWatchHolds(run, false);
            verifyProgress(run, retried, run.images.total(false));
            return;
        }
        verifyChangedWatchLeftAlone(run, end, changed, metAs.isEmpty() ? other : metAs, answered, sent);
    }

    // The model choice waits for a watch met in its bootloader ("brio");
    // the watch at the cable's end is changed meanwhile, so its record stands.
    // The forced update the choice starts goes only to that very watch model.
    void changedWhileTheModelChoiceWaits_data()
    {
        QTest::addColumn<QStringList>("other");
        QTest::addColumn<QString>("answered");
        QTest::newRow("a Civa in its bootloader")
            << (kCiva + kInBootloader)
            << "a bootloader answers with the name \"civa\", this watch's bootloader gave \"brio\"";
        QTest::newRow("a Civa in its application")
            << kCiva
            << "a watch in its application answers, model code \"civa\", serial \"QAciva\", and this update has met "
               "its watch only in its bootloader";
        // Its identity cannot be compared with a watch met only in its
        // bootloader; it holds activities the update could lose.
        QTest::newRow("another Brio in its application")
            << QStringList{"--identity", "brio,1.02.00,SIMB0009", "--reboot-ms", "50", "--dataset", exampleDataSet()}
            << "a watch in its application answers, model code \"brio\", serial \"SIMB0009\", and this update has "
               "met its watch only in its bootloader";
        QTest::newRow("no change") << QStringList() << "";
    }
    void changedWhileTheModelChoiceWaits()
    {
        QFETCH(QStringList, other);
        QFETCH(QString, answered);
        UpdateRun run;
        run.model = ModelTable::byModelCode("brio");
        run.images = smallSet();
        run.newVersion = "1.03.02";
        run.session.cable = std::make_unique<Cable>();
        QVERIFY(run.session.startService());
        run.session.service->putPackage("brio", run.newVersion, run.images.package(*run.model));
        QVERIFY(run.session.startWatch({"--identity", "brio,1.03.01,QAbrio", "--mode", "bootloader", "--bootloader-model",
                                        "brio", "--reboot-ms", "50", "--version-after-update", run.newVersion}));
        run.session.startControllers();
        DevicesController& devices = *run.session.devices;
        devices.startSearching();
        QVERIFY(FirmwareSession::waitUntil([&] { return devices.bootloaderDeviceCount() == 1; }, 30000));
        QCOMPARE(devices.firstBootloaderDevice()->bootloaderName, QStringLiteral("brio"));
        Globals::instance()->deviceSearchTimer->stop();

        WatchEmulator changed;
        QVERIFY(change(run, changed, other));
        QVERIFY(devices.chooseBootloaderDeviceModel(run.session.portPath(), BaseDevice::DeviceTessorBrio));
        run.markLog();
        const int from = run.session.views.size();
        run.session.ask(A::ActionForceUpgradeFirmware);
        const int end = run.waitForEnd(from, 120000);
        QVERIFY(end >= 0);
        if (answered.isEmpty()) {
            QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
            verifyWatchHolds(run, false);
            return;
        }
        verifyChangedWatchLeftAlone(run, end, changed, other, answered);
        if (!other.contains("--dataset"))
            return;
        // Met afresh, the watch is offered its update the usual way: its
        // activities are found before anything goes to it.
        const QJsonObject before = changed.dumpJson();
        const int offered = run.waitForEnd(run.update(), 120000);
        QVERIFY(offered >= 0);
        QCOMPARE(run.session.views.at(offered).action, A::ActionSyncBeforeUpgrade);
        const QJsonObject after = changed.dumpJson();
        QCOMPARE(after.value("roles").toObject().value("application").toObject().value("dataset"),
                 before.value("roles").toObject().value("application").toObject().value("dataset"));
        QCOMPARE(requestCount(after, "bootloader"), 0);
        verifyNoFirmwareWritten(after);
    }

    // The watch at the cable's end stops answering in the middle of its
    // connectivity chip's transfer (it is taken off, so the frame on its way
    // goes nowhere) and another is put on before the driver starts that
    // transfer again on its own. The check asks this update's agent first;
    // an agent names no model, so where only an agent answers the watch goes
    // back to its bootloader, whose name is compared before the repeat. The
    // same watch put back takes the whole update.
    void changedBeforeTheChipRestart_data()
    {
        QTest::addColumn<QStringList>("own");   // the updated watch's options besides its bootloader's name "brio"
        QTest::addColumn<QStringList>("other"); // empty: the same watch is put back
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QStringList>("asked");  // besides the check's questions
        QTest::addColumn<QStringList>("metAs");  // the other watch as the search meets it after
        QTest::newRow("another Brio in its application")
            << QStringList() << QStringList{"--identity", "brio,1.03.01,QAother", "--reboot-ms", "50"}
            << "a watch in its application answers, model code \"brio\", serial \"QAother\""
            << QStringList{"pcp:ae"} << QStringList();
        QTest::newRow("a Civa in its bootloader")
            << QStringList() << (kCiva + kInBootloader)
            << "a bootloader answers with the name \"civa\", this watch's bootloader gave \"brio\""
            << QStringList{"pcp:ae"} << QStringList();
        // Its agent answers the question; the restart command takes it to
        // its bootloader, which names another model before any agent block.
        QTest::newRow("a Civa running its download agent")
            << QStringList() << (kCiva + kAgent)
            << "a bootloader answers with the name \"civa\", this watch's bootloader gave \"brio\""
            << QStringList{"agent-AE", "agent-12"} << (kCiva + kInBootloader);
        // This watch's bootloader gave an empty name: the agent's answer is
        // all there is, and it names no model.
        QTest::newRow("a Civa running its download agent, this watch's bootloader named nobody")
            << kNamesNobody << (kCiva + kAgent) << kAgentAlone << QStringList{"agent-AE"} << QStringList();
        QTest::newRow("the same watch") << QStringList() << QStringList() << "" << QStringList() << QStringList();
    }
    void changedBeforeTheChipRestart()
    {
        QFETCH(QStringList, own);
        QFETCH(QStringList, other);
        QFETCH(QString, answered);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, metAs);
        UpdateRun run;
        QVERIFY(startBrio(run, own));
        Cable& cable = *run.session.cable;
        // The other watch runs before the update starts: the repeat comes about
        // 2 s after the take-off, and starting an emulator on a busy machine can take longer.
        WatchEmulator changed;
        if (!other.isEmpty())
            QVERIFY(changed.start(other));
        // The chip's image goes first.
        int takenOffAt = 0;
        run.session.takeOffAtProgress(0, [&](int done) { takenOffAt = done; });
        const int from = run.update();
        QVERIFY(run.session.waitUntilTakenOff(60000));
        QVERIFY(takenOffAt < run.images.chip.size());
        QVERIFY(cable.plug(other.isEmpty() ? run.session.emulator.portPath() : changed.portPath()));
        const int end = run.waitForEnd(from, 120000);
        QVERIFY(end >= 0);
        if (answered.isEmpty()) {
            QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
            // The offer's check named the watch; the repeat's heard its agent, which names nobody.
            const QStringList log = run.newLogLines();
            QVERIFY2(log.filter("is the one being updated; the update goes on.").size() == 1, qPrintable(log.join('\n')));
            QVERIFY2(log.filter("A download agent answers on the serial port(" + run.session.portPath()
                                + "); the name of its bootloader is compared with \"brio\" next.")
                             .size() == 1,
                     qPrintable(log.join('\n')));
            QCOMPARE(run.session.count(A::ActionAskUpgradeRetry), 0);
            // Its agent answered: the repeat went through its bootloader again.
            const QJsonObject state = run.session.dump();
            QCOMPARE(requestCount(state, "agent-AE"), 1);
            QCOMPARE(requestCount(state, "agent-12"), 1);
            verifyWatchHolds(run, false);
            return;
        }
        // Ended by the check before the repeat, with no retry box in between.
        QCOMPARE(run.session.count(A::ActionAskUpgradeRetry), 0);
        verifyChangedWatchLeftAlone(run, end, changed, metAs.isEmpty() ? other : metAs, answered,
                                    checkQuestions() + asked);
    }

    // TessorArda's update to the font's version shows a notice first; another
    // watch is put on while it is open.
    void changedWhileTheMajorUpdateNoticeIsShown()
    {
        UpdateRun run;
        run.session.cable = std::make_unique<Cable>();
        QVERIFY(run.session.cable->isValid());
        QVERIFY(run.start("arda", "1.02.07", "1.03.01", {"--bootloader-model", "arda"}, smallSet()));
        WatchEmulator changed;
        bool changedThere = false;
        run.session.onView = [&](const ViewMessage& m) {
            if (m.action == A::ActionMajorUpdateNotice && !changedThere)
                changedThere = change(run, changed, kCiva);
        };
        const int end = run.waitForEnd(run.update(), 120000);
        run.session.onView = nullptr;
        QVERIFY(changedThere);
        QVERIFY(end >= 0);
        verifyChangedWatchLeftAlone(run, end, changed, kCiva,
                              "a watch in its application answers, model code \"civa\", serial \"QAciva\"");
        verifyNoFirmwareWritten(run.session.dump());
    }

    // A later update knows nothing of the bootloader an earlier one met: a
    // watch in its bootloader put on while its offer waits cannot be shown
    // to be this one.
    void aLaterUpdateMeetsItsOwnBootloader()
    {
        UpdateRun run;
        QVERIFY(startBrio(run));
        int end = run.waitForEnd(run.update(), 120000);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
        QCOMPARE(run.session.watch()->firmwareVersion, QStringLiteral("1.03.02"));

        run.session.service->putPackage("brio", "1.03.03", run.images.package(*run.model));
        run.session.answerOffers = false;
        const int from = run.update();
        QVERIFY(run.session.waitForView({A::ActionNewFirmwareAvailable}, from, 60000) >= 0);
        const QStringList other{"--identity", "brio,1.03.02,QAother", "--reboot-ms", "50", "--bootloader-model", "brio",
                                "--mode", "bootloader"};
        WatchEmulator changed;
        QVERIFY(change(run, changed, other));
        const int answeredAt = run.session.views.size();
        run.session.acceptOffer();
        end = run.waitForEnd(answeredAt, 120000);
        QVERIFY(end >= 0);
        verifyChangedWatchLeftAlone(run, end, changed, other,
                              "a bootloader answers (\"brio\"), and this update has met no bootloader of its watch");
    }
};

QTEST_MAIN(TestWatchChanged)
#include "tst_watch_changed.moc"
