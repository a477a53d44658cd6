// Data protocol: request payloads, states, refusal, timers, the reply parser and
// the EPO upload.
#include "BusRecorder.h"
#include "Clock.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "SysModRcp.h"
#include "SysModsEnum.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>

namespace {

// Selects the argument object makeArgs builds; NoArgs yields a null pointer.
enum ArgKind { NoArgs, Activity, ActivityNoTime, Nema, Fitness, Info };

// Builds a heap argument object that Fixture::request deletes once handleEvent returns, so the
// module may not keep the pointer. Time goes into the "Time" key for activities and points, and
// into the int time field for ActivityInfo, where it is truncated. Count goes into the point or
// fitness count.
QObject* makeArgs(int kind, qint64 time, int count)
{
    switch (kind) {
    case Activity: {
        auto* a = new EventArgsActivity();
        a->record.insert(QStringLiteral("Time"), time);
        return a;
    }
    case ActivityNoTime:
        return new EventArgsActivity();
    case Nema: {
        auto* a = new EventArgsActivityNema();
        a->record.insert(QStringLiteral("Time"), time);
        a->count = count;
        return a;
    }
    case Fitness: {
        auto* a = new EventArgsFitnessDataNema();
        a->count = count;
        return a;
    }
    case Info: {
        auto* a = new EventArgsActivityInfo();
        a->time = int(time);
        return a;
    }
    default:
        return nullptr;
    }
}

// Builds a data-protocol reply: the two-byte prefix, a length byte of 3 plus the size of rest, the
// IEI, a 0xFF byte, then rest. For example, replyOf(0x39) is 11 18 03 39 FF.
QByteArray replyOf(int iei, const QByteArray& rest = QByteArray())
{
    QByteArray p = hexBytes("1118");
    p.append(char(3 + rest.size()));
    p.append(char(iei));
    p.append(char(0xFF));
    p.append(rest);
    return p;
}

// A record reply puts the record type right after the 0xFF, so recordReply(0x31, 0x07, le32(2))
// ends with 07 02 00 00 00.
QByteArray recordReply(int iei, int type, const QByteArray& record)
{
    return replyOf(iei, QByteArray(1, char(type)) + record);
}

// Signed counterpart of a four-byte little-endian writer, so -5 becomes FB FF FF FF.
QByteArray le32(qint32 v)
{
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

// Each case builds its own module and recorder, so no state, target or running timer carries over
// between cases.
struct Fixture
{
    SysModRcp rcp;
    BusRecorder rec;
    Fixture() { rec.attach(&rcp); }

    // Arguments are deleted right after handleEvent, so the module must read everything it needs
    // from them synchronously.
    void request(int message, QObject* args = nullptr)
    {
        rcp.handleEvent(SysModsEnum::ModuleRcp, message, args);
        delete args;
    }

    // The indication is a local that dies on return, as in the product-information helper.
    void reply(const QByteArray& payload)
    {
        EventArgsCupDataInd ind;
        ind.payload = payload;
        rcp.handleEvent(SysModsEnum::ModuleRcp, MessageEnum::MsgCupDataInd, &ind);
    }

    // Runs an expiry slot directly instead of waiting out the interval; the QVERIFY catches a slot
    // name that no longer exists.
    void expire(const char* slot) { QVERIFY(QMetaObject::invokeMethod(&rcp, slot)); }

    // Only messages addressed to EndpointRcp count as events; link traffic is read through sent()
    // instead.
    QList<BusMessage> events() const
    {
        QList<BusMessage> out;
        for (const BusMessage& m : rec.messages) {
            if (m.target == SysModsEnum::EndpointRcp)
                out.append(m);
        }
        return out;
    }

    QList<int> eventCodes() const
    {
        QList<int> out;
        for (const BusMessage& m : events())
            out.append(m.message);
        return out;
    }

    // Every MsgCupDataReq payload in emission order, whatever its target.
    QList<QByteArray> sent() const
    {
        QList<QByteArray> out;
        for (const BusMessage& m : rec.messages) {
            if (m.message == MessageEnum::MsgCupDataReq)
                out.append(m.bytes);
        }
        return out;
    }
};

} // namespace

class TestRcp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Globals must exist because the list record reads gid and timezoneNames from it. The fixed
    // clock makes the sync-time payload predictable: 0x5F000001 appears as 01 00 00 5F in the 722
    // row.
    void initTestCase()
    {
        Globals::instance();
        Clock::setFixedNow(0x5F000001);
    }

    // A fresh module starts in state 1 with target 3. Every timer is single-shot: t305 2 s, t308
    // 10 s, t309 20 s and the EPO start delay 1 s.
    void construction()
    {
        SysModRcp rcp;
        QCOMPARE(rcp.target, 3);
        QCOMPARE(rcp.state, 1);
        QCOMPARE(rcp._t305WaitForPeerAckTimer.interval(), 2000);
        QCOMPARE(rcp._t308WaitForPeerAckTimer.interval(), 10000);
        QCOMPARE(rcp._t309WaitForPeerAckTimer.interval(), 20000);
        QCOMPARE(rcp._delayStartEPOTimer.interval(), 1000);
        QVERIFY(rcp._t305WaitForPeerAckTimer.isSingleShot() && rcp._t308WaitForPeerAckTimer.isSingleShot()
                && rcp._t309WaitForPeerAckTimer.isSingleShot() && rcp._delayStartEPOTimer.isSingleShot());
        // A reply timer never fires before its interval: a coarse timer may fire 5 % early.
        for (const QTimer* t : {&rcp._t305WaitForPeerAckTimer, &rcp._t308WaitForPeerAckTimer, &rcp._t309WaitForPeerAckTimer})
            QCOMPARE(t->timerType(), Qt::PreciseTimer);
        QCOMPARE(rcp.replyPrefix, hexBytes("1118"));
    }

