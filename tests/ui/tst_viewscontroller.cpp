/*
 * Drives ViewsController::handleControllersCommunication with one action at a time and checks its
 * effects: the message box it shows, read and answered through a BoxAnswerer; the messages it
 * sends on, recorded by a BusLog that watches the controller; the autoFirmwareCheck flag; and the
 * main window's progress line and controls. Each data row builds its message object through a
 * MakeArgs factory, and the test owns that object for the row. init clears the bus, the answerer
 * and the Globals flags before every test and row; cleanup stops the device search timer and hides
 * the progress line and the window. Further tests cover progress texts, routing, ignored messages,
 * enable states, and the program ending while a box is open.
 */
#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MainWindow.h"
#include "QuorvaLogger.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "ViewsController.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

using MakeArgs = std::function<QObject*()>;
// Registers the factory type so it can serve as a QtTest data column; each row then builds its own
// fresh object when it runs.
Q_DECLARE_METATYPE(MakeArgs)

namespace {

using A = ActionsEnum;

// For actions that take no message object: the handler receives null.
MakeArgs noArgs()
{
    return [] { return static_cast<QObject*>(nullptr); };
}

// The factories capture their values by copy and allocate a new object on each call; the caller
// owns the result and deletes it. Here added 0 picks the "total N records" text, otherwise the
// "add N" text, and failedAt is the time put in front of a failure text.
MakeArgs syncResult(int added, int total, const QString& failedAt)
{
    return [=] {
        auto* r = new EventArgsSyncDataResult();
        r->added = added;
        r->total = total;
        r->failedAt = failedAt;
        return static_cast<QObject*>(r);
    };
}

// number is the version shown in the question, as "1.02.00" in newFw; force set to true makes the
// rows tagged 93 skip the question and forward at once.
MakeArgs checkResponse(const QString& number, bool force)
{
    return [=] {
        auto* r = new EventArgsCheckUpgradeResponse();
        r->number = number;
        r->forceUpgrade = force;
        return static_cast<QObject*>(r);
    };
}

// maxRetries becomes the count in the shutdown text: 5 gives "failed 5 times".
MakeArgs retries(int maxRetries)
{
    return [=] {
        auto* r = new EventArgsUpgradeRetry();
        r->maxRetries = maxRetries;
        return static_cast<QObject*>(r);
    };
}

// The rows tagged 117 show their notice only when value is true.
MakeArgs deviceBool(bool value)
{
    return [=] {
        auto* r = new QDeviceBool();
        r->value = value;
        return static_cast<QObject*>(r);
    };
}

// count fills the question's %1: 7 gives "holds 7 activities".
MakeArgs activityCount(int count)
{
    return [=] {
        auto* r = new EventArgsActivitySummary();
        r->count = count;
        return static_cast<QObject*>(r);
    };
}

// itemTotal becomes the bar's maximum and itemDone its value; total and index fill the record
// counter, so (3, 2, 200, 50) reads "In progress 2/3... 25%".
MakeArgs syncProgress(int total, int index, int itemTotal, int itemDone)
{
    return [=] {
        auto* r = new EventArgsSyncDataProgress();
        r->total = total;
        r->index = index;
        r->itemTotal = itemTotal;
        r->itemDone = itemDone;
        return static_cast<QObject*>(r);
    };
}

// done and total become the bar's value and maximum; (50, 200) reads 25 %.
MakeArgs upgradeProgress(int done, int total)
{
    return [=] {
        auto* r = new EventArgsUpgradeProgress();
        r->done = done;
        r->total = total;
        return static_cast<QObject*>(r);
    };
}

// received and total become the bar's value and maximum; (1, 3) reads 33 %, truncated.
MakeArgs downloadProgress(int received, int total)
{
    return [=] {
        auto* r = new EventArgsProgress();
        r->received = received;
        r->total = total;
        return static_cast<QObject*>(r);
    };
}

// Plain ints so they fit the int data columns and compare directly with the recorded box fields.
const int Info = QMessageBox::Information;
const int Critical = QMessageBox::Critical;
const int Yes = QMessageBox::Yes;
const int No = QMessageBox::No;
const int Ok = QMessageBox::Ok;
const int Open = QMessageBox::Open;

// The same text is expected from several failure rows.
const QString kServerTimeOut = QStringLiteral("Connect to Quorva RUN! server timeout, please try again");

// "2:55 3:29*": what the controller sent on, in order; * marks the received
// message object passed on unchanged.
QString describe(const QList<BusLog::Entry>& entries, QObject* received)
{
    // Each entry reads controller:action, for example "2:55".
    QStringList out;
    for (const BusLog::Entry& e : entries)
        out << QStringLiteral("%1:%2%3").arg(e.controller).arg(e.action).arg(e.args && e.args == received ? "*" : "");
    return out.join(QLatin1Char(' '));
}

// Names the buttons of a box and sorts them, so the box's button order does not matter: Yes and No
// give "No,Yes". Unknown buttons appear as their number.
QString buttonList(const QList<int>& buttons)
{
    QStringList names;
    for (int b : buttons) {
        switch (b) {
        case QMessageBox::Ok: names << "Ok"; break;
        case QMessageBox::Yes: names << "Yes"; break;
        case QMessageBox::No: names << "No"; break;
        case QMessageBox::Open: names << "Open"; break;
        default: names << QString::number(b); break;
        }
    }
    names.sort();
    return names.join(QLatin1Char(','));
}

} // namespace

