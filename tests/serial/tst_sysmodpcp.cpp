// Product-information protocol: requests, identity parsing, removal lists, t503.
#include "BusRecorder.h"
#include "MessageEnum.h"
#include "SysModPcp.h"
#include "SysModsEnum.h"

#include "Globals.h"
#include "SingleObject.h"

#include <QtTest>

namespace {

// Delivers a payload as the serial link would, as a MsgCupDataInd carrying an EventArgsCupDataInd.
// The indication lives on this stack frame, so the module must finish with it before handleEvent
// returns.
void reply(SysModPcp& pcp, const QByteArray& payload)
{
    EventArgsCupDataInd ind;
    ind.payload = payload;
    pcp.handleEvent(SysModsEnum::ModulePcp, MessageEnum::MsgCupDataInd, &ind);
}

// Encodes a 32-bit value as four little-endian bytes; it spells the zero count that closes an
// empty removal list.
QByteArray u32(quint32 v)
{
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

} // namespace

class TestPcp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A module's unit test needs neither Globals nor the credential store behind it.
    void cleanupTestCase() { QVERIFY(!SingleObject<Globals>::exists()); }

    // Single-byte commands go to ModuleCup at once and wait for nothing: state stays 0 and t503 is
    // never started. The timer checks pin t503 to a 2000 ms single-shot precise timer, so it does
    // not fire ahead of its interval.
    void simpleCommands()
    {
        SysModPcp pcp;
        BusRecorder rec;
        rec.attach(&pcp);
        QCOMPARE(pcp._t503WaitForPeerAckTimer.interval(), 2000);
        QCOMPARE(pcp._t503WaitForPeerAckTimer.timerType(), Qt::PreciseTimer);
        QVERIFY(pcp._t503WaitForPeerAckTimer.isSingleShot());
        pcp.handleEvent(10, MessageEnum::MsgPcpEnterBootloaderReq, nullptr);
        pcp.handleEvent(10, MessageEnum::MsgPcpCommand00Req, nullptr);
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(rec.messages[0].target, int(SysModsEnum::ModuleCup));
        QCOMPARE(rec.messages[0].message, int(MessageEnum::MsgCupDataReq));
        // Enter-bootloader goes out as the byte 0x12 and Command00 as 0x00, each with length 1.
        QCOMPARE(rec.messages[0].bytes, hexBytes("12"));
        QCOMPARE(rec.messages[0].length, 1);
        QCOMPARE(rec.messages[1].bytes, hexBytes("00"));
        QCOMPARE(pcp.state, 0);
        QVERIFY(!pcp._t503WaitForPeerAckTimer.isActive());
    }

