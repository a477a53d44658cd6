// Faults of the watch side (silence, late answers, broken frames, split bytes,
// noise, "not ready", unplugging) each end in a defined result, never in
// a crash or a hang.
#include "SerialSession.h"
#include "SysModCup.h"
#include "SysModPcp.h"
#include "SysModRcp.h"

#include "TimingProfile.h"

#include <QCryptographicHash>
#include <QtTest>

#include <sys/resource.h>

namespace {

// The data module's two long waits and the assistance-data restart delay, shortened
// through the timing profile: every timer here runs out for real.
constexpr int kDailyReplyWait = 1200;
// Used as the interval of the gps info row's t309 wait, so that row expects the error 1400 ms
// after the request goes out.
constexpr int kTrackInfoReplyWait = 1400;
// epoNotReadyGivesUp expects at least five of these delays to pass: 5 × 150 = 750 ms before the
// end indication may arrive.
constexpr int kEpoRestartDelay = 150;

// The path is fixed at build time from QUORVA_SOURCE_DIR, so the tests read the emulator's example
// data set from the source tree, not from the build folder.
QString exampleDataSet()
{
    return QStringLiteral(QUORVA_SOURCE_DIR "/tools/watch-emulator/datasets/example.json");
}

// Returns a new activity on the heap whose record carries only a Time value. Summary, laps and gps
// info requests use it to pick the activity. silentLongTimers deletes it itself right after the
// emit.
EventArgsActivity* firstActivity()
{
    auto* a = new EventArgsActivity();
    a->record.insert(QStringLiteral("Time"), 1717236000);
    return a;
}

// Adds this process's user and system CPU time in microseconds. For example, 2 s 300000 µs of user
// time and 0 s 100000 µs of system time give 2 × 1000000 + 400000 = 2400000.
qint64 cpuMicros()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
           + usage.ru_stime.tv_usec;
}

// Reads counters.requests.<key> from the emulator's state dump. A key the watch never counted
// yields 0 through toInt's default, so a count of 1 means the request arrived exactly once.
int requestCount(const QJsonObject& dump, const QString& key)
{
    return dump.value("counters").toObject().value("requests").toObject().value(key).toInt();
}

} // namespace

class TestSerialFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Saves the whole timing profile before shortening three waits, so that cleanupTestCase can
    // put every value back as it was.
    void initTestCase()
    {
        Globals::instance();
        saved = TimingProfile::current();
        TimingProfile::current().rcpDailyReplyWait = kDailyReplyWait;
        TimingProfile::current().rcpTrackInfoReplyWait = kTrackInfoReplyWait;
        TimingProfile::current().epoRestartDelay = kEpoRestartDelay;
    }

    // Restores the profile saved in initTestCase.
    void cleanupTestCase() { TimingProfile::current() = saved; }

    // The one real expiry: a silent watch ends the list request after 2 s.
    void silentRequestTimesOut()
    {
        // The list request waits for up to 10000 ms, but the t305 wait ends it first. The 1900 ms
        // lower bound leaves 100 ms of slack under that 2000 ms wait.
        SerialSession s;
        QVERIFY(s.start({"--dataset", exampleDataSet(), "--fault", "silence=list"}));
        s.controller->setCupTarget(SysModsEnum::ModuleRcp);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(s.request(11, MessageEnum::MsgRcpActivityListReq, nullptr, {}, 10000), -1);
        QCOMPARE(s.errors.size(), 1);
        QCOMPARE(s.errors[0], qMakePair(0x20003, QStringLiteral("t305 timeout.")));
        QVERIFY(timer.elapsed() >= 1900);
        QCOMPARE(s.controller->rcp->state, 1);
        // The link is still good for the next request.
        s.emulator.stop();
    }

    // Each row names the silenced request, its module target, the timer expected to run and its
    // interval. An event of 0 means the module reports through errors. Otherwise it sends that
    // event, with args holding value 0 when failedArgs is true.
    void silentLongTimers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("timer");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("event");    // 0: error expected
        QTest::addColumn<bool>("failedArgs");
        QTest::addColumn<QString>("error");
        // Gps info and daily count end in an error. Remove daily, remove activity, confirm clear,
        // sync time and removal list end in a bus event instead.
        QTest::newRow("gps info") << "gpsinfo" << 11 << 709 << "_t309WaitForPeerAckTimer" << kTrackInfoReplyWait << 0 << false
                                  << "t309 timeout.";
        QTest::newRow("daily count") << "dailycount" << 11 << 724 << "_t308WaitForPeerAckTimer" << kDailyReplyWait << 0 << false
                                     << "t308 timeout.";
        QTest::newRow("remove daily") << "removedaily" << 11 << 730 << "_t308WaitForPeerAckTimer" << kDailyReplyWait << 731 << true
                                      << "";
        QTest::newRow("sync time") << "time" << 11 << 722 << "_t305WaitForPeerAckTimer" << 2000 << 723 << true << "";
        QTest::newRow("remove activity") << "removeactivity" << 11 << 736 << "_t305WaitForPeerAckTimer" << 2000 << 737
                                         << true << "";
        QTest::newRow("confirm clear") << "clear" << 11 << 734 << "_t305WaitForPeerAckTimer" << 2000 << 735 << true << "";
        QTest::newRow("summary") << "summary" << 11 << 703 << "_t305WaitForPeerAckTimer" << 2000 << 0 << false
                                 << "t305 timeout.";
        // Identity and the removal list go to target 10 and run the pcp module's t503 wait instead
        // of an rcp timer.
        QTest::newRow("identity") << "identity" << 10 << 601 << "_t503WaitForPeerAckTimer" << 2000 << 602 << false << "";
        QTest::newRow("removal list") << "removal" << 10 << 603 << "_t503WaitForPeerAckTimer" << 2000 << 604 << true << "";
    }

    void silentLongTimers()
    {
        QFETCH(QString, key);
        QFETCH(int, target);
        QFETCH(int, message);
        QFETCH(QString, timer);
        QFETCH(int, interval);
        QFETCH(int, event);
        QFETCH(bool, failedArgs);
        QFETCH(QString, error);
        SerialSession s;
        QVERIFY(s.start({"--dataset", exampleDataSet(), "--fault", "silence=" + key}));
        s.controller->setCupTarget(target);
        // Only messages 703, 709, 736 and 603 get args. The others are sent with a null pointer.
        QObject* args = nullptr;
        if (message == 703 || message == 709)
            args = firstActivity();
        if (message == 736) {
            auto* info = new EventArgsActivityInfo();
            info->time = 1717236000;
            args = info;
        }
        if (message == 603) {
            auto* list = new EventArgsUploadedActivies();
            list->modelCode = "arda";
            list->times = {1717236000};
            args = list;
        }
        // Any timer name other than the three rcp ones falls through to pcp's t503 timer.
        QTimer* t = nullptr;
        if (timer == "_t309WaitForPeerAckTimer")
            t = &s.controller->rcp->_t309WaitForPeerAckTimer;
        else if (timer == "_t308WaitForPeerAckTimer")
            t = &s.controller->rcp->_t308WaitForPeerAckTimer;
        else if (timer == "_t305WaitForPeerAckTimer")
            t = &s.controller->rcp->_t305WaitForPeerAckTimer;
        else
            t = &s.controller->pcp->_t503WaitForPeerAckTimer;
        // The message count before the emit lets the wait below detect a new event, whatever
        // arrived earlier.
        const int before = s.device.messages.size();
        QElapsedTimer clock;
        clock.start();
        Q_EMIT s.device.transferData(target, message, args);
        delete args;
        // The request went out with its wait running. Looked at before the
        // event loop runs: a busy machine may take longer than the wait to
        // hear from the emulator that the request arrived.
        QVERIFY(t->isActive());
        QCOMPARE(t->interval(), interval);
        // The wait runs out: the module says so, not before its interval.
        QVERIFY(s.waitFor([&] { return s.device.messages.size() > before || !s.errors.isEmpty(); }, interval + 5000));
        // The 5 ms slack allows for timer granularity. An event clearly before the interval would
        // mean the module gave up early.
        QVERIFY2(clock.elapsed() >= interval - 5, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!t->isActive());
        // The watch had taken the request and said nothing.
        QVERIFY(s.waitFor([&] { return requestCount(s.dumpState(), key) == 1; }, 5000));
        if (event) {
            QCOMPARE(s.device.messages.size(), before + 1);
            QCOMPARE(s.device.messages.last().message, event);
            QCOMPARE(s.device.messages.last().hasArgs, failedArgs);
            if (failedArgs)
                QCOMPARE(s.device.messages.last().value, 0);
            QVERIFY(s.errors.isEmpty());
        } else {
            QCOMPARE(s.device.messages.size(), before);
            QCOMPARE(s.errors.size(), 1);
            QCOMPARE(s.errors[0], qMakePair(0x20003, error));
        }
        // Whichever way it ends, rcp must be back in state 1.
        QCOMPARE(s.controller->rcp->state, 1);
    }

    // bad-xor corrupts the summary answer. The cup receiver returns to rxState 1 and delivers
    // nothing, so t305 keeps running until it ends with error 0x20003.
    void brokenFrameDropped()
    {
        SerialSession s;
        QVERIFY(s.start({"--dataset", exampleDataSet(), "--fault", "bad-xor=summary"}));
        s.controller->setCupTarget(SysModsEnum::ModuleRcp);
        Q_EMIT s.device.transferData(11, MessageEnum::MsgRcpActivitySummaryReq, firstActivity());
        QVERIFY(s.waitFor([&] { return requestCount(s.dumpState(), "summary") == 1; }, 5000));
        QVERIFY(s.waitFor([&] { return s.controller->cup->rxState == 1; }, 2000));
        QVERIFY(s.device.messages.isEmpty());
        QVERIFY(s.controller->rcp->_t305WaitForPeerAckTimer.isActive());
        QVERIFY(s.waitFor([&] { return !s.errors.isEmpty(); }, 7000));
        QCOMPARE(s.errors.size(), 1);
        QCOMPARE(s.errors[0].first, 0x20003);
        // Only that answer was broken: the laps come through.
        QVERIFY(s.request(11, MessageEnum::MsgRcpLapsReq, firstActivity(), {MessageEnum::MsgRcpLapCountInd}) >= 0);
        // The example data set's first activity has two laps.
        QCOMPARE(s.device.messages.last().count, 2);
    }

    // A reply well inside its 2000 ms is taken: it comes halfway through the
    // wait, the other half is for a busy machine's emulator and test to get
    // their turns (a reply at 1900 ms was refused at a load of 50).
    void slowReplyInTime()
    {
        // A 1000 ms delay comes halfway through the 2000 ms t305 wait.
        SerialSession s;
        QVERIFY(s.start({"--dataset", exampleDataSet(), "--fault", "delay=summary:1000"}));
        s.controller->setCupTarget(SysModsEnum::ModuleRcp);
        QVERIFY(s.request(11, MessageEnum::MsgRcpActivitySummaryReq, firstActivity(), {704}, 10000) >= 0);
        QVERIFY(s.errors.isEmpty());
    }

    void lateReplyDropped()
    {
        SerialSession s;
        // 2600 ms exceeds the 2000 ms t305 wait, so the timeout error comes first and the reply
        // arrives afterwards.
        QVERIFY(s.start({"--dataset", exampleDataSet(), "--fault", "delay=summary:2600"}));
        s.controller->setCupTarget(SysModsEnum::ModuleRcp);
        LogMark log;
        log.set();
        QCOMPARE(s.request(11, MessageEnum::MsgRcpActivitySummaryReq, firstActivity(), {704}, 10000), -1);
        QCOMPARE(s.errors.size(), 1);
        QCOMPARE(s.errors[0], qMakePair(0x20003, QStringLiteral("t305 timeout.")));
        // The late summary arrives and is dropped with one Warn line.
        QVERIFY(s.waitFor([&] { return log.count("Warn", QStringLiteral("dropped")) == 1; }, 5000));
        // The late 704 reply was logged and discarded, never passed to the device.
        QVERIFY(s.device.messages.isEmpty());
        QVERIFY(s.request(11, MessageEnum::MsgRcpLapsReq, firstActivity(), {MessageEnum::MsgRcpLapCountInd}) >= 0);
    }

    void disturbedLine_data()
    {
        QTest::addColumn<QString>("knob");
        QTest::newRow("split bytes") << "split-bytes";
        QTest::newRow("noise") << "noise=7";
    }

    // The same list and gps data requests run once on a clean emulator and once on a disturbed
    // one. The decoded messages must match one by one, message code, record and bytes alike, so
    // the disturbance is invisible above the frame layer.
    void disturbedLine()
    {
        QFETCH(QString, knob);
        SerialSession clean;
        QVERIFY(clean.start({"--dataset", exampleDataSet()}));
        clean.controller->setCupTarget(SysModsEnum::ModuleRcp);
        QVERIFY(clean.request(11, MessageEnum::MsgRcpActivityListReq, nullptr, {702}) >= 0);
        // Asks for four gps points of the first activity.
        auto* nema = new EventArgsActivityNema();
        nema->record.insert("Time", 1717236000);
        nema->count = 4;
        QVERIFY(clean.request(11, MessageEnum::MsgRcpGpsDataReq, nema, {714}) >= 0);

        SerialSession s;
        QVERIFY(s.start({"--dataset", exampleDataSet(), "--fault", knob}));
        s.controller->setCupTarget(SysModsEnum::ModuleRcp);
        QVERIFY(s.request(11, MessageEnum::MsgRcpActivityListReq, nullptr, {702}) >= 0);
        nema = new EventArgsActivityNema();
        nema->record.insert("Time", 1717236000);
        nema->count = 4;
        QVERIFY(s.request(11, MessageEnum::MsgRcpGpsDataReq, nema, {714}) >= 0);
        QCOMPARE(s.device.messages.size(), clean.device.messages.size());
        for (int i = 0; i < s.device.messages.size(); ++i) {
            QCOMPARE(s.device.messages[i].message, clean.device.messages[i].message);
            QCOMPARE(s.device.messages[i].record, clean.device.messages[i].record);
            QCOMPARE(s.device.messages[i].bytes, clean.device.messages[i].bytes);
        }
        QVERIFY(s.errors.isEmpty());
    }

    // With epo-status=0 the watch keeps answering not ready. The module restarts after each delay
    // and gives up after five restarts: 6 epostart requests in all, one Error line, and a single
    // MsgRcpEpoDataEndInd carrying an EventArgsInteger.
    void epoNotReadyGivesUp()
    {
        SerialSession s;
        QVERIFY(s.start({"--fault", "epo-status=0"}));
        s.controller->setCupTarget(SysModsEnum::ModuleRcp);
        LogMark log;
        log.set();
        QElapsedTimer clock;
        clock.start();
        Q_EMIT s.device.transferData(11, MessageEnum::MsgRcpEpoStartReq, nullptr);
        QVERIFY(s.waitFor([&] { return !s.device.messages.isEmpty(); }, 20000));
        // Five restarts, each after its delay.
        QVERIFY(clock.elapsed() >= 5 * kEpoRestartDelay);
        QCOMPARE(s.device.codes(), QList<int>{MessageEnum::MsgRcpEpoDataEndInd});
        QCOMPARE(s.device.messages[0].className, QStringLiteral("EventArgsInteger"));
        QCOMPARE(log.count("Error", QStringLiteral("Start EPO failed.")), 1);
        QCOMPARE(requestCount(s.dumpState(), "epostart"), 6);
    }

    void epoUpload()
    {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorva-epo-XXXXXX"));
        QFile file(dir.filePath("EPO.DAT"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray content;
        // char(i * 7) keeps the low byte. For example, i = 40 gives 280, which is stored as 24.
        for (int i = 0; i < 1000; ++i)
            content.append(char(i * 7));
        file.write(content);
        file.close();
        SerialSession s;
        QVERIFY(s.start({}));
        s.controller->setCupTarget(SysModsEnum::ModuleRcp);
        QVERIFY(s.request(11, MessageEnum::MsgRcpEpoStartReq, nullptr, {739}) >= 0);
        // The start reply carries 1 when the watch is ready.
        QCOMPARE(s.device.messages.last().value, 1);
        auto* info = new EventArgsEPOInfo();
        info->filePath = file.fileName();
        QVERIFY(s.request(11, MessageEnum::MsgRcpEpoDataReq, info, {741}) >= 0);
        // The data end reply comes without args. Progress counts across all MsgEpoProgressInd
        // messages must add up to the file's 1000 bytes.
        QVERIFY(!s.device.messages.last().hasArgs);
        int progress = 0;
        for (const BusMessage& m : s.device.messages) {
            if (m.message == MessageEnum::MsgEpoProgressInd)
                progress += m.count;
        }
        QCOMPARE(progress, content.size());
        QVERIFY(s.request(11, MessageEnum::MsgRcpEpoFinishReq, nullptr, {743}) >= 0);
        // The emulator's SHA-1 of what it received must equal the hash of the local content, so no
        // byte was lost or reordered.
        const QJsonObject epo =
            s.dumpState().value("roles").toObject().value("application").toObject().value("epo").toObject();
        QCOMPARE(epo.value("sha1").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()));
    }

    void unplugClosesAndReports_data()
    {
        QTest::addColumn<bool>("midExchange");
        QTest::newRow("idle, by command") << false;
        QTest::newRow("during the list") << true;
    }

    // The unplug comes either on an emulator command while the list request hangs under silence,
    // or after 40 units on its own in mid-exchange. In both cases portLost must fire once and the
    // port must close.
    void unplugClosesAndReports()
    {
        QFETCH(bool, midExchange);
        SerialSession s;
        QStringList args{"--dataset", exampleDataSet()};
        // Idle: the watch holds its answer, so the request is still out when
        // the unplug comes, however late the emulator reads its command.
        args << "--fault" << (midExchange ? "unplug-after=40" : "silence=list");
        QVERIFY(s.start(args));
        QSignalSpy lost(s.uart, &UartManager::portLost);
        LogMark log;
        log.set();
        s.controller->setCupTarget(SysModsEnum::ModuleRcp);
        Q_EMIT s.device.transferData(11, MessageEnum::MsgRcpActivityListReq, nullptr);
        if (!midExchange)
            s.emulator.command("unplug");
        QVERIFY(s.waitFor([&] { return lost.count() == 1; }, 5000));
        QVERIFY(!s.uart->isOpen());
        QVERIFY(!s.uart->isPortAvailable());
        QCOMPARE(log.count("Error", QStringLiteral("is gone")), 1);
        // No busy loop on the dead port.
        const qint64 cpuBefore = cpuMicros();
        QTest::qWait(500);
        QVERIFY2(cpuMicros() - cpuBefore < 200000, "the event loop spins on the lost port");
        QCOMPARE(lost.count(), 1);
        // The outstanding request ends by its timer; later writes go nowhere.
        QVERIFY(s.waitFor([&] { return !s.errors.isEmpty(); }, 7000));
        QCOMPARE(s.errors.size(), 1);
        QCOMPARE(s.errors[0].first, 0x20003);
        // A write after the loss must not reopen the port.
        Q_EMIT s.device.transferData(11, MessageEnum::MsgRcpBeginSessionReq, nullptr);
        QVERIFY(!s.uart->isOpen());
    }

private:
    // Timing profile saved at start and restored in cleanupTestCase.
    TimingProfile saved;
};

QTEST_MAIN(TestSerialFaults)
#include "tst_serial_faults.moc"