    // Each row is one request from idle: the exact bytes sent, the following state and the single
    // armed timer. 709 alone uses t309, 724 and 730 use t308, and the rest use t305. State is 3
    // for sync time, 4 for removing daily data, 5 for removing an activity, 6 for confirming
    // clear, 7 and 9 for EPO start and finish, and 2 otherwise.
    void requests_data()
    {
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("argKind");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("timer");   // 305, 308, 309
        QTest::newRow("700 list") << 700 << int(NoArgs) << qint64(0) << 0 << hexBytes("1730FF") << 2 << 305;
        // Times go out as 32-bit little-endian values, so 0x01020304 becomes 04 03 02 01. Both -1
        // and 2^32-1 give FF FF FF FF, -2^31 gives 00 00 00 80, and a missing Time is sent as
        // zero.
        QTest::newRow("703 summary") << 703 << int(Activity) << qint64(0x01020304) << 0 << hexBytes("1732FF04030201") << 2
                                     << 305;
        QTest::newRow("703 without Time") << 703 << int(ActivityNoTime) << qint64(0) << 0 << hexBytes("1732FF00000000")
                                          << 2 << 305;
        QTest::newRow("703 negative Time") << 703 << int(Activity) << qint64(-1) << 0 << hexBytes("1732FFFFFFFFFF") << 2
                                           << 305;
        QTest::newRow("703 Time 2^32-1") << 703 << int(Activity) << qint64(4294967295LL) << 0 << hexBytes("1732FFFFFFFFFF")
                                         << 2 << 305;
        QTest::newRow("703 Time -2^31") << 703 << int(Activity) << qint64(-2147483648LL) << 0 << hexBytes("1732FF00000080")
                                        << 2 << 305;
        QTest::newRow("706 laps") << 706 << int(Activity) << qint64(7) << 0 << hexBytes("1734FF07000000") << 2 << 305;
        QTest::newRow("709 gps info") << 709 << int(Activity) << qint64(7) << 0 << hexBytes("1736FF07000000") << 2 << 309;
        // For 300 points the short form carries 299 (2B 01 00 00), one less than the count.
        QTest::newRow("711 short, 300 points") << 711 << int(Nema) << qint64(5) << 300
                                               << hexBytes("173CFF05000000000000002B010000") << 2 << 305;
        QTest::newRow("712 long, 1 point") << 712 << int(Nema) << qint64(5) << 1
                                           << hexBytes("173CFF050000000000000000000000" "01000100") << 2 << 305;
        QTest::newRow("722 sync time") << 722 << int(NoArgs) << qint64(0) << 0 << hexBytes("1709FF0100005F") << 3 << 305;
        QTest::newRow("724 daily count") << 724 << int(NoArgs) << qint64(0) << 0 << hexBytes("1743FF") << 2 << 308;
        // The count 65541 appears whole as 05 00 01 00 after two zero bytes, so it is not cut to
        // 16 bits.
        QTest::newRow("726 daily, 2^16+5") << 726 << int(Fitness) << qint64(0) << 65541 << hexBytes("1745FF000005000100")
                                           << 2 << 305;
        QTest::newRow("730 remove daily") << 730 << int(NoArgs) << qint64(0) << 0 << hexBytes("1749FF") << 4 << 308;
        QTest::newRow("732 session") << 732 << int(NoArgs) << qint64(0) << 0 << hexBytes("1738FF") << 2 << 305;
        QTest::newRow("734 confirm clear") << 734 << int(NoArgs) << qint64(0) << 0 << hexBytes("173EFF") << 6 << 305;
        // 736 takes its time from ActivityInfo's int field, so -2 goes out as FE FF FF FF.
        QTest::newRow("736 remove activity") << 736 << int(Info) << qint64(-2) << 0 << hexBytes("1741FFFEFFFFFF") << 5 << 305;
        QTest::newRow("738 EPO start") << 738 << int(NoArgs) << qint64(0) << 0 << hexBytes("174BFF") << 7 << 305;
        QTest::newRow("742 EPO finish") << 742 << int(NoArgs) << qint64(0) << 0 << hexBytes("1760FF") << 9 << 305;
    }

    void requests()
    {
        QFETCH(int, message);
        QFETCH(int, argKind);
        QFETCH(qint64, time);
        QFETCH(int, count);
        QFETCH(QByteArray, payload);
        QFETCH(int, state);
        QFETCH(int, timer);
        Fixture f;
        f.request(message, makeArgs(argKind, time, count));
        QCOMPARE(f.rec.messages.size(), 1);
        QCOMPARE(f.rec.messages[0].target, int(SysModsEnum::ModuleCup));
        QCOMPARE(f.rec.messages[0].message, int(MessageEnum::MsgCupDataReq));
        QCOMPARE(f.rec.messages[0].bytes, payload);
        QCOMPARE(f.rec.messages[0].length, payload.size());
        QCOMPARE(f.rcp.state, state);
        QCOMPARE(f.rcp._t305WaitForPeerAckTimer.isActive(), timer == 305);
        QCOMPARE(f.rcp._t308WaitForPeerAckTimer.isActive(), timer == 308);
        QCOMPARE(f.rcp._t309WaitForPeerAckTimer.isActive(), timer == 309);
    }