    // Each row is a reply to the device-information request: two prefix bytes, a length byte, then
    // text. The text stops at the first zero byte, at the stated length or at the payload's end,
    // whichever comes first. For example, length 0x02 over "abcdef" gives "ab", and 0x50 over
    // "abc" gives "abc". A payload with no length byte yields an empty string, not a failure.
    void identity_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("text");
        QTest::newRow("well formed") << QByteArray(hexBytes("11160D") + "arda,1.01,Q01") << "arda,1.01,Q01";
        QTest::newRow("zero inside") << QByteArray(hexBytes("111605") + hexBytes("6162006364")) << "ab";
        QTest::newRow("nothing more") << hexBytes("1116") << "";
        QTest::newRow("length past the end") << QByteArray(hexBytes("111650") + "abc") << "abc";
        QTest::newRow("shorter length") << QByteArray(hexBytes("111602") + "abcdef") << "ab";
    }

    // The request sends 0x16, enters state 2 and arms t503. Every row then ends the wait with
    // exactly one confirmation to EndpointPcp carrying the parsed text, back in state 0 with the
    // timer stopped.
    void identity()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, text);
        SysModPcp pcp;
        BusRecorder rec;
        rec.attach(&pcp);
        pcp.handleEvent(10, MessageEnum::MsgPcpDeviceInfoReq, nullptr);
        QCOMPARE(pcp.state, 2);
        QCOMPARE(rec.messages[0].bytes, hexBytes("16"));
        QVERIFY(pcp._t503WaitForPeerAckTimer.isActive());
        reply(pcp, payload);
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(rec.messages[1].target, int(SysModsEnum::EndpointPcp));
        QCOMPARE(rec.messages[1].message, int(MessageEnum::MsgPcpDeviceInfoCnf));
        QCOMPARE(rec.messages[1].className, QStringLiteral("EventArgsStringInfo"));
        QCOMPARE(rec.messages[1].text, text);
        QCOMPARE(pcp.state, 0);
        QVERIFY(!pcp._t503WaitForPeerAckTimer.isActive());
    }

    // On t503 expiry the confirmation carries no arguments, while success always carries
    // EventArgsStringInfo, even with empty text. A reply arriving afterwards finds state 0, so it
    // emits nothing and only logs one warning.
    void identityTimeoutThenLateReplyDropped()
    {
        SysModPcp pcp;
        BusRecorder rec;
        rec.attach(&pcp);
        pcp.handleEvent(10, MessageEnum::MsgPcpDeviceInfoReq, nullptr);
        // The slot is looked up by name at run time, so renaming it makes invokeMethod return
        // false rather than fail to compile.
        QVERIFY(QMetaObject::invokeMethod(&pcp, "_t503WaitForPeerAckTimer_onExpiryGenericHandler"));
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(rec.messages[1].message, int(MessageEnum::MsgPcpDeviceInfoCnf));
        QVERIFY(!rec.messages[1].hasArgs);
        LogMark log;
        log.set();
        reply(pcp, QByteArray(hexBytes("111603") + "abc"));
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(log.count("Warn", QStringLiteral("Identity reply")), 1);
    }

    // Payloads that must not end the identity wait: a data-protocol reply, a lone byte, a
    // different first byte and a different second byte.
    void ignoredPayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("data protocol reply") << hexBytes("11180531FF07");
        QTest::newRow("one byte") << hexBytes("11");
        QTest::newRow("other marker") << hexBytes("121603616263");
        QTest::newRow("other type") << hexBytes("1120");
    }

    // None of these counts as an answer: nothing is emitted beyond the request, state stays 2 and
    // t503 keeps running, so a real reply can still arrive.
    void ignoredPayloads()
    {
        QFETCH(QByteArray, payload);
        SysModPcp pcp;
        BusRecorder rec;
        rec.attach(&pcp);
        pcp.handleEvent(10, MessageEnum::MsgPcpDeviceInfoReq, nullptr);
        reply(pcp, payload);
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(pcp.state, 2);
        QVERIFY(pcp._t503WaitForPeerAckTimer.isActive());
    }

    // Traced for code "abcd" with times 1 and 2: a five-byte header, then a little-endian length
    // of 16, counting the code, count field and times (4 + 4 + 8). Then the code, the count 2 and
    // each time as 32 bits, 5 + 4 + 4 + 4 + 8 = 25 bytes in all. State 4 waits for the
    // acknowledgement 0x11 0x13, which yields a confirmation without arguments.
    void removalRequest()
    {
        SysModPcp pcp;
        BusRecorder rec;
        rec.attach(&pcp);
        EventArgsUploadedActivies list;
        list.modelCode = "abcd";
        list.times = {1, 2};
        pcp.handleEvent(10, MessageEnum::MsgPcpRemoveActivitiesReq, &list);
        QCOMPARE(pcp.state, 4);
        QCOMPARE(rec.messages[0].bytes, hexBytes("1300800000" "10000000" "61626364" "02000000" "01000000" "02000000"));
        QCOMPARE(rec.messages[0].length, 25);
        QVERIFY(pcp._t503WaitForPeerAckTimer.isActive());
        reply(pcp, hexBytes("1113"));
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(rec.messages[1].message, int(MessageEnum::MsgPcpRemoveActivitiesCnf));
        QVERIFY(!rec.messages[1].hasArgs);
        QCOMPARE(pcp.state, 0);
        QVERIFY(!pcp._t503WaitForPeerAckTimer.isActive());
    }

    // With no times the count field still goes out as zero, and the length field drops to 8: the
    // four code bytes plus the count.
    void emptyRemovalList()
    {
        SysModPcp pcp;
        BusRecorder rec;
        rec.attach(&pcp);
        EventArgsUploadedActivies list;
        list.modelCode = "arda";
        pcp.handleEvent(10, MessageEnum::MsgPcpRemoveActivitiesReq, &list);
        QCOMPARE(rec.messages[0].bytes, QByteArray(hexBytes("1300800000" "08000000") + "arda" + u32(0)));
    }

    // 130 start times: parts of 57, 57 and 16, each sent after the previous acknowledgement.
    void longRemovalListSplit()
    {
        SysModPcp pcp;
        BusRecorder rec;
        rec.attach(&pcp);
        EventArgsUploadedActivies list;
        list.modelCode = "civa";
        for (int i = 0; i < 130; ++i)
            list.times.append(1000 + i);
        // With a four-byte code a part is 17 fixed bytes plus 4 per time and must stay within 247
        // bytes. So at most 57 times fit: 17 + 4 * 57 = 245, while 58 would make 249.
        pcp.handleEvent(10, MessageEnum::MsgPcpRemoveActivitiesReq, &list);
        QList<int> sent;
        for (int part : {57, 57, 16}) {
            const QByteArray p = rec.messages.last().bytes;
            QCOMPARE(rec.messages.last().message, int(MessageEnum::MsgCupDataReq));
            QCOMPARE(p.size(), 17 + 4 * part);
            QVERIFY(p.size() <= 247);
            // Offset 5 holds the part's own length field and offset 13 its own count, so every
            // part is a complete request rather than a slice of one.
            QCOMPARE(qFromLittleEndian<quint32>(p.constData() + 5), quint32(8 + 4 * part));
            QCOMPARE(qFromLittleEndian<quint32>(p.constData() + 13), quint32(part));
            for (int i = 0; i < part; ++i)
                sent.append(qFromLittleEndian<qint32>(p.constData() + 17 + 4 * i));
            // The module stays in state 4 between parts; only the acknowledgement of the last part
            // returns it to 0 with the one confirmation.
            QCOMPARE(pcp.state, 4);
            reply(pcp, hexBytes("1113"));
        }
        QCOMPARE(sent, list.times);
        QCOMPARE(rec.codes(), (QList<int>{21, 21, 21, 604}));
        QCOMPARE(pcp.state, 0);
    }

    // Every part of a list carries at least one start time; a model code that
    // leaves no room for one fails the removal at once instead of looping.
    void modelCodeRoom_data()
    {
        QTest::addColumn<int>("codeBytes");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("requests");   // sent, each acknowledged; -1: refused
        // A part is 13 bytes plus the code plus 4 per time, within 247. A 230-byte code leaves
        // exactly one time per part (13 + 230 + 4 = 247), so two times need two requests. With 231
        // bytes even one time makes 248. With 234 an empty list is exactly 247, and with 235
        // nothing fits at all.
        QTest::newRow("230 bytes, room for one time") << 230 << 2 << 2;
        QTest::newRow("231 bytes, no room") << 231 << 1 << -1;
        QTest::newRow("234 bytes, no room") << 234 << 3 << -1;
        QTest::newRow("234 bytes, empty list still fits") << 234 << 0 << 1;
        QTest::newRow("235 bytes, nothing fits") << 235 << 0 << -1;
    }
    // A refused list sends nothing to the link: the only message is the confirmation with
    // EventArgsInteger 0, state returns to 0 and one error is logged. An accepted list sends one
    // request per acknowledgement and ends with a confirmation without arguments.
    void modelCodeRoom()
    {
        QFETCH(int, codeBytes);
        QFETCH(int, times);
        QFETCH(int, requests);
        SysModPcp pcp;
        BusRecorder rec;
        rec.attach(&pcp);
        LogMark log;
        log.set();
        EventArgsUploadedActivies list;
        list.modelCode = QByteArray(codeBytes, 'm');
        for (int i = 0; i < times; ++i)
            list.times.append(100 + i);
        pcp.handleEvent(10, MessageEnum::MsgPcpRemoveActivitiesReq, &list);
        if (requests < 0) {
            QCOMPARE(rec.codes(), QList<int>{604});
            QCOMPARE(rec.messages[0].className, QStringLiteral("EventArgsInteger"));
            QCOMPARE(rec.messages[0].value, 0);
            QCOMPARE(pcp.state, 0);
            QCOMPARE(log.count("Error", QStringLiteral("no room for a start time")), 1);
            return;
        }
        for (int i = 0; i < requests; ++i) {
            QCOMPARE(rec.messages.last().message, int(MessageEnum::MsgCupDataReq));
            QVERIFY(rec.messages.last().bytes.size() <= 247);
            reply(pcp, hexBytes("1113"));
        }
        QCOMPARE(rec.codes().count(21), requests);
        QCOMPARE(rec.codes().last(), 604);
        QVERIFY(rec.messages.last().className.isEmpty());
        QCOMPARE(pcp.state, 0);
    }

    // A t503 expiry during removal ends it with EventArgsInteger 0, unlike the identity timeout,
    // which sends no arguments. State returns to 0, so the wait is over.
    void removalTimeoutFails()
    {
        SysModPcp pcp;
        BusRecorder rec;
        rec.attach(&pcp);
        EventArgsUploadedActivies list;
        list.modelCode = "arda";
        list.times = {5};
        pcp.handleEvent(10, MessageEnum::MsgPcpRemoveActivitiesReq, &list);
        QVERIFY(QMetaObject::invokeMethod(&pcp, "_t503WaitForPeerAckTimer_onExpiryGenericHandler"));
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(rec.messages[1].message, int(MessageEnum::MsgPcpRemoveActivitiesCnf));
        QCOMPARE(rec.messages[1].className, QStringLiteral("EventArgsInteger"));
        QCOMPARE(rec.messages[1].value, 0);
        QCOMPARE(pcp.state, 0);
        // A stray acknowledgement afterwards changes nothing.
        reply(pcp, hexBytes("1113"));
        QCOMPARE(rec.messages.size(), 2);
    }

    // The acknowledgement only answers a removal; in state 2 it is ignored and the identity wait
    // goes on with t503 running.
    void ackWhileWaitingForIdentityIgnored()
    {
        SysModPcp pcp;
        BusRecorder rec;
        rec.attach(&pcp);
        pcp.handleEvent(10, MessageEnum::MsgPcpDeviceInfoReq, nullptr);
        reply(pcp, hexBytes("1113"));
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(pcp.state, 2);
        QVERIFY(pcp._t503WaitForPeerAckTimer.isActive());
    }

    // reset returns to state 0 and stops t503, so the pending expiry cannot fire later.
    void resetStopsTimer()
    {
        SysModPcp pcp;
        pcp.handleEvent(10, MessageEnum::MsgPcpDeviceInfoReq, nullptr);
        pcp.reset();
        QCOMPARE(pcp.state, 0);
        QVERIFY(!pcp._t503WaitForPeerAckTimer.isActive());
    }
};

QTEST_MAIN(TestPcp)
#include "tst_sysmodpcp.moc"