// Every views row that shows a box or a text, driven by its action.
class TestViewsController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once: the bus starts watching before the main window is first created, so the version
    // request the window sends on creation is recorded as "3:21".
    void initTestCase()
    {
        QVERIFY(Globals::instance()->lang == QLatin1String("en_US"));
        bus.watch(ViewsController::instance());
        window = MainWindow::instance(); // asks for the program version once
        QCOMPARE(describe(bus.entries, nullptr), QStringLiteral("3:21"));
    }

    // Runs before every test and every data row, so each row starts with an empty bus, no planned
    // answers, all three flags off and device type 1.
    void init()
    {
        bus.clear();
        answerer.clear();
        Globals* g = Globals::instance();
        g->autoFirmwareCheck = false;
        g->velaFirmwareReady = false;
        g->velaXFirmwareReady = false;
        g->currentDeviceType = 1;
    }

    void boxes_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<MakeArgs>("args");
        QTest::addColumn<QString>("setup");     // flags set before: "auto", "velaReady", "velaXReady"
        QTest::addColumn<int>("answer");        // 0: no box is shown
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("autoCheckAfter");
        QTest::addColumn<QString>("windowAfter"); // progress line, then the controls: all on, all off or unchanged

        // The version "1.02.00" that the rows tagged 93 pass through checkResponse.
        const QString newFw = QStringLiteral(
            "Tessor has new firmware version 1.02.00 for upgrade,\npress \"yes\" to upgrade your firmware.");
        const QString newApp = QStringLiteral(
            "Quorva CONNECT has new version  18.06.001,\npress \"yes\" for connect to download it now.");

        // Synchronisation results.
        QTest::newRow("53 nothing added") << A::ActionSyncDataSucceeded << syncResult(0, 5, "") << "" << Ok << Info
                                          << "Upload finish, total 5 records" << "Ok" << "2:55" << false
                                          << "hidden, unchanged";
        QTest::newRow("53 added") << A::ActionSyncDataSucceeded << syncResult(3, 5, "") << "" << Ok << Info
                                  << "Upload finish, total 5 , add 3 records" << "Ok" << "2:55" << false
                                  << "hidden, unchanged";
        // The rows tagged 54: a total of 0 gives the generic failure text; otherwise the failure
        // time leads the text, and an empty time still leaves its separating space.
        QTest::newRow("54 total 0") << A::ActionSyncDataFailed << syncResult(0, 0, "2018-05-29 10:00:00") << "" << Ok
                                    << Info << "Upload failed." << "Ok" << "2:55" << false << "hidden, unchanged";
        QTest::newRow("54 none added") << A::ActionSyncDataFailed << syncResult(0, 5, "2018-05-29 10:00:00") << ""
                                       << Ok << Info << "2018-05-29 10:00:00 Upload failed, total 5 records" << "Ok"
                                       << "2:55" << false << "hidden, unchanged";
        QTest::newRow("54 some added, no time") << A::ActionSyncDataFailed << syncResult(2, 5, "") << "" << Ok << Info
                                                << " Upload failed, total 5 , add 2 records" << "Ok" << "2:55" << false
                                                << "hidden, unchanged";
        QTest::newRow("106") << A::ActionUpgradeBeforeSync << noArgs() << "" << Ok << Critical
                             << "Upload Failed. Please upgrade firmware first." << "Ok" << "2:55" << false
                             << "hidden, unchanged";

        // Watch firmware update.
        QTest::newRow("93 yes") << A::ActionNewFirmwareAvailable << checkResponse("1.02.00", false) << "auto" << Yes
                                << Info << newFw << "No,Yes" << "3:29*" << false << "shown, all off";
        QTest::newRow("93 no") << A::ActionNewFirmwareAvailable << checkResponse("1.02.00", false) << "auto" << No
                               << Info << newFw << "No,Yes" << "" << false << "hidden, all on";
        QTest::newRow("93 forced") << A::ActionNewFirmwareAvailable << checkResponse("1.02.00", true) << "auto" << 0
                                   << 0 << "" << "" << "3:29*" << false << "shown, all off";
        // The rows tagged 97: Open, labelled "Force update again", sends 2:51 before 2:55; Yes
        // sends only 2:55; during an automatic check no box is shown.
        QTest::newRow("97 force again") << A::ActionFirmwareAlreadyLatest << noArgs() << "" << Open << Info
                                        << "Your watch firmware is already latest version." << "Open,Yes"
                                        << "2:51 2:55" << false << "hidden, unchanged";
        QTest::newRow("97 yes") << A::ActionFirmwareAlreadyLatest << noArgs() << "" << Yes << Info
                                << "Your watch firmware is already latest version." << "Open,Yes" << "2:55" << false
                                << "hidden, unchanged";
        QTest::newRow("97 automatic") << A::ActionFirmwareAlreadyLatest << noArgs() << "auto" << 0 << 0 << "" << ""
                                      << "2:55" << false << "hidden, unchanged";
        // The row tagged 20 clears the automatic check and hides the progress line; the row tagged
        // 28 below keeps both.
        QTest::newRow("20") << A::ActionFirmwareVersionCheckFailed << noArgs() << "auto" << Ok << Info
                            << kServerTimeOut << "Ok" << "2:55" << false << "hidden, unchanged";
        QTest::newRow("28") << A::ActionProductFirmwareCheckFailed << noArgs() << "auto" << Ok << Info
                            << kServerTimeOut << "Ok" << "2:55" << true << "shown, unchanged";
        // A failed download shows its box but sends nothing and leaves the progress line.
        QTest::newRow("98") << A::ActionDownloadFailed << noArgs() << "" << Ok << Info << kServerTimeOut << "Ok" << ""
                            << false << "shown, unchanged";
        // The rows tagged 82 and 83 share one text but answer with different actions, 2:85 and
        // 2:86.
        QTest::newRow("82") << A::ActionAskUpgradeRetry << noArgs() << "" << Ok << Critical
                            << "System update was unsuccessful. Please check connection status. And then confirm "
                               "system update."
                            << "Ok" << "2:85" << false << "shown, unchanged";
        QTest::newRow("83") << A::ActionAskUpgradeCheckRetry << noArgs() << "" << Ok << Critical
                            << "System update was unsuccessful. Please check connection status. And then confirm "
                               "system update."
                            << "Ok" << "2:86" << false << "shown, unchanged";
        // A finished update hides the progress line and turns every control on, without sending
        // anything.
        QTest::newRow("50") << A::ActionFirmwareUpdateDone << noArgs() << "" << Ok << Info << "Done " << "Ok" << ""
                            << false << "hidden, all on";
        QTest::newRow("107") << A::ActionSyncBeforeUpgrade << noArgs() << "" << Ok << Critical
                             << "Please synchronize your activity data before update your firmware." << "Ok" << "2:55"
                             << false << "hidden, unchanged";
        QTest::newRow("108") << A::ActionUpgradeFailed << noArgs() << "" << Ok << Critical
                             << "Upgrade failed. Please try again." << "Ok" << "" << false << "hidden, unchanged";
        // The rows tagged 117 show the notice only for true; false does nothing at all.
        QTest::newRow("117 true") << A::ActionMajorUpdateNotice << deviceBool(true) << "" << Ok << Info
                                  << "This firmware version is a major update to improve Tessor Arda performance. The "
                                     "update process is about 15 minutes.\nDo not interrupt the update process and "
                                     "network to avoid the Tessor Arda unexpected error occurred.\nMake sure the "
                                     "computer does not enter hibernation mode during the update process."
                                  << "Ok" << "" << false << "shown, unchanged";
        QTest::newRow("117 false") << A::ActionMajorUpdateNotice << deviceBool(false) << "" << 0 << 0 << "" << ""
                                   << "" << false << "shown, unchanged";
        const QString unsynced = QStringLiteral(
            "Your watch holds 7 activities that cannot be uploaded until its firmware is updated. Updating the "
            "firmware may lose them.\nDo you want to update the firmware now?");
        // The rows tagged 118: Yes sends 2:119 and keeps the progress line; No sends 2:55 and
        // hides it; without its count object nothing happens.
        QTest::newRow("118 yes") << A::ActionAskUpdateWithUnsyncedActivities << activityCount(7) << "" << Yes << Info
                                 << unsynced << "No,Yes" << "2:119" << false << "shown, unchanged";
        QTest::newRow("118 no") << A::ActionAskUpdateWithUnsyncedActivities << activityCount(7) << "" << No << Info
                                << unsynced << "No,Yes" << "2:55" << false << "hidden, unchanged";
        QTest::newRow("118 without its count") << A::ActionAskUpdateWithUnsyncedActivities << noArgs() << "" << 0 << 0
                                               << "" << "" << "" << false << "shown, unchanged";
        const QString askVela =
            QStringLiteral("Are you sure you wish to Upgrade Firmware for the Quorva Vela Smart Band?");
        // The rows tagged 94: Yes sends 3:35 without the velaReady flag and 2:49 with it; No turns
        // every control on and hides the progress line.
        QTest::newRow("94 yes, download") << A::ActionAskVelaUpdate << noArgs() << "auto" << Yes << Info << askVela
                                          << "No,Yes" << "3:35" << false << "shown, unchanged";
        QTest::newRow("94 yes, image on disk") << A::ActionAskVelaUpdate << noArgs() << "auto velaReady" << Yes << Info
                                               << askVela << "No,Yes" << "2:49" << false << "shown, unchanged";
        QTest::newRow("94 no") << A::ActionAskVelaUpdate << noArgs() << "auto" << No << Info << askVela << "No,Yes"
                               << "" << false << "hidden, all on";
        // The rows tagged 95 follow the same pattern, with 3:38 without the velaXReady flag and
        // 2:49 with it.
        QTest::newRow("95 yes") << A::ActionAskVelaXUpdate << noArgs() << "auto" << Yes << Info
                                << "Are you sure you wish to Upgrade Firmware for the Quorva Vela X Smart Band?"
                                << "No,Yes" << "3:38" << false << "shown, unchanged";
        QTest::newRow("95 yes, image on disk") << A::ActionAskVelaXUpdate << noArgs() << "velaXReady" << Yes << Info
                                               << "Are you sure you wish to Upgrade Firmware for the Quorva Vela X "
                                                  "Smart Band?"
                                               << "No,Yes" << "2:49" << false << "shown, unchanged";
        // The rows tagged 96: Yes sends 3:41; No turns every control on.
        QTest::newRow("96 yes") << A::ActionAskBrio2Update << noArgs() << "auto" << Yes << Info
                                << "Are you sure you wish to Upgrade Firmware for the Quorva Brio 2?" << "No,Yes"
                                << "3:41" << false << "shown, unchanged";
        QTest::newRow("96 no") << A::ActionAskBrio2Update << noArgs() << "auto" << No << Info
                               << "Are you sure you wish to Upgrade Firmware for the Quorva Brio 2?" << "No,Yes" << ""
                               << false << "hidden, all on";
        QTest::newRow("113") << A::ActionBrio2UpdateNotice << noArgs() << "" << Ok << Info
                             << "Please follow the instructions below to complete the firmware upgrade.\n\n1.Remove "
                                "the cable from your watch.\n2.Turn off the watch.\n3.Turn on the watch.\n4.Waiting "
                                "for the \"Update Algo?\" text appears on the watch screen then Press OK button.\n5."
                                "When the progress bar is completed, the watch firmware upgrade will be done."
                             << "Ok" << "" << false << "shown, unchanged";
        // The rows tagged 112 answer the ephemeris question with 2:59 for Yes and 2:60 for No.
        QTest::newRow("112 yes") << A::ActionConfirmEpo << noArgs() << "" << Yes << Info
                                 << "Would you like to update the extended ephemeris?" << "No,Yes" << "2:59" << false
                                 << "shown, unchanged";
        QTest::newRow("112 no") << A::ActionConfirmEpo << noArgs() << "" << No << Info
                                << "Would you like to update the extended ephemeris?" << "No,Yes" << "2:60" << false
                                << "shown, unchanged";

        // Program version.
        QTest::newRow("22 yes") << A::ActionAppVersionNew << checkResponse("18.06.001", false) << "" << Yes << Info
                                << newApp << "No,Yes" << "3:32*" << false << "shown, unchanged";
        QTest::newRow("22 no, automatic check") << A::ActionAppVersionNew << checkResponse("18.06.001", false)
                                                << "auto" << No << Info << newApp << "No,Yes" << "2:49" << true
                                                << "hidden, unchanged";
        QTest::newRow("22 no") << A::ActionAppVersionNew << checkResponse("18.06.001", false) << "" << No << Info
                               << newApp << "No,Yes" << "2:55" << false << "hidden, unchanged";
        // The rows tagged 23: during an automatic check no box is shown, 2:49 is sent and the
        // check stays on; otherwise the box quotes the current version.
        QTest::newRow("23 automatic check") << A::ActionAppVersionLatest << checkResponse("18.05.002", false) << "auto"
                                            << 0 << 0 << "" << "" << "2:49" << true << "shown, unchanged";
        QTest::newRow("23") << A::ActionAppVersionLatest << checkResponse("18.05.002", false) << "" << Ok << Info
                            << "Your Quorva CONNECT version is \"18.05.002\", it is already latest version." << "Ok"
                            << "2:55" << false << "shown, unchanged";
        // A failed version check keeps the automatic check set, unlike the firmware failure in the
        // row tagged 20.
        QTest::newRow("24 keeps the automatic check") << A::ActionAppVersionCheckFailed << noArgs() << "auto" << Ok
                                                      << Info << kServerTimeOut << "Ok" << "2:55" << true
                                                      << "shown, unchanged";
        QTest::newRow("34") << A::ActionDownloadAppUpdateFailed << noArgs() << "" << Ok << Critical << kServerTimeOut
                            << "Ok" << "2:55" << false << "hidden, unchanged";
    }

    // Runs one action from a known window state and compares the box, the messages sent, the flag
    // and the window afterwards.
    void boxes()
    {
        QFETCH(int, action);
        QFETCH(MakeArgs, args);
        QFETCH(QString, setup);
        QFETCH(int, answer);
        QFETCH(int, icon);
        QFETCH(QString, text);
        QFETCH(QString, buttons);
        QFETCH(QString, sent);
        QFETCH(bool, autoCheckAfter);
        QFETCH(QString, windowAfter);

        // A running operation with a mixed control state, so that hiding the
        // progress and enabling or disabling every control each show.
        window->showProgress();
        window->setEnableDeviceRelatedComponents(false);
        Globals* g = Globals::instance();
        // Each flag is set from the row's setup words, so a row lists only the flags it needs.
        g->autoFirmwareCheck = setup.contains(QLatin1String("auto"));
        g->velaFirmwareReady = setup.contains(QLatin1String("velaReady"));
        g->velaXFirmwareReady = setup.contains(QLatin1String("velaXReady"));
        // An answer is planned only when the row expects a box.
        if (answer)
            answerer.plan(answer);
        // The test owns the message object; it is deleted when the row ends, after the bus entries
        // have been compared against its pointer.
        std::unique_ptr<QObject> message(args());
        ViewsController::instance()->handleControllersCommunication(ControllersEnum::ControllerViews, action,
                                                                    message.get());

        // Exactly one box when an answer is planned, none otherwise.
        QCOMPARE(answerer.boxes.size(), answer ? 1 : 0);
        if (answer) {
            const BoxAnswerer::Box& box = answerer.boxes.first();
            QCOMPARE(box.icon, icon);
            QCOMPARE(box.text, text);
            QCOMPARE(box.title, QStringLiteral("Quorva CONNECT"));
            // The buttons are compared as sorted names, such as "No,Yes".
            QCOMPARE(buttonList(box.buttons), buttons);
            // Every box must be parented to the main window.
            QCOMPARE(box.parentClass, QStringLiteral("MainWindow"));
            QCOMPARE(box.answered, answer);
            if (action == A::ActionFirmwareAlreadyLatest) {
                // This box relabels Open and makes Yes its default, so Return does not force an
                // update.
                QCOMPARE(box.labels.value(QMessageBox::Open), QStringLiteral("Force update again"));
                QCOMPARE(box.defaultButton, Yes);
            }
            // Return must not start an update that may cost activities.
            if (action == A::ActionAskUpdateWithUnsyncedActivities)
                QCOMPARE(box.defaultButton, No);
        }
        // The received object is passed so that pass-through entries show their star.
        QCOMPARE(describe(bus.entries, message.get()), sent);
        QCOMPARE(g->autoFirmwareCheck, autoCheckAfter);
        QCOMPARE(windowState(), windowAfter);
    }

    // Ctrl-C or a kill while the retry box is shown ends the event loops: the
    // box returns unanswered, and no retry goes to the watch on the way out.
    void retryBoxEndedByTheProgramsEnd_data()
    {
        // The two retry questions that the program's end can interrupt.
        QTest::addColumn<int>("action");
        QTest::newRow("82") << A::ActionAskUpgradeRetry;
        QTest::newRow("83") << A::ActionAskUpgradeCheckRetry;
    }

    void retryBoxEndedByTheProgramsEnd()
    {
        QFETCH(int, action);
        // The box gets no answer; instead, while it is open, the callback asks the application to
        // quit, as a signal would.
        answerer.plan(QMessageBox::NoButton, [](QMessageBox*) { QCoreApplication::quit(); });
        ViewsController::instance()->handleControllersCommunication(ControllersEnum::ControllerViews, action,
                                                                    nullptr);
        // Counted before the main loop runs below, so only what happened while the box was open is
        // recorded.
        const int shown = answerer.boxes.size();
        const QString sent = describe(bus.entries, nullptr);
        // The end asked for reaches the main loop, as in the program (every
        // nested loop returns at once until then).
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        // The queued quit reaches the main loop and exec returns 0.
        QCOMPARE(QCoreApplication::exec(), 0);
        // One box was shown, and neither retry action was sent.
        QCOMPARE(shown, 1);
        QCOMPARE(sent, QString());
    }

    // The last retry used up: the box, then the program ends (the event loop returns).
    void retriesExhaustedQuits()
    {
        // The factory is called at once; the test owns the object until the end of the function.
        std::unique_ptr<QObject> message(retries(5)());
        // Queued, so the handler runs inside the event loop started below, where ending the
        // program can make exec return.
        QTimer::singleShot(0, [&] {
            ViewsController::instance()->handleControllersCommunication(1, A::ActionUpgradeRetriesExhausted,
                                                                        message.get());
        });
        // The guard ends the loop with code 1 after 20 seconds, so a handler that never ends the
        // program fails the test instead of hanging it.
        QTimer guard;
        bool timedOut = false;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        guard.start(20000);
        // Exit code 0 means the loop ended through the handler, not through the guard.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
        // One critical box with the retry count filled in, and nothing sent to any controller.
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().icon, Critical);
        QCOMPARE(answerer.boxes.first().text,
                 QStringLiteral("If system update failed 5 times. Quorva CONNECT software will automatically shut "
                                "down. Please confirm connection status and reboot."));
        QVERIFY(bus.entries.isEmpty());
    }

    // Each row: the action, its message object, the device type, and the bar's maximum, value and
    // status text expected afterwards.
    void progressTexts_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<MakeArgs>("args");
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("status");
        // 50 of 200 gives 25%; the record counter reads index 2 of total 3.
        QTest::newRow("79") << A::ActionActivitySyncProgress << syncProgress(3, 2, 200, 50) << 1 << 200 << 50
                            << "Activity records. Total: 3 records. In progress 2/3... 25%";
        // A zero maximum gives 0% rather than a division by zero.
        QTest::newRow("79 total 0") << A::ActionActivitySyncProgress << syncProgress(3, 1, 0, 0) << 1 << 0 << 0
                                    << "Activity records. Total: 3 records. In progress 1/3... 0%";
        QTest::newRow("81") << A::ActionDailyDataSyncProgress << syncProgress(0, 0, 8, 2) << 1 << 8 << 2
                            << "Daily mode data in progress... 25%";
        QTest::newRow("81 total 0") << A::ActionDailyDataSyncProgress << syncProgress(0, 0, 0, 0) << 1 << 0 << 0
                                    << "Daily mode data in progress... 0%";
        // With nothing transferred yet, the text depends on the device type: 2 and 5 show
        // connecting texts, 1 shows the status check.
        QTest::newRow("80 band connecting") << A::ActionUpgradeProgress << upgradeProgress(0, 0) << 2 << 0 << 0
                                            << "Connecting to Quorva Vela smart band...";
        QTest::newRow("80 band X connecting") << A::ActionUpgradeProgress << upgradeProgress(0, 0) << 5 << 0 << 0
                                              << "Connecting to Quorva Vela X smart band...";
        QTest::newRow("80 watch checking") << A::ActionUpgradeProgress << upgradeProgress(0, 0) << 1 << 0 << 0
                                           << "Checking Tessor status.";
        QTest::newRow("80") << A::ActionUpgradeProgress << upgradeProgress(50, 200) << 1 << 200 << 50
                            << "In Progress  25 %";
        // value x 100 leaves 32 bits here; the percentage must stay right.
        QTest::newRow("80 large transfer") << A::ActionUpgradeProgress << upgradeProgress(1073741824, 2147483647) << 1
                                           << 2147483647 << 1073741824 << "In Progress  50 %";
        QTest::newRow("111 total 0") << A::ActionEpoProgress << upgradeProgress(0, 0) << 1 << 0 << 0
                                     << "In Progress  0 %";
        // One of three gives 33 and two of three give 66, not 67: the percentage is truncated, not
        // rounded.
        QTest::newRow("101 one third") << A::ActionFirmwareDownloadProgress << downloadProgress(1, 3) << 1 << 3 << 1
                                       << "In Progress  33 %";
        QTest::newRow("102 two thirds") << A::ActionAppUpdateDownloadProgress << downloadProgress(2, 3) << 1 << 3 << 2
                                        << "In Progress  66 %";
        QTest::newRow("105 total 0") << A::ActionBrio2DownloadProgress << downloadProgress(0, 0) << 1 << 0 << 0
                                     << "In Progress  0 %";
    }

    // A progress action only updates the bar and the status label: no box is shown and nothing is
    // sent.
    void progressTexts()
    {
        QFETCH(int, action);
        QFETCH(MakeArgs, args);
        QFETCH(int, deviceType);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, status);
        // The device type is set before the call, since the upgrade rows choose their text by it.
        Globals::instance()->currentDeviceType = deviceType;
        std::unique_ptr<QObject> message(args());
        ViewsController::instance()->handleControllersCommunication(ControllersEnum::ControllerViews, action,
                                                                    message.get());
        QCOMPARE(window->progressBar->maximum(), maximum);
        QCOMPARE(window->progressBar->value(), value);
        QCOMPARE(window->statusLabel->text(), status);
        QVERIFY(answerer.boxes.isEmpty());
        QVERIFY(bus.entries.isEmpty());
    }

    // Showing the progress line resets the bar to 0; hiding it also clears the status text.
    void showAndHideProgress()
    {
        ViewsController* views = ViewsController::instance();
        views->handleControllersCommunication(1, A::ActionShowProgress, nullptr);
        QVERIFY(!window->progressBar->isHidden());
        QVERIFY(!window->statusLabel->isHidden());
        QCOMPARE(window->progressBar->value(), 0);
        views->handleControllersCommunication(1, A::ActionHideProgress, nullptr);
        QVERIFY(window->progressBar->isHidden());
        QVERIFY(window->statusLabel->isHidden());
        QVERIFY(window->statusLabel->text().isEmpty());
    }

    // Messages for the devices and the servers go on unchanged; actions without
    // a row, and rows whose message object is of another class, do nothing.
    void routingAndIgnoredMessages()
    {
        ViewsController* views = ViewsController::instance();
        EventArgsLogin login;
        // Actions addressed to the device and server controllers go on with the same controller
        // and action, and with the same object, starred in the description.
        views->handleControllersCommunication(3, A::ActionLogin, &login);
        views->handleControllersCommunication(2, A::ActionSyncData, nullptr);
        QCOMPARE(describe(bus.entries, &login), QStringLiteral("3:1* 2:52"));
        bus.clear();
        // Addressed to controller 1, none of these actions, including 1 and 52 forwarded above,
        // shows a box or sends anything.
        for (int action : {1, 2, 8, 19, 21, 45, 52, 57, 110, 114, 115, 116})
            views->handleControllersCommunication(1, action, nullptr);
        EventArgsLogin wrongClass;
        // An object of the wrong class is treated like a missing one: the action is ignored and an
        // error is logged.
        views->handleControllersCommunication(1, A::ActionSyncDataSucceeded, &wrongClass);
        views->handleControllersCommunication(1, A::ActionNewFirmwareAvailable, nullptr);
        QVERIFY(bus.entries.isEmpty());
        QVERIFY(answerer.boxes.isEmpty());
        const QStringList errors =
            TestSupport::logLines(Globals::instance()->logFilePath).filter(QStringLiteral("[Error]"));
        // The whole log is searched, so exactly one such error line depends on no earlier test
        // sending action 53 with a wrong or missing object.
        QVERIFY(errors.filter(QStringLiteral("Views action 53 arrived without its message object.")).size() == 1);
    }

    void enableStates()
    {
        ViewsController* views = ViewsController::instance();
        // Disabling everything also stops the device search timer.
        views->handleControllersCommunication(1, A::ActionDisableAllComponents, nullptr);
        QVERIFY(!window->importButton->isEnabled());
        QVERIFY(!Globals::instance()->deviceSearchTimer->isActive());
        // Enabling everything shows the window and restarts the search timer.
        views->handleControllersCommunication(1, A::ActionEnableAllComponents, nullptr);
        QVERIFY(window->importButton->isEnabled());
        QVERIFY(window->isVisible());
        QVERIFY(Globals::instance()->deviceSearchTimer->isActive());
        // Without a device only the device controls are turned off; logout stays enabled.
        views->handleControllersCommunication(1, A::ActionNoDeviceConnected, nullptr);
        QVERIFY(!window->importButton->isEnabled());
        QVERIFY(!window->upgradeButton->isEnabled());
        QVERIFY(window->logoutButton->isEnabled());
        views->handleControllersCommunication(1, A::ActionDeviceConnected, nullptr);
        QVERIFY(window->importButton->isEnabled());
        QVERIFY(window->upgradeButton->isEnabled());
        // The timer is stopped and the window hidden so that later tests start from a quiet state.
        Globals::instance()->deviceSearchTimer->stop();
        window->hide();
    }

    // Runs after every test and every data row, whatever its result.
    void cleanup()
    {
        Globals::instance()->deviceSearchTimer->stop();
        window->hideProgress();
        window->hide();
    }

    // The moved widget takes the reference's top-left corner and keeps its own size: (123, 45)
    // with 300x200.
    void moveToSamePosition()
    {
        QWidget reference;
        reference.setGeometry(123, 45, 50, 60);
        QWidget moved;
        moved.resize(300, 200);
        ViewsController::instance()->moveToSamePosition(&reference, &moved);
        QCOMPARE(moved.geometry(), QRect(reference.pos(), QSize(300, 200)));
    }

private:
    // "hidden, all on": the progress line, then the controls against the mixed
    // state the boxes test starts from (upgrade off, logout on).
    QString windowState() const
    {
        // The upgrade button stands for the device controls and logout for the rest; "unchanged"
        // is the starting state of the boxes test, upgrade off and logout on.
        const bool upgrade = window->upgradeButton->isEnabled();
        const bool logout = window->logoutButton->isEnabled();
        const QString controls = upgrade && logout ? QStringLiteral("all on")
            : !upgrade && !logout                  ? QStringLiteral("all off")
            : !upgrade && logout                   ? QStringLiteral("unchanged")
                                                   : QStringLiteral("mixed otherwise");
        // For example "hidden, all on": the progress line is hidden and both buttons are enabled.
        return (window->progressBar->isHidden() ? QStringLiteral("hidden, ") : QStringLiteral("shown, ")) + controls;
    }

    // Records every message the controller sends on, for every test; cleared before each one.
    BusLog bus;
    // Plans the answers to the boxes and records each box shown.
    BoxAnswerer answerer;
    // Set once in initTestCase and shared by every test.
    MainWindow* window = nullptr;
};

QUORVA_WINDOWS_TEST_MAIN(TestViewsController)

#include "tst_viewscontroller.moc"