    // A second request while one waits is refused with 0x20001 and changes nothing: no second
    // send, state stays 2, the first request's t309 keeps running and t305 stays off.
    void busyRequestRefused()
    {
        Fixture f;
        EventArgsActivity activity;
        f.request(709, makeArgs(Activity, 1, 0));
        f.request(700);
        QCOMPARE(f.rec.errors.size(), 1);
        QCOMPARE(f.rec.errors[0].first, 0x20001);
        QCOMPARE(f.sent().size(), 1);
        QCOMPARE(f.rcp.state, 2);
        QVERIFY(f.rcp._t309WaitForPeerAckTimer.isActive());
        QVERIFY(!f.rcp._t305WaitForPeerAckTimer.isActive());
    }

    // A point count of zero or below is refused with 0x20002 before anything is sent, and the
    // module stays idle in state 1.
    void pointRequestNeedsAPoint()
    {
        Fixture f;
        f.request(712, makeArgs(Nema, 1, 0));
        f.request(711, makeArgs(Nema, 1, -3));
        QVERIFY(f.sent().isEmpty());
        QCOMPARE(f.rec.errors.size(), 2);
        QCOMPARE(f.rec.errors[0].first, 0x20002);
        QCOMPARE(f.rcp.state, 1);
    }

    // A time that names no 32-bit start time must never become another activity's time 0.
    void unusableTimesRefused_data()
    {
        // The rows bound the accepted range to whole numbers from -2^31 through 2^32-1. 2^32,
        // 1e12, -2^31-1, 1.5, NaN and both infinities each fall outside it.
        QTest::addColumn<int>("message");
        QTest::addColumn<double>("time");
        QTest::newRow("summary, 2^32") << 703 << 4294967296.0;
        QTest::newRow("laps, 1e12") << 706 << 1e12;
        QTest::newRow("gps info, below -2^31") << 709 << -2147483649.0;
        QTest::newRow("summary, fraction") << 703 << 1.5;
        QTest::newRow("summary, NaN") << 703 << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("points, infinity") << 712 << std::numeric_limits<double>::infinity();
        QTest::newRow("short points, -infinity") << 711 << -std::numeric_limits<double>::infinity();
    }

    // Time is overwritten with a double after makeArgs, so the check must work on the stored
    // number itself. Each refusal sends nothing, raises 0x20002 once, keeps state 1 with no reply
    // timer and logs one error.
    void unusableTimesRefused()
    {
        QFETCH(int, message);
        QFETCH(double, time);
        Fixture f;
        LogMark log;
        log.set();
        QObject* args = makeArgs(message == 711 || message == 712 ? Nema : Activity, 0, 5);
        if (auto* a = qobject_cast<EventArgsActivity*>(args))
            a->record.insert(QStringLiteral("Time"), time);
        else if (auto* n = qobject_cast<EventArgsActivityNema*>(args))
            n->record.insert(QStringLiteral("Time"), time);
        f.request(message, args);
        QVERIFY(f.sent().isEmpty());
        QCOMPARE(f.rec.errors.size(), 1);
        QCOMPARE(f.rec.errors[0].first, 0x20002);
        QCOMPARE(f.rcp.state, 1);
        QVERIFY(!f.rcp._t305WaitForPeerAckTimer.isActive() && !f.rcp._t309WaitForPeerAckTimer.isActive());
        QCOMPARE(log.count("Error", QStringLiteral("no 32-bit start time")), 1);
    }

    // A request missing its arguments, or given the wrong class (726 with an EventArgsActivity),
    // is dropped without any message or bus error. Only an error log naming the module remains,
    // and the module stays idle.
    void missingArgsDropped()
    {
        Fixture f;
        LogMark log;
        log.set();
        f.request(703);
        f.request(726, new EventArgsActivity());
        QVERIFY(f.rec.messages.isEmpty());
        QCOMPARE(f.rcp.state, 1);
        QCOMPARE(log.count("Error", QStringLiteral("SysModRcp")), 2);
    }

    // Requests that have a failure event (723, 731, 737, 735) report expiry through it with
    // EventArgsInteger 0 and a Warn line. The rest raise bus error 0x20003 whose text names the
    // timer.
    void timeouts_data()
    {
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("argKind");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<int>("event");      // 0: an error instead
        QTest::addColumn<QString>("text");   // error text or Warn line
        QTest::newRow("sync time") << 722 << int(NoArgs) << "_t305WaitForPeerAckTimer_onExpiryGenericHandler" << 723
                                   << "Sync Time Failed.";
        QTest::newRow("remove daily") << 730 << int(NoArgs) << "_t308WaitForPeerAckTimer_onExpiryGenericHandler" << 731
                                      << "Removing fitness data failed.";
        QTest::newRow("remove activity") << 736 << int(Info) << "_t305WaitForPeerAckTimer_onExpiryGenericHandler" << 737
                                         << "Removing activity failed.";
        QTest::newRow("confirm clear") << 734 << int(NoArgs) << "_t305WaitForPeerAckTimer_onExpiryGenericHandler" << 735
                                       << "Confirming clear failed.";
        QTest::newRow("list") << 700 << int(NoArgs) << "_t305WaitForPeerAckTimer_onExpiryGenericHandler" << 0
                              << "t305 timeout.";
        QTest::newRow("daily count") << 724 << int(NoArgs) << "_t308WaitForPeerAckTimer_onExpiryGenericHandler" << 0
                                     << "t308 timeout.";
        QTest::newRow("gps info") << 709 << int(Activity) << "_t309WaitForPeerAckTimer_onExpiryGenericHandler" << 0
                                  << "t309 timeout.";
        QTest::newRow("EPO finish") << 742 << int(NoArgs) << "_t305WaitForPeerAckTimer_onExpiryGenericHandler" << 0
                                    << "t305 timeout.";
    }

