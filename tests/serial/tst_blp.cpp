/*
 * Drives SysModBlp directly through handleEvent, using request messages and raw CUP data
 * indications, and records what it sends and reports with a BusCapture attached to it. Each test
 * builds a fresh module and reaches a state by a fixed sequence: start, then the agent request,
 * then the info answer. It then delivers peer answers and checks the state, the single-shot t501
 * timer, emitted events and error codes. The agent image is a file under a temporary directory and
 * must come back byte for byte from the 0x82 block frames. Timer expiry is simulated by invoking
 * the expiry slot by name.
 */
#include "BusCapture.h"
#include "EventArgs.h"
#include "MessageEnum.h"
#include "SysModBlp.h"
#include "TempDir.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Index-derived bytes, so a dropped or misplaced block shows up as a mismatch; byte 0 is 7 and
// byte 1 is 38 (31 + 7).
QByteArray agentBytes(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return data;
}

// Every peer answer in this file enters this way, as a CUP data indication with first argument 7,
// the value used in all handleEvent calls here.
void deliver(SysModBlp& blp, const QByteArray& payload)
{
    EventArgsCupDataInd ind;
    ind.payload = payload;
    blp.handleEvent(7, MessageEnum::MsgCupDataInd, &ind);
}

// The module answers with a single 0x81 query and waits in state 6 (see agentLoad); the file
// itself is only checked once the info answer arrives, as badAgentImage shows.
void requestAgent(SysModBlp& blp, const QString& path)
{
    EventArgsBlpTransferDownloadAgentReq req;
    req.filePath = path;
    blp.handleEvent(7, MessageEnum::MsgBlpTransferDownloadAgentReq, &req);
}

// The info answer the tests treat as success with bootloader name AB; the name is cut at the first
// NUL, so the byte after it is dropped.
const QByteArray infoAnswer = hexBytes("908101020441420043");
// A positive acknowledgement of an 0x82 block; each one makes the module send the next block or
// finish the load.
const QByteArray blockAck = hexBytes("908201");

} // namespace

class TestBlp : public QObject
{
    Q_OBJECT
private:
    TestTempDir dir;

    // Aborts the whole run with qFatal if the fixture cannot be written in full, so a broken
    // fixture never looks like a protocol failure.
    QString writeAgent(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qFatal("cannot write the agent fixture");
        return path;
    }

private Q_SLOTS:
    void initialState()
    {
        // Construction values: state 1 is the state the failures below fall back to, and t501 is a
        // 2000 ms single-shot precise timer.
        SysModBlp blp;
        QCOMPARE(blp.state, 1);
        QCOMPARE(blp.t501.interval(), 2000);
        QCOMPARE(blp.t501.timerType(), Qt::PreciseTimer);
        QVERIFY(blp.t501.isSingleShot());
        QCOMPARE(blp.blockBuffer.size(), 247);
    }

