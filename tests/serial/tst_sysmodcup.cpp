// Frame layers: the watch framing (F0 len payload XOR F5) and the band framing.
#include "BusRecorder.h"
#include "MessageEnum.h"
#include "SysModCup.h"
#include "SysModVelaCup.h"
#include "SysModsEnum.h"

#include "Globals.h"
#include "SingleObject.h"

#include <QtTest>

using ByteList = QList<QByteArray>;
// Lets lists of byte chunks be QTest data columns.
Q_DECLARE_METATYPE(ByteList)

namespace {

// Builds a watch frame: F0, the payload length low byte then high byte, the payload, the XOR of
// the payload bytes only, and F5. Payload 81 gives F0 01 00 81 81 F5. An empty payload gives
// checksum 0, so F0 00 00 00 F5.
QByteArray frame(const QByteArray& payload)
{
    char sum = 0;
    for (char c : payload)
        sum = char(sum ^ c);
    QByteArray out;
    out.append(char(0xF0));
    out.append(char(payload.size() & 0xFF));
    out.append(char(payload.size() >> 8));
    out.append(payload);
    out.append(sum);
    out.append(char(0xF5));
    return out;
}

// Band framing differs only in its last byte, F0 instead of F5: CAFF gives F0 02 00 CA FF 35 F0,
// where 35 is CA XOR FF.
QByteArray bandFrame(const QByteArray& payload)
{
    QByteArray out = frame(payload);
    out[out.size() - 1] = char(0xF0);
    return out;
}

// Hands each chunk to the module as a separate UART data indication, so parser state must carry
// across chunk edges. It then returns the payloads of all recorded data indications in order,
// including any recorded before this call.
template <typename Module>
ByteList feed(Module& module, BusRecorder& rec, const ByteList& chunks)
{
    for (const QByteArray& chunk : chunks) {
        EventArgsUartDataInd ind;
        ind.data = chunk;
        module.handleEvent(module.target, MessageEnum::MsgUartDataInd, &ind);
    }
    ByteList payloads;
    for (const BusMessage& m : rec.messages) {
        if (m.message == MessageEnum::MsgCupDataInd)
            payloads.append(m.bytes);
    }
    return payloads;
}

// A payload longer than a frame carries is refused with an Error line, and nothing is written.
template <typename Module>
void refusesOversizedPayload(int moduleId)
{
    Module cup;
    BusRecorder rec;
    rec.attach(&cup);
    LogMark log;
    log.set();
    EventArgsCupDataReq req;
    // 248 is one more than 247, the largest payload the send tests accept.
    req.payload = QByteArray(248, 'x');
    req.length = 248;
    cup.handleEvent(moduleId, MessageEnum::MsgCupDataReq, &req);
    QVERIFY(rec.messages.isEmpty());
    // Exactly one Error line that names the size.
    QCOMPARE(log.count("Error", QStringLiteral("248 bytes")), 1);
}

} // namespace

class TestFrameLayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A module's unit test needs neither Globals nor the credential store behind it.
    void cleanupTestCase() { QVERIFY(!SingleObject<Globals>::exists()); }

    void receive_data()
    {
        QTest::addColumn<ByteList>("chunks");
        QTest::addColumn<ByteList>("expected");
        // 247 is the largest payload a frame may carry; 248 is refused below.
        const QByteArray p247(247, 'a');
        const QByteArray f81 = hexBytes("F0010081" "81F5");
        const QByteArray f82 = hexBytes("F0010082" "82F5");

        QTest::newRow("good frame") << ByteList{f81} << ByteList{hexBytes("81")};
        // Watch framing delivers an empty payload as an empty indication, unlike band framing.
        QTest::newRow("empty payload") << ByteList{hexBytes("F0000000F5")} << ByteList{QByteArray()};
        QTest::newRow("bad XOR") << ByteList{hexBytes("F001008180F5")} << ByteList{};
        QTest::newRow("bad end byte") << ByteList{hexBytes("F001008181F4")} << ByteList{};
        QTest::newRow("split over three chunks")
            << ByteList{hexBytes("F001"), hexBytes("0081"), hexBytes("81F5")} << ByteList{hexBytes("81")};
        QTest::newRow("one byte per chunk") << ByteList{hexBytes("F0"), hexBytes("01"), hexBytes("00"), hexBytes("81"),
                                                        hexBytes("81"), hexBytes("F5")}
                                            << ByteList{hexBytes("81")};
        QTest::newRow("two frames in one chunk") << ByteList{f81 + f82} << ByteList{hexBytes("81"), hexBytes("82")};
        QTest::newRow("noise before a frame") << ByteList{hexBytes("0011F5FF") + f82} << ByteList{hexBytes("82")};
        QTest::newRow("largest payload") << ByteList{frame(p247)} << ByteList{p247};
        // Length F8 00 is 248, so the parser drops that header and finds f82 by its F0, past the
        // 248 bytes and the 00 00 tail.
        QTest::newRow("248 bytes refused, next frame kept")
            << ByteList{hexBytes("F0F800") + QByteArray(248, 'b') + hexBytes("0000") + f82} << ByteList{hexBytes("82")};
        // F0 05 is followed by F0 where the length high byte should be. Any F0 there restarts the
        // frame, so f81 is still read.
        QTest::newRow("length high byte F0 starts the next frame")
            << ByteList{hexBytes("F005") + f81} << ByteList{hexBytes("81")};
        QTest::newRow("missing end byte: next frame still read")
            << ByteList{hexBytes("F001008181") + f82} << ByteList{hexBytes("82")};
        // An F0 in the checksum slot likewise starts a new frame rather than only failing the old
        // one.
        QTest::newRow("F0 as a wrong checksum starts the next frame")
            << ByteList{hexBytes("F0010081") + f82} << ByteList{hexBytes("82")};
        // After a bad checksum the following F5 is treated as noise, not as the start of anything.
        QTest::newRow("wrong checksum, end byte then skipped")
            << ByteList{hexBytes("F001008100F5") + f81} << ByteList{hexBytes("81")};
        // An empty chunk leaves the parser state unchanged.
        QTest::newRow("empty chunk") << ByteList{QByteArray(), f81} << ByteList{hexBytes("81")};
    }

    // Every delivery must go to the module's target, and no input here, however malformed, may
    // raise a recorder error.
    void receive()
    {
        QFETCH(ByteList, chunks);
        QFETCH(ByteList, expected);
        SysModCup cup;
        cup.target = SysModsEnum::ModuleRcp;
        BusRecorder rec;
        rec.attach(&cup);
        QCOMPARE(feed(cup, rec, chunks), expected);
        for (const BusMessage& m : rec.messages)
            QCOMPARE(m.target, int(SysModsEnum::ModuleRcp));
        QVERIFY(rec.errors.isEmpty());
    }

    void send_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("lengthField");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one byte") << hexBytes("81") << 1 << hexBytes("F001008181F5");
        QTest::newRow("empty") << QByteArray() << 0 << hexBytes("F0000000F5");
        // The frame is built from the payload's own size, not req.length. Two bytes with length 0
        // still give length 02 00 and checksum 17 XOR 18 = 0F.
        QTest::newRow("length field ignored") << hexBytes("1718") << 0 << hexBytes("F0020017180FF5");
        QTest::newRow("largest") << QByteArray(247, 'a') << 247 << frame(QByteArray(247, 'a'));
    }

    void send()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, lengthField);
        QFETCH(QByteArray, expected);
        SysModCup cup;
        BusRecorder rec;
        rec.attach(&cup);
        EventArgsCupDataReq req;
        req.payload = payload;
        req.length = lengthField;
        cup.handleEvent(SysModsEnum::ModuleCup, MessageEnum::MsgCupDataReq, &req);
        // One UART data request per frame, and its length field matches the bytes it carries.
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(rec.messages[0].target, int(SysModsEnum::ModuleUart));
        QCOMPARE(rec.messages[0].message, int(MessageEnum::MsgUartDataReq));
        QCOMPARE(rec.messages[0].bytes, expected);
        QCOMPARE(rec.messages[0].length, expected.size());
    }

    void sendRefusesOversizedPayload()
    {
        refusesOversizedPayload<SysModCup>(SysModsEnum::ModuleCup);
        refusesOversizedPayload<SysModVelaCup>(SysModsEnum::ModuleVelaCup);
    }

    // A reply may trigger the next request from inside the delivery; the receive
    // loop goes on with the following bytes undisturbed.
    void sendDuringDelivery()
    {
        SysModCup cup;
        BusRecorder rec;
        rec.attach(&cup);
        // Sends a reply frame from inside each delivery, re-entering the module while its receive
        // loop is still walking the chunk.
        rec.onMessage = [&cup](const BusMessage& m) {
            if (m.message != MessageEnum::MsgCupDataInd)
                return;
            EventArgsCupDataReq req;
            req.payload = m.bytes;
            cup.sendFrame(&req);
        };
        const ByteList got = feed(cup, rec, {frame(hexBytes("01")) + frame(hexBytes("02"))});
        QCOMPARE(got, (ByteList{hexBytes("01"), hexBytes("02")}));
        // Two frames give two pairs of codes in alternating order: each delivery is followed by
        // the send it triggered before the second frame is parsed.
        QCOMPARE(rec.codes(), (QList<int>{22, 13, 22, 13}));
    }

    void ignoresOtherMessages()
    {
        SysModCup cup;
        BusRecorder rec;
        rec.attach(&cup);
        EventArgsCupDataInd wrong;
        // A data request with the wrong args type and an unknown message with null args must both
        // be ignored, with no output and no crash.
        cup.handleEvent(3, MessageEnum::MsgUartDataReq, &wrong);
        cup.handleEvent(3, 700, nullptr);
        QVERIFY(rec.messages.isEmpty());
    }

    // Band framing.
    void bandReceive_data()
    {
        QTest::addColumn<ByteList>("chunks");
        QTest::addColumn<ByteList>("expected");
        // Band frame for CAFF; its check byte 35 is CA XOR FF.
        const QByteArray f = hexBytes("F00200CAFF35F0");
        ByteList single;
        for (char c : f)
            single.append(QByteArray(1, c));
        QTest::newRow("one chunk") << ByteList{f} << ByteList{hexBytes("CAFF")};
        QTest::newRow("byte by byte") << single << ByteList{hexBytes("CAFF")};
        QTest::newRow("two frames") << ByteList{f + hexBytes("F0020015FFEAF5")}
                                    << ByteList{hexBytes("CAFF"), hexBytes("15FF")};
        QTest::newRow("noise first") << ByteList{hexBytes("0011") + f} << ByteList{hexBytes("CAFF")};
        QTest::newRow("length 248 dropped") << ByteList{hexBytes("F0F800") + f} << ByteList{hexBytes("CAFF")};
        // A short reply begins with the text vela and is passed on whole, prefix and end byte
        // included, rather than stripped to a payload. The next row shows a wrong end byte drops
        // it.
        QTest::newRow("short reply") << ByteList{QByteArray("vela") + hexBytes("010505F0")}
                                     << ByteList{QByteArray("vela") + hexBytes("010505F0")};
        QTest::newRow("short reply bad end") << ByteList{QByteArray("vela") + hexBytes("01050500")} << ByteList{};
        // Empty band frames deliver nothing, yet decoding goes on to the next frame.
        QTest::newRow("empty frame dropped, decoding goes on") << ByteList{hexBytes("F0000000F0") + f}
                                                               << ByteList{hexBytes("CAFF")};
        QTest::newRow("wrong check byte") << ByteList{hexBytes("F00200CAFF00") + f} << ByteList{hexBytes("CAFF")};
        // The band decoder also accepts F5 as the end byte.
        QTest::newRow("end byte F5") << ByteList{hexBytes("F00200CAFF35F5")} << ByteList{hexBytes("CAFF")};
        QTest::newRow("wrong end byte") << ByteList{hexBytes("F00200CAFF3500") + f} << ByteList{hexBytes("CAFF")};
        // Length 00 01 is 256, over the limit, so the header is dropped.
        QTest::newRow("length 256 dropped") << ByteList{hexBytes("F00001") + f} << ByteList{hexBytes("CAFF")};
        QTest::newRow("largest payload") << ByteList{bandFrame(QByteArray(247, 'b'))} << ByteList{QByteArray(247, 'b')};
        ByteList emptyThenFrame;
        for (char c : hexBytes("F0000000F0") + f)
            emptyThenFrame.append(QByteArray(1, c));
        QTest::newRow("empty frame byte by byte") << emptyThenFrame << ByteList{hexBytes("CAFF")};
        QTest::newRow("empty frame with a wrong check byte")
            << ByteList{hexBytes("F0000055F0") + f} << ByteList{hexBytes("CAFF")};
        // Band frames both start and end with F0, so a stray F0 must not make the decoder lose
        // frame boundaries; all three frames still arrive.
        QTest::newRow("a stray F0 before frames that end in F0")
            << ByteList{hexBytes("F0") + f + f, f} << ByteList{hexBytes("CAFF"), hexBytes("CAFF"), hexBytes("CAFF")};
        // The damaged frame's F0 end must not swallow the frames that follow it.
        QTest::newRow("a damaged frame's F0 end before the next frames")
            << ByteList{hexBytes("F00200CAFF00F0"), f, f} << ByteList{hexBytes("CAFF"), hexBytes("CAFF")};
        // A short reply cut off after ve gives way to a frame that starts inside it.
        QTest::newRow("a frame inside a damaged short reply")
            << ByteList{QByteArray("ve") + f} << ByteList{hexBytes("CAFF")};
        QTest::newRow("empty frames only, then a short reply")
            << ByteList{hexBytes("F0000000F0F0000000F5"), QByteArray("vela") + hexBytes("010505F0")}
            << ByteList{QByteArray("vela") + hexBytes("010505F0")};
        // A short reply split over chunks between frames is still delivered, here ending in F5,
        // and the frames around it are kept.
        QTest::newRow("short reply split between frames")
            << ByteList{f + QByteArray("ve"), QByteArray("la") + hexBytes("0105"), hexBytes("05F5") + f}
            << ByteList{hexBytes("CAFF"), QByteArray("vela") + hexBytes("010505F5"), hexBytes("CAFF")};
        // Stray bytes, a lone F5, an oversized length of 249 and a bare F0 header split across
        // chunks all pass between frames; only the two real frames come through.
        QTest::newRow("noise of every kind between frames")
            << ByteList{hexBytes("00F5FF13"), f, hexBytes("F0F9007777F0"), hexBytes("F0"), hexBytes("0100"), f}
            << ByteList{hexBytes("CAFF"), hexBytes("CAFF")};
    }

    void bandReceive()
    {
        QFETCH(ByteList, chunks);
        QFETCH(ByteList, expected);
        SysModVelaCup cup;
        // The band module starts out targeting EndpointDfuInput, so this test sets no target.
        QCOMPARE(cup.target, int(SysModsEnum::EndpointDfuInput));
        BusRecorder rec;
        rec.attach(&cup);
        QCOMPARE(feed(cup, rec, chunks), expected);
    }

    void bandSend_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");
        // The check byte EA is 15 XOR FF.
        QTest::newRow("probe") << hexBytes("CAFF") << hexBytes("F00200CAFF35F0");
        QTest::newRow("bootloader command") << hexBytes("15FF") << hexBytes("F0020015FFEAF0");
        QTest::newRow("empty") << QByteArray() << hexBytes("F0000000F0");
        QTest::newRow("largest") << QByteArray(247, 'b') << bandFrame(QByteArray(247, 'b'));
    }

    // One UART request whose bytes are the band frame and whose length field matches them.
    void bandSend()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        SysModVelaCup cup;
        BusRecorder rec;
        rec.attach(&cup);
        EventArgsCupDataReq req;
        req.payload = payload;
        req.length = payload.size();
        cup.handleEvent(22, MessageEnum::MsgCupDataReq, &req);
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(rec.messages[0].target, int(SysModsEnum::ModuleUart));
        QCOMPARE(rec.messages[0].bytes, expected);
        QCOMPARE(rec.messages[0].length, expected.size());
    }
};

// Generates main for this test class; the moc include is needed because the Q_OBJECT class lives
// in this .cpp file.
QTEST_MAIN(TestFrameLayer)
#include "tst_sysmodcup.moc"