    // target is moved to ModuleLocalFile first, so the checks show that expiry restores target 3
    // besides returning to state 1 and stopping every reply timer.
    void timeouts()
    {
        QFETCH(int, message);
        QFETCH(int, argKind);
        QFETCH(QString, slot);
        QFETCH(int, event);
        QFETCH(QString, text);
        Fixture f;
        f.rcp.target = SysModsEnum::ModuleLocalFile;
        f.request(message, makeArgs(argKind, 1, 0));
        LogMark log;
        log.set();
        f.expire(slot.toLatin1().constData());
        QCOMPARE(f.rcp.state, 1);
        QCOMPARE(f.rcp.target, 3);
        QVERIFY(!f.rcp._t305WaitForPeerAckTimer.isActive() && !f.rcp._t308WaitForPeerAckTimer.isActive()
                && !f.rcp._t309WaitForPeerAckTimer.isActive());
        if (event) {
            QCOMPARE(f.eventCodes(), QList<int>{event});
            QCOMPARE(f.events()[0].className, QStringLiteral("EventArgsInteger"));
            QCOMPARE(f.events()[0].value, 0);
            QCOMPARE(log.count("Warn", text), 1);
            QVERIFY(f.rec.errors.isEmpty());
        } else {
            QVERIFY(f.events().isEmpty());
            QCOMPARE(f.rec.errors.size(), 1);
            QCOMPARE(f.rec.errors[0], qMakePair(0x20003, text));
        }
    }

    // 744 goes out even while the list request waits: no busy error, and the state stays 2.
    void iei40NeverRefused()
    {
        Fixture f;
        f.request(700);
        f.request(744);
        QCOMPARE(f.sent().last(), hexBytes("1740FF"));
        QCOMPARE(f.rcp.state, 2);
        QVERIFY(f.rec.errors.isEmpty());
    }

    // Each header record gives four events in order (715, 717, 718, 701): the start time, the raw
    // reply, an event without arguments, then the assembled record. The count record adds 702 and
    // returns to state 1. Between records state stays 2 and t305 stays armed.
    void activityList()
    {
        Fixture f;
        Globals::instance()->gid = QStringLiteral("123456789012");
        f.request(700);
        // After the time, 05 becomes typeID 5 and 14 becomes timezoneValue 20, which also selects
        // timezoneNames[20].
        const QByteArray h1 = recordReply(0x31, 0x06, le32(1577836800) + hexBytes("0514"));
        const QByteArray h2 = recordReply(0x31, 0x06, le32(-5) + hexBytes("01FF"));
        f.reply(h1);
        QCOMPARE(f.rcp.state, 2);
        QVERIFY(f.rcp._t305WaitForPeerAckTimer.isActive());
        f.reply(h2);
        f.reply(recordReply(0x31, 0x07, le32(2)));
        QCOMPARE(f.eventCodes(), (QList<int>{715, 717, 718, 701, 715, 717, 718, 701, 702}));
        const QList<BusMessage> ev = f.events();
        QCOMPARE(ev[0].time, 1577836800);
        QCOMPARE(ev[1].bytes, h1);
        QVERIFY(!ev[2].hasArgs);
        // ownerGID is gid "123456789012" read as a 64-bit number, and sourceID is the start time
        // written in decimal.
        QJsonObject expected{{"Time", 1577836800},
                             {"timezoneValue", 20},
                             {"title", ""},
                             {"description", ""},
                             {"timezone", Globals::instance()->timezoneNames.at(20)},
                             {"visibility", 0},
                             {"typeID", 5},
                             {"ownerGID", qint64(123456789012)},
                             {"sourceName", "TessorArda"},
                             {"sourceID", "1577836800"},
                             {"nmeaVer", "2"}};
        QCOMPARE(ev[3].record, expected);
        // A zone index past the list has no name; a negative start time stays negative.
        QCOMPARE(ev[7].record.value("timezone").toString(), QString());
        QCOMPARE(ev[7].record.value("timezoneValue").toInt(), 255);
        QCOMPARE(ev[7].record.value("sourceID").toString(), QStringLiteral("-5"));
        QCOMPARE(ev[8].count, 2);
        QCOMPARE(f.rcp.state, 1);
        QVERIFY(!f.rcp._t305WaitForPeerAckTimer.isActive());
        // gid lives in the shared Globals, so it is cleared before later cases run.
        Globals::instance()->gid.clear();
    }

    // A count record of only two bytes still ends the list, reporting 0.
    void countTooShort()
    {
        Fixture f;
        f.request(700);
        f.reply(recordReply(0x31, 0x07, hexBytes("0300")));
        QCOMPARE(f.eventCodes(), QList<int>{702});
        QCOMPARE(f.events()[0].count, 0);
    }