    // Each row is one answer to the 0x81 query. A negative count byte (F0 here) makes the model
    // name take the rest of the payload. A success cut to eight bytes, a reply of another kind or
    // one answering 0x82 gives 0x10007 with text -1, while an explicit failure gives its code byte
    // as the text.
    void query_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("event");
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("name cut at NUL") << infoAnswer << 64 << "AB" << 0 << "";
        QTest::newRow("n negative takes the rest") << hexBytes("90810102F04142434445") << 64 << "ABCDE" << 0 << "";
        QTest::newRow("failure with code") << hexBytes("9081020105") << 0 << "" << 0x10007 << "5";
        QTest::newRow("eight bytes") << hexBytes("9081010204414243") << 0 << "" << 0x10007 << "-1";
        QTest::newRow("wrong kind") << hexBytes("908101010441424344") << 0 << "" << 0x10007 << "-1";
        QTest::newRow("answer to 82") << hexBytes("908201020441424344") << 0 << "" << 0x10007 << "-1";
    }
    void query()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, event);
        QFETCH(QString, modelName);
        QFETCH(int, error);
        QFETCH(QString, errorText);
        SysModBlp blp;
        BusCapture bus(&blp);
        bus.captureErrors(&blp);
        // The query takes no arguments: one 0x81 frame goes to target 3 with value 1, its length,
        // the module enters state 7 and t501 is armed.
        blp.handleEvent(7, MessageEnum::MsgBlpQueryInfoReq, nullptr);
        QCOMPARE(bus.sentPayloads(), QList<QByteArray>{hexBytes("81")});
        QCOMPARE(bus.emissions.first().target, 3);
        QCOMPARE(bus.emissions.first().value, 1);
        QCOMPARE(blp.state, 7);
        QVERIFY(blp.t501.isActive());
        bus.clear();
        deliver(blp, answer);
        // Any answer stops the timer. Success emits event 64 to target 16 with the model name and
        // keeps state 7, while failure reports one error and returns to state 1.
        QVERIFY(!blp.t501.isActive());
        if (event) {
            QCOMPARE(bus.emissions.size(), 1);
            QCOMPARE(bus.emissions[0].target, 16);
            QCOMPARE(bus.emissions[0].message, 64);
            QCOMPARE(bus.emissions[0].text, modelName);
            QCOMPARE(blp.state, 7);
            QVERIFY(bus.errors.isEmpty());
        } else {
            QVERIFY(bus.emissions.isEmpty());
            QCOMPARE(bus.errors.size(), 1);
            QCOMPARE(bus.errors[0].code, error);
            QCOMPARE(bus.errors[0].text, errorText);
            QCOMPARE(blp.state, 1);
        }
    }

    // Requests sent in a state that refuses them: 66 before any start, a second 62 or a 63 after
    // 62, and a second 63 or a 62 after 63. Each must raise 0x10001 and leave the state unchanged.
    void wrongState_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("stateAfter");
        QTest::newRow("66 in state 1") << QList<int>{} << 66 << 1;
        QTest::newRow("62 in state 2") << QList<int>{62} << 62 << 2;
        QTest::newRow("63 in state 2") << QList<int>{62} << 63 << 2;
        QTest::newRow("63 in state 7") << QList<int>{63} << 63 << 7;
        QTest::newRow("62 in state 7") << QList<int>{63} << 62 << 7;
    }
    void wrongState()
    {
        QFETCH(QList<int>, before);
        QFETCH(int, request);
        QFETCH(int, stateAfter);
        SysModBlp blp;
        for (int m : before)
            blp.handleEvent(7, m, nullptr);
        BusCapture bus(&blp);
        bus.captureErrors(&blp);
        EventArgsBlpTransferDownloadAgentReq req;
        req.filePath = QStringLiteral("unused");
        // Only message 66 gets an argument object, the agent request with a dummy path; the others
        // pass null as elsewhere in the file.
        blp.handleEvent(7, request, request == 66 ? &req : nullptr);
        QVERIFY(bus.emissions.isEmpty());
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, 0x10001);
        QCOMPARE(blp.state, stateAfter);
    }

    // Sizes around the 238-byte block limit checked below: one short block, 476 = 2 × 238 exactly,
    // and 600 = 238 + 238 + 124.
    void agentLoad_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("10 bytes") << 10;
        QTest::newRow("exactly two blocks") << 476;
        QTest::newRow("three blocks, short last") << 600;
    }
    void agentLoad()
    {
        QFETCH(int, size);
        const QByteArray image = agentBytes(size);
        const QString path = writeAgent(QStringLiteral("agent_%1.bin").arg(size), image);
        SysModBlp blp;
        BusCapture bus(&blp);
        bus.captureErrors(&blp);
        // The start request alone sends nothing and moves to state 2; the agent request then sends
        // the 0x81 query and moves to state 6, and the info answer starts block writing in state
        // 8.
        blp.handleEvent(7, MessageEnum::MsgBlpStartReq, nullptr);
        QCOMPARE(blp.state, 2);
        QVERIFY(bus.emissions.isEmpty());
        requestAgent(blp, path);
        QCOMPARE(blp.state, 6);
        QCOMPARE(bus.sentPayloads(), QList<QByteArray>{hexBytes("81")});
        bus.clear();
        deliver(blp, infoAnswer);
        QCOMPARE(blp.state, 8);

        QByteArray written;
        quint32 address = 0x20002000;
        int guard = 0;
        // Acts as the bootloader. Each 0x82 frame carries a little-endian 32-bit address at byte 1
        // and a length at byte 5, then the data. Addresses must follow on from 0x20002000 without
        // a gap, and the guard ends the loop after 100 blocks if state 8 is never left.
        while (blp.state == 8 && guard++ < 100) {
            QCOMPARE(bus.emissions.size(), 1);
            const QByteArray block = bus.emissions[0].bytes;
            QCOMPARE(quint8(block[0]), quint8(0x82));
            quint32 blockAddress = 0, length = 0;
            memcpy(&blockAddress, block.constData() + 1, 4);
            memcpy(&length, block.constData() + 5, 4);
            QCOMPARE(qFromLittleEndian(blockAddress), address);
            QVERIFY(length >= 1 && length <= 238);
            QCOMPARE(block.size(), int(9 + length));
            // The emission value is the frame length, 9 header bytes plus the data; the 124-byte
            // last block of the 600-byte image gives 133.
            QCOMPARE(bus.emissions[0].value, block.size());
            written += block.mid(9);
            address += length;
            // t501 is rearmed for every block while an acknowledgement is awaited.
            QVERIFY(blp.t501.isActive());
            bus.clear();
            deliver(blp, blockAck);
        }
        QCOMPARE(written, image);
        // After the last acknowledgement the module emits event 67 to target 16 without arguments,
        // then sends 0x83 with the load address 0x20002000 little-endian. It enters state 9, stops
        // t501 and releases the image file.
        QCOMPARE(bus.emissions.size(), 2);
        QCOMPARE(bus.emissions[0].target, 16);
        QCOMPARE(bus.emissions[0].message, 67);
        QVERIFY(bus.emissions[0].argsNull);
        QCOMPARE(bus.emissions[1].bytes, hexBytes("8300200020"));
        QCOMPARE(blp.state, 9);
        QVERIFY(!blp.t501.isActive());
        QVERIFY(blp.imageFile == nullptr);
        QVERIFY(bus.errors.isEmpty());
    }

    // Pins the exact bytes of a one-block load: 0x82, then address 0x20002000 and length 10, both
    // little-endian, then the ten data bytes.
    void tenByteBlockBytes()
    {
        const QString path = writeAgent(QStringLiteral("ten.bin"), QByteArray("0123456789"));
        SysModBlp blp;
        BusCapture bus(&blp);
        blp.handleEvent(7, 62, nullptr);
        requestAgent(blp, path);
        bus.clear();
        deliver(blp, infoAnswer);
        QCOMPARE(bus.sentPayloads(), QList<QByteArray>{hexBytes("82002000200A000000") + "0123456789"});
    }

    void badAgentImage_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << false;
        QTest::newRow("empty file") << true;
    }
    // A missing or empty agent file is only found once the info answer arrives. The module then
    // reports 0x10004, sends nothing, emits no event 67, stops t501 and returns to state 1 holding
    // no image file.
    void badAgentImage()
    {
        QFETCH(bool, exists);
        const QString path = exists ? writeAgent(QStringLiteral("empty.bin"), QByteArray()) : dir.filePath("none.bin");
        SysModBlp blp;
        BusCapture bus(&blp);
        bus.captureErrors(&blp);
        blp.handleEvent(7, 62, nullptr);
        requestAgent(blp, path);
        bus.clear();
        deliver(blp, infoAnswer);
        QVERIFY(bus.sentPayloads().isEmpty()); // above all no run command
        QVERIFY(bus.events(67).isEmpty());
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, 0x10004);
        QCOMPARE(blp.state, 1);
        QVERIFY(!blp.t501.isActive());
        QVERIFY(blp.imageFile == nullptr);
    }

    // Answers to the query sent during an agent request, in state 6. A short success or an
    // explicit failure gives 0x10006, not the 0x10007 of a plain query. A reply of another kind is
    // ignored, leaving state 6 with t501 still running.
    void agentInfoAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::newRow("cut to 8 bytes") << hexBytes("9081010204414243") << 0x10006 << "-1" << 1;
        QTest::newRow("failure") << hexBytes("9081020103") << 0x10006 << "3" << 1;
        QTest::newRow("other kind ignored") << hexBytes("908101010441424344") << 0 << "" << 6;
    }
    void agentInfoAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(int, state);
        SysModBlp blp;
        BusCapture bus(&blp);
        bus.captureErrors(&blp);
        blp.handleEvent(7, 62, nullptr);
        requestAgent(blp, writeAgent(QStringLiteral("a.bin"), agentBytes(20)));
        bus.clear();
        deliver(blp, answer);
        QVERIFY(bus.emissions.isEmpty());
        QCOMPARE(blp.state, state);
        if (error) {
            QCOMPARE(bus.errors.size(), 1);
            QCOMPARE(bus.errors[0].code, error);
            QCOMPARE(bus.errors[0].text, text);
            QVERIFY(!blp.t501.isActive());
        } else {
            QVERIFY(bus.errors.isEmpty());
            QVERIFY(blp.t501.isActive());
        }
    }

    // Where the watch's bootloader is known by name, the agent goes only to a
    // bootloader of that name; another gets not one block.
    void agentOnlyToTheExpectedBootloader_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no name known: any") << "" << infoAnswer << true;
        QTest::newRow("the same name") << "AB" << infoAnswer << true;
        QTest::newRow("another name") << "civa" << infoAnswer << false;
        // An answer whose name bytes are zero gives an empty name, which does not match the
        // expected AB.
        QTest::newRow("an empty name") << "AB" << hexBytes("908101020400000000") << false;
    }
    void agentOnlyToTheExpectedBootloader()
    {
        QFETCH(QString, expected);
        QFETCH(QByteArray, answer);
        QFETCH(bool, sent);
        SysModBlp blp;
        BusCapture bus(&blp);
        bus.captureErrors(&blp);
        blp.handleEvent(7, 62, nullptr);
        EventArgsBlpTransferDownloadAgentReq req;
        req.filePath = writeAgent(QStringLiteral("e.bin"), agentBytes(20));
        // With an empty expected name any bootloader is accepted, as the first row shows;
        // otherwise the name from the answer must match exactly.
        req.expectedTargetName = expected;
        blp.handleEvent(7, MessageEnum::MsgBlpTransferDownloadAgentReq, &req);
        bus.clear();
        deliver(blp, answer);
        if (sent) {
            QCOMPARE(bus.sentPayloads().size(), 1);
            QCOMPARE(bus.sentPayloads().at(0).at(0), char(0x82));
            QVERIFY(bus.errors.isEmpty());
            // On success the matched name is kept in agentTargetName, which the refused rows
            // expect to stay empty.
            QCOMPARE(blp.agentTargetName, QStringLiteral("AB"));
            return;
        }
        QVERIFY(bus.emissions.isEmpty());
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, 0x10009);
        // The error text is the name from answer bytes 5 to 8, cut at the first NUL as for the
        // model name; for the other-name row it is AB.
        QCOMPARE(bus.errors[0].text, QString::fromLatin1(answer.mid(5, 4)).section(QChar(0), 0, 0));
        QCOMPARE(blp.state, 1);
        QVERIFY(!blp.t501.isActive());
        QVERIFY(blp.imageFile == nullptr);
        QVERIFY(blp.agentTargetName.isEmpty());
    }

    // A failure reply to the first block with code 7 reports 0x10008 with the code as text, sends
    // no further block, returns to state 1 and closes the image file that was opened once the info
    // answer arrived.
    void writeFailureClosesImage()
    {
        SysModBlp blp;
        BusCapture bus(&blp);
        bus.captureErrors(&blp);
        blp.handleEvent(7, 62, nullptr);
        requestAgent(blp, writeAgent(QStringLiteral("b.bin"), agentBytes(600)));
        deliver(blp, infoAnswer);
        QVERIFY(blp.imageFile != nullptr);
        bus.clear();
        deliver(blp, hexBytes("9082020107"));
        QVERIFY(bus.emissions.isEmpty());
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, 0x10008);
        QCOMPARE(bus.errors[0].text, QStringLiteral("7"));
        QCOMPARE(blp.state, 1);
        QVERIFY(blp.imageFile == nullptr);
    }

    // Expiry of t501 maps to an error by state: 6 (agent info) gives 0x10002, 7 (query) gives
    // 0x10007 and 8 (block writes) gives 0x10003. The other row uses state 2 and expects 0x10005,
    // and every row ends in state 1.
    void timeouts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("error");
        QTest::newRow("agent information") << 6 << 0x10002;
        QTest::newRow("query") << 7 << 0x10007;
        QTest::newRow("writing") << 8 << 0x10003;
        QTest::newRow("other") << 2 << 0x10005;
    }
    void timeouts()
    {
        QFETCH(int, state);
        QFETCH(int, error);
        SysModBlp blp;
        BusCapture bus(&blp);
        bus.captureErrors(&blp);
        // States are reached by the same sequences as above: 63 for the query state, or 62, then
        // the agent request for 6, then the info answer for 8.
        if (state == 7) {
            blp.handleEvent(7, 63, nullptr);
        } else {
            blp.handleEvent(7, 62, nullptr);
            if (state >= 6)
                requestAgent(blp, writeAgent(QStringLiteral("c.bin"), agentBytes(600)));
            if (state == 8)
                deliver(blp, infoAnswer);
        }
        QCOMPARE(blp.state, state);
        bus.clear();
        // Calls the expiry slot through the meta-object system instead of waiting 2000 ms;
        // invokeMethod returns false if no slot of that name exists, which fails the test.
        QVERIFY(QMetaObject::invokeMethod(&blp, "_t501WaitForPeerAckTimer_onExpiryGenericHandler"));
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, error);
        QCOMPARE(bus.errors[0].text, QString());
        QCOMPARE(blp.state, 1);
        QVERIFY(blp.imageFile == nullptr);
        QVERIFY(bus.emissions.isEmpty());
    }

    // Ready frames are recognised idle, after 62 and during an agent request. A one-byte 91 and a
    // 91 with extra bytes give two emissions: the first is event 101 to target 16, and the second
    // carries no arguments.
    void readyInEveryState()
    {
        SysModBlp blp;
        BusCapture bus(&blp);
        for (int request : {0, 62, 66}) {
            if (request == 62)
                blp.handleEvent(7, 62, nullptr);
            if (request == 66)
                requestAgent(blp, writeAgent(QStringLiteral("d.bin"), agentBytes(30)));
            bus.clear();
            deliver(blp, hexBytes("91"));
            deliver(blp, hexBytes("91FF00"));
            QCOMPARE(bus.emissions.size(), 2);
            QCOMPARE(bus.emissions[0].target, 16);
            QCOMPARE(bus.emissions[0].message, 101);
            QVERIFY(bus.emissions[1].argsNull);
        }
    }

    // Input that must be dropped in idle without an event or an error: an empty payload, an 0x82
    // acknowledgement with nothing pending, an unknown first byte, an unknown message number and
    // an argument object of the wrong class.
    void ignoredInput()
    {
        SysModBlp blp;
        BusCapture bus(&blp);
        bus.captureErrors(&blp);
        deliver(blp, QByteArray());
        deliver(blp, hexBytes("908201"));   // answer in state 1
        deliver(blp, hexBytes("7F00"));
        blp.handleEvent(7, 999, nullptr);
        EventArgsUartDataInd wrongClass;
        // The message says CUP data but the object is an EventArgsUartDataInd, so the module must
        // check the argument class before reading a payload.
        blp.handleEvent(7, MessageEnum::MsgCupDataInd, &wrongClass);
        QVERIFY(bus.emissions.isEmpty());
        QVERIFY(bus.errors.isEmpty());
        QCOMPARE(blp.state, 1);
    }

    void stopReleasesEverything()
    {
        SysModBlp blp;
        blp.handleEvent(7, 62, nullptr);
        requestAgent(blp, writeAgent(QStringLiteral("e.bin"), agentBytes(600)));
        deliver(blp, infoAnswer);
        QVERIFY(blp.t501.isActive());
        QVERIFY(blp.imageFile != nullptr);
        // stop() in the middle of a block load returns to state 1, stops t501 and releases the
        // image.
        blp.stop();
        QCOMPARE(blp.state, 1);
        QVERIFY(!blp.t501.isActive());
        QVERIFY(blp.imageFile == nullptr);
        // A late acknowledgement after the stop changes nothing.
        BusCapture bus(&blp);
        deliver(blp, blockAck);
        QVERIFY(bus.emissions.isEmpty());
    }
};

QTEST_MAIN(TestBlp)
#include "tst_blp.moc"