    void nextRequestFromInsideTheEvent()
    {
        Fixture f;
        // The next request is sent from inside the count event. It is accepted without a busy
        // error only if the module is already idle when it emits that event.
        f.rec.onMessage = [&f](const BusMessage& m) {
            if (m.message == MessageEnum::MsgRcpActivityCountInd)
                f.rcp.handleEvent(11, MessageEnum::MsgRcpBeginSessionReq, nullptr);
        };
        f.request(700);
        f.reply(recordReply(0x31, 0x07, le32(0)));
        QVERIFY(f.rec.errors.isEmpty());
        QCOMPARE(f.sent().last(), hexBytes("1738FF"));
        QCOMPARE(f.rcp.state, 2);
        QVERIFY(f.rcp._t305WaitForPeerAckTimer.isActive());
    }

    // A replay answers inside the request's own emission.
    void answerInsideTheRequest()
    {
        Fixture f;
        f.rcp.target = SysModsEnum::ModuleLocalFile;
        // The reply is fed synchronously inside transferData, before request() returns. For it to
        // be taken, the module must already be waiting with t305 armed when it emits, and the
        // timer must end stopped.
        QObject::connect(&f.rcp, &SysModBase::transferData, [&f](int target, int message, QObject*) {
            if (target == SysModsEnum::ModuleLocalFile && message == MessageEnum::MsgCupDataReq)
                f.reply(replyOf(0x39));
        });
        f.request(732);
        QCOMPARE(f.eventCodes(), QList<int>{733});
        QCOMPARE(f.rcp.state, 1);
        QVERIFY(!f.rcp._t305WaitForPeerAckTimer.isActive());
    }

    // Replies nothing should consume: one while idle, a record for another request and an EPO
    // start status with no start pending, each warned as dropped. A product-information reply and
    // a bare prefix with length 0 are dropped without a warning.
    void unansweredRepliesDropped_data()
    {
        QTest::addColumn<int>("request");   // 0: none outstanding
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("warned");
        QTest::newRow("session reply while idle") << 0 << replyOf(0x39) << true;
        QTest::newRow("summary reply to the list request") << 700 << recordReply(0x33, 0x08, QByteArray(34, 0)) << true;
        QTest::newRow("late EPO start status") << 0 << replyOf(0x4C, hexBytes("01")) << true;
        QTest::newRow("product-information reply") << 700 << hexBytes("1116036162") << false;
        QTest::newRow("prefix only") << 700 << hexBytes("111800") << false;
    }

    // A dropped reply leaves a waiting request untouched: state 2 with t305 armed if a request was
    // made, idle otherwise.
    void unansweredRepliesDropped()
    {
        QFETCH(int, request);
        QFETCH(QByteArray, payload);
        QFETCH(bool, warned);
        Fixture f;
        if (request)
            f.request(request);
        LogMark log;
        log.set();
        f.reply(payload);
        QVERIFY(f.events().isEmpty());
        QCOMPARE(f.rcp.state, request ? 2 : 1);
        QCOMPARE(f.rcp._t305WaitForPeerAckTimer.isActive(), request != 0);
        QCOMPARE(log.count("Warn", QStringLiteral("dropped")), warned ? 1 : 0);
    }

    // Records the parser cannot take: unknown types, and known types one byte short (a 0x1A lap
    // record needs 33 bytes, so 32 fails). Summary, lap and point replies still emit 717 with the
    // raw bytes, daily replies emit 720 and list replies nothing. Then 0x20004 carries the type in
    // decimal as "IEI: n", or 0 when the reply has no type byte.
    void unknownRecords_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QList<int>>("events");
        QTest::addColumn<QString>("text");
        QTest::newRow("summary 0x20") << 703 << recordReply(0x33, 0x20, QByteArray(40, 1)) << QList<int>{717} << "IEI: 32";
        QTest::newRow("summary short") << 703 << recordReply(0x33, 0x08, QByteArray(33, 1)) << QList<int>{717} << "IEI: 8";
        QTest::newRow("summary no type") << 703 << replyOf(0x33) << QList<int>{717} << "IEI: 0";
        QTest::newRow("lap 0x20") << 706 << recordReply(0x35, 0x20, QByteArray(40, 1)) << QList<int>{717} << "IEI: 32";
        QTest::newRow("lap short swim") << 706 << recordReply(0x35, 0x1A, QByteArray(32, 1)) << QList<int>{717} << "IEI: 26";
        QTest::newRow("point 0x20") << 712 << recordReply(0x3D, 0x20, QByteArray(54, 1)) << QList<int>{717} << "IEI: 32";
        QTest::newRow("point 0xFA") << 712 << recordReply(0x3D, 0xFA, QByteArray(54, 1)) << QList<int>{717} << "IEI: 250";
        QTest::newRow("point 5 bytes") << 712 << hexBytes("1118023DFF") << QList<int>{717} << "IEI: 0";
        QTest::newRow("point short") << 712 << recordReply(0x3D, 0x0B, QByteArray(53, 1)) << QList<int>{717} << "IEI: 11";
        QTest::newRow("daily 0x05") << 726 << recordReply(0x46, 0x05, QByteArray(11, 1)) << QList<int>{720} << "IEI: 5";
        QTest::newRow("daily short") << 726 << recordReply(0x46, 0x04, QByteArray(10, 1)) << QList<int>{720} << "IEI: 4";
        QTest::newRow("list 0x08") << 700 << recordReply(0x31, 0x08, QByteArray(6, 1)) << QList<int>{} << "IEI: 8";
        QTest::newRow("list short header") << 700 << recordReply(0x31, 0x06, QByteArray(5, 1)) << QList<int>{} << "IEI: 6";
    }

    void unknownRecords()
    {
        QFETCH(int, request);
        QFETCH(QByteArray, payload);
        QFETCH(QList<int>, events);
        QFETCH(QString, text);
        Fixture f;
        f.request(request, makeArgs(request == 712 ? Nema : request == 726 ? Fitness : Activity, 1, 10));
        LogMark log;
        log.set();
        f.reply(payload);
        QCOMPARE(f.eventCodes(), events);
        QCOMPARE(f.rec.errors.size(), 1);
        QCOMPARE(f.rec.errors[0], qMakePair(0x20004, text));
        // The exchange is over: the driver may go on, nothing waits for a timer.
        QCOMPARE(f.rcp.state, 1);
        QVERIFY(!f.rcp._t305WaitForPeerAckTimer.isActive());
        // Summary requests also log an Info line naming an unknown type; the short type 8 row is
        // left out of that check.
        if (request == 703 && text != QLatin1String("IEI: 8"))
            QCOMPARE(log.count("Info", QStringLiteral("Get unknown summary IEI=") + text.mid(5)), 1);
    }

    // A type 9 summary record of 138 bytes gives 717 then 705 and ends the exchange. Lap records
    // of types 0x0A (34 bytes), 0x13 (36) and 0x1A (33) each give 717 and 707 while t305 stays
    // armed. The type 7 count ends with 708 carrying 3.
    void summaryAndLaps()
    {
        Fixture f;
        f.request(703, makeArgs(Activity, 1, 0));
        f.reply(recordReply(0x33, 0x09, QByteArray(138, 0)));
        QCOMPARE(f.eventCodes(), (QList<int>{717, 705}));
        QCOMPARE(f.rcp.state, 1);
        f.rec.clear();
        f.request(706, makeArgs(Activity, 1, 0));
        f.reply(recordReply(0x35, 0x0A, QByteArray(34, 0)));
        QVERIFY(f.rcp._t305WaitForPeerAckTimer.isActive());
        f.reply(recordReply(0x35, 0x13, QByteArray(36, 0)));
        f.reply(recordReply(0x35, 0x1A, QByteArray(33, 0)));
        f.reply(recordReply(0x35, 0x07, le32(3)));
        QCOMPARE(f.eventCodes(), (QList<int>{717, 707, 717, 707, 717, 707, 717, 708}));
        QCOMPARE(f.events().last().count, 3);
        QCOMPARE(f.rcp.state, 1);
    }

    // The 709 reply is a single type 7 count record that ends the t309 wait with 710.
    void trackPoints()
    {
        Fixture f;
        f.request(709, makeArgs(Activity, 1, 0));
        f.reply(replyOf(0x37, hexBytes("07") + le32(3)));
        QCOMPARE(f.eventCodes(), (QList<int>{717, 710}));
        QCOMPARE(f.events().last().count, 3);
        QVERIFY(!f.rcp._t309WaitForPeerAckTimer.isActive());
        f.rec.clear();
        f.request(712, makeArgs(Nema, 1, 3));
        // For a 0x0B point record the lap comes from byte 50 of the record, 7 here. Types 0xF2 and
        // 0xF7 report the type value itself as lap (242, 247) although byte 50 of the 0xF2 record
        // is 7, and 0xF7 needs only 33 bytes.
        QByteArray full(54, 0);
        full[50] = 7;
        f.reply(recordReply(0x3D, 0x0B, full));
        f.reply(recordReply(0x3D, 0xF2, full));
        f.reply(recordReply(0x3D, 0xF7, QByteArray(33, 0)));
        f.reply(recordReply(0x3D, 0x07, le32(3)));
        QCOMPARE(f.eventCodes(), (QList<int>{717, 713, 717, 713, 717, 713, 717, 714}));
        QCOMPARE(f.events()[1].record.value("lap").toInt(), 7);
        QCOMPARE(f.events()[3].record.value("lap").toInt(), 242);
        QCOMPARE(f.events()[3].record.value("elevation").toDouble(), 0.0);
        QCOMPARE(f.events()[5].record.value("lap").toInt(), 247);
        QCOMPARE(f.rcp.state, 1);
    }

    // 724 answers with 720 then 725 as EventArgsTotalFitnessDataCount, and t308 stops.
    void dailyData()
    {
        Fixture f;
        f.request(724);
        f.reply(replyOf(0x44, hexBytes("07") + le32(2)));
        QCOMPARE(f.eventCodes(), (QList<int>{720, 725}));
        QCOMPARE(f.events()[1].className, QStringLiteral("EventArgsTotalFitnessDataCount"));
        QCOMPARE(f.events()[1].count, 2);
        QVERIFY(!f.rcp._t308WaitForPeerAckTimer.isActive());
        f.rec.clear();
        // Type 3 records (7 bytes) give 727 and type 4 records (11 bytes) give 728, each after a
        // 720 with the raw reply. 50 00 read little-endian gives score "80", and the third 16-bit
        // field gives calories "3". The type 7 count ends with 729 as EventArgsFitnessDataNema
        // with an empty record.
        f.request(726, makeArgs(Fitness, 0, 2));
        f.reply(recordReply(0x46, 0x03, hexBytes("00" "5000" "00000000")));
        f.reply(recordReply(0x46, 0x04, hexBytes("00" "0100" "0200" "0300" "00000000")));
        f.reply(recordReply(0x46, 0x07, le32(2)));
        QCOMPARE(f.eventCodes(), (QList<int>{720, 727, 720, 728, 720, 729}));
        QCOMPARE(f.events()[1].record.value("score").toString(), QStringLiteral("80"));
        QCOMPARE(f.events()[3].record.value("calories").toString(), QStringLiteral("3"));
        QCOMPARE(f.events()[5].className, QStringLiteral("EventArgsFitnessDataNema"));
        QCOMPARE(f.events()[5].count, 2);
        QVERIFY(f.events()[5].record.isEmpty());
        f.rec.clear();
        LogMark log;
        log.set();
        // Removing daily data succeeds on an 0x4A reply with 731 without arguments, unlike its
        // timeout, which carries EventArgsInteger 0.
        f.request(730);
        f.reply(replyOf(0x4A));
        QCOMPARE(f.eventCodes(), QList<int>{731});
        QVERIFY(!f.events()[0].hasArgs);
        QCOMPARE(log.count("Info", QStringLiteral("Removing fitness data successed.")), 1);
    }

    // The sync-time reply is IEI 0x13; success is 723 without arguments, while the timeout sends
    // EventArgsInteger 0.
    void syncTimeReply()
    {
        Fixture f;
        LogMark log;
        log.set();
        f.request(722);
        f.reply(replyOf(0x13));
        QCOMPARE(f.eventCodes(), QList<int>{723});
        QVERIFY(!f.events()[0].hasArgs);
        QCOMPARE(log.count("Info", QStringLiteral("Sync Time Successed.")), 1);
    }

    // Files go out in blocks of at most 73 bytes: 150 bytes gives 73, 73 and 4, and an empty file
    // sends no block.
    void epoUpload_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("blocks");
        QTest::newRow("150 bytes") << 150 << QList<int>{73, 73, 4};
        QTest::newRow("73 bytes") << 73 << QList<int>{73};
        QTest::newRow("empty") << 0 << QList<int>{};
    }

    // Each 0x4E acknowledgement releases the next block, sent as 174DFF plus file bytes, so
    // joining everything after those three bytes rebuilds the file. Progress events report 0 first
    // and then each block's size. The upload ends with 741 without arguments, in state 1 with
    // epoFile released.
    void epoUpload()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, blocks);
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorva-rcp-XXXXXX"));
        const QString path = dir.filePath("epo.dat");
        QByteArray content;
        for (int i = 0; i < size; ++i)
            content.append(char(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        Fixture f;
        auto* info = new EventArgsEPOInfo();
        info->filePath = path;
        f.request(740, info);
        for (int i = 0; i < blocks.size(); ++i) {
            QCOMPARE(f.rcp.state, 8);
            f.reply(replyOf(0x4E));
        }
        QList<int> progress;
        for (const BusMessage& m : f.events()) {
            if (m.message == MessageEnum::MsgEpoProgressInd)
                progress.append(m.count);
        }
        QCOMPARE(progress, QList<int>{0} + blocks);
        QCOMPARE(f.eventCodes().last(), 741);
        QVERIFY(!f.events().last().hasArgs);
        QByteArray sentData;
        for (const QByteArray& p : f.sent()) {
            QVERIFY(p.startsWith(hexBytes("174DFF")));
            sentData += p.mid(3);
        }
        QCOMPARE(sentData, content);
        QCOMPARE(f.sent().size(), blocks.size());
        QCOMPARE(f.rcp.state, 1);
        QVERIFY(!f.rcp.epoFile);
    }

    // A file that cannot be opened fails at once: nothing is sent, 741 comes with
    // EventArgsInteger, and one EPO error is logged.
    void epoMissingFileFails()
    {
        Fixture f;
        LogMark log;
        log.set();
        auto* info = new EventArgsEPOInfo();
        info->filePath = QStringLiteral("/nonexistent/epo.dat");
        f.request(740, info);
        QVERIFY(f.sent().isEmpty());
        QCOMPARE(f.eventCodes(), QList<int>{741});
        QCOMPARE(f.events()[0].className, QStringLiteral("EventArgsInteger"));
        QCOMPARE(f.rcp.state, 1);
        QCOMPARE(log.count("Error", QStringLiteral("EPO")), 1);
    }

    void epoBlockResentThenGivenUp()
    {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorva-rcp-XXXXXX"));
        QFile file(dir.filePath("epo.dat"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'e'));
        file.close();
        Fixture f;
        auto* info = new EventArgsEPOInfo();
        info->filePath = file.fileName();
        f.request(740, info);
        LogMark log;
        log.set();
        // Each t305 expiry resends the same first block, so five expiries make six identical sends
        // and the events stay at the single 801. The sixth expiry gives up with 741 as
        // EventArgsInteger, returns to state 1 and releases the file.
        for (int i = 0; i < 5; ++i)
            f.expire("_t305WaitForPeerAckTimer_onExpiryGenericHandler");
        QCOMPARE(f.sent().size(), 6);
        for (const QByteArray& p : f.sent())
            QCOMPARE(p, hexBytes("174DFF") + QByteArray(73, 'e'));
        QCOMPARE(f.eventCodes(), QList<int>{801});
        f.expire("_t305WaitForPeerAckTimer_onExpiryGenericHandler");
        QCOMPARE(f.eventCodes(), (QList<int>{801, 741}));
        QCOMPARE(f.events().last().className, QStringLiteral("EventArgsInteger"));
        QCOMPARE(log.count("Error", QStringLiteral("Updating EPO failed.")), 1);
        QCOMPARE(f.rcp.state, 1);
        QVERIFY(!f.rcp.epoFile);
    }

    // A start status of 1 gives 739 carrying 1 and clears epoRetryCount.
    void epoStart()
    {
        Fixture f;
        f.request(738);
        f.reply(replyOf(0x4C, hexBytes("01")));
        QCOMPARE(f.eventCodes(), QList<int>{739});
        QCOMPARE(f.events()[0].value, 1);
        QCOMPARE(f.rcp.epoRetryCount, 0);
        QCOMPARE(f.rcp.state, 1);
    }

    // "Not ready" answers are retried a second later, five times, then given up.
    void epoStartNotReadyLimited()
    {
        Fixture f;
        LogMark log;
        log.set();
        f.request(738);
        // Each not-ready answer arms the delay timer and raises epoRetryCount. The delay handler
        // sends the start again and re-enters state 7. After five retries the next answer fails
        // instead: 741 with EventArgsInteger 0, after six start requests in all.
        for (int i = 1; i <= 5; ++i) {
            f.reply(replyOf(0x4C));   // too short for a status: not ready
            QVERIFY(f.rcp._delayStartEPOTimer.isActive());
            QCOMPARE(f.rcp.epoRetryCount, i);
            f.expire("_delayStartEPOHandler");
            QCOMPARE(f.rcp.state, 7);
        }
        QCOMPARE(f.sent().size(), 6);
        f.reply(replyOf(0x4C, hexBytes("00")));
        QVERIFY(!f.rcp._delayStartEPOTimer.isActive());
        QCOMPARE(f.eventCodes(), QList<int>{741});
        QCOMPARE(f.events()[0].value, 0);
        QCOMPARE(f.events()[0].className, QStringLiteral("EventArgsInteger"));
        QCOMPARE(log.count("Error", QStringLiteral("Start EPO failed.")), 1);
    }

    // A failed upload leaves no count behind: the next one gets every retry again.
    void epoNextUploadGetsItsRetries()
    {
        Fixture f;
        f.request(738);
        for (int i = 1; i <= 5; ++i) {
            f.reply(replyOf(0x4C));
            f.expire("_delayStartEPOHandler");
        }
        f.reply(replyOf(0x4C));
        QCOMPARE(f.eventCodes(), QList<int>{741});
        f.rec.messages.clear();
        // epoRetryCount starts over on a new start, so the first not-ready answer counts as retry
        // 1 instead of failing at once.
        f.request(738);
        f.reply(replyOf(0x4C));   // not ready: retried, not given up
        QVERIFY(f.rcp._delayStartEPOTimer.isActive());
        QCOMPARE(f.rcp.epoRetryCount, 1);
        QVERIFY(f.eventCodes().isEmpty());
        f.expire("_delayStartEPOHandler");
        f.reply(replyOf(0x4C, hexBytes("01")));
        QCOMPARE(f.eventCodes(), QList<int>{739});
    }

    // A t305 expiry on the start request is handled like not ready: state returns to 1, the delay
    // timer is armed and epoRetryCount becomes 1.
    void epoStartTimeoutRetries()
    {
        Fixture f;
        f.request(738);
        f.expire("_t305WaitForPeerAckTimer_onExpiryGenericHandler");
        QCOMPARE(f.rcp.state, 1);
        QVERIFY(f.rcp._delayStartEPOTimer.isActive());
        QCOMPARE(f.rcp.epoRetryCount, 1);
        // Another request (or a reset) stops the pending start.
        f.request(700);
        QVERIFY(!f.rcp._delayStartEPOTimer.isActive());
        f.rcp.reset();
        f.request(738);
        f.expire("_t305WaitForPeerAckTimer_onExpiryGenericHandler");
        f.rcp.reset();
        QVERIFY(!f.rcp._delayStartEPOTimer.isActive());
        QVERIFY(!f.rcp._t305WaitForPeerAckTimer.isActive());
    }

    void epoFinishPassesTheReply()
    {
        Fixture f;
        f.request(742);
        EventArgsCupDataInd ind;
        ind.payload = replyOf(0x61, hexBytes("00"));
        f.rcp.handleEvent(11, MessageEnum::MsgCupDataInd, &ind);
        QCOMPARE(f.eventCodes(), QList<int>{743});
        // The event passes the caller's indication object itself, matched by pointer, so the reply
        // bytes reach the listener unparsed.
        QCOMPARE(f.events()[0].object, static_cast<QObject*>(&ind));
        QCOMPARE(f.rcp.state, 1);
    }

    // reset returns target to 3 (set to 2 here) and state to 1, and stops t309. The reply that
    // would have answered the 709 request is then dropped without events.
    void resetStopsEverything()
    {
        Fixture f;
        f.rcp.target = 2;
        f.request(709, makeArgs(Activity, 1, 0));
        f.rcp.reset();
        QCOMPARE(f.rcp.state, 1);
        QCOMPARE(f.rcp.target, 3);
        QVERIFY(!f.rcp._t309WaitForPeerAckTimer.isActive());
        // The late answer is not taken.
        f.reply(replyOf(0x37, hexBytes("07") + le32(1)));
        QVERIFY(f.events().isEmpty());
    }
};

QTEST_MAIN(TestRcp)
#include "tst_sysmodrcp.moc"
