/*
 * Qt Test cases drive VelaDfuUart through firmware transfers without hardware. Each image is
 * converted to Intel HEX with objcopy, and acknowledgement bytes are fed in as UART indications
 * while BusCapture records every frame and event the driver emits. Waits are avoided where
 * possible: the pacing timer is stopped and its handler invoked by name, and the erase wait is
 * shortened through the global TimingProfile, which init sets and cleanup restores. Expected
 * frames are rebuilt independently by frameOf, so comparisons check the frame sequence byte for
 * byte, along with progress and the single result event.
 */
#include "BusCapture.h"
#include "Crc16.h"
#include "DfuPacketBuilder.h"
#include "EventArgs.h"
#include "IntelHexInputStream.h"
#include "Log.h"
#include "TempDir.h"
#include "TimingProfile.h"
#include "VelaDfuUart.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// The exact byte pattern the driver is expected to hold as its acknowledgement (checked in
// construction); every ack fed in below is this array or a piece of it.
const QByteArray ackBytes = QByteArrayLiteral("vela\x01\x05\x05\xF0");

// Deterministic, non-repeating filler so misplaced or shifted bytes show up in comparisons, e.g. i
// = 1 gives (13 + 5) ^ 0 = 18.
QByteArray sourceBytes(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 13 + 5) ^ (i >> 7));
    return data;
}

// Builds the expected wire frame independently of the driver: "vela", the payload length as 4
// little-endian bytes, the payload, the XOR of all payload bytes, then 0xF0.
QByteArray frameOf(const QByteArray& payload)
{
    QByteArray f("vela");
    QByteArray len(4, '\0');
    qToLittleEndian<quint32>(quint32(payload.size()), len.data());
    f += len + payload;
    quint8 x = 0;
    for (char c : payload)
        x ^= quint8(c);
    f.append(char(x));
    f.append('\xF0');
    return f;
}

// Wraps the bytes in an indication event and hands them to the driver's UART entry point, as the
// bus would.
void feed(VelaDfuUart& dfu, const QByteArray& bytes, int source = 19)
{
    EventArgsUartDataInd ind;
    ind.data = bytes;
    dfu.handleUartData(source, 14, &ind);
}

// The paced frame goes out when the 50 ms timer fires; tests fire it at once.
void firePacing(VelaDfuUart& dfu)
{
    // Checking that the timer is armed with its 50 ms interval before stopping it ensures a test
    // never fires a frame the driver did not schedule.
    QVERIFY(dfu.pacingTimer.isActive());
    QCOMPARE(dfu.pacingTimer.interval(), 50);
    dfu.pacingTimer.stop();
    // invokeMethod returns false if no such invokable handler exists, so a renamed handler fails
    // here rather than silently sending nothing.
    QVERIFY(QMetaObject::invokeMethod(&dfu, "_sleepDuraingTransferring_Handler"));
}

} // namespace

class TestDfu : public QObject
{
    Q_OBJECT
private:
    TestTempDir dir;
    // The profile is global and init shortens the erase wait, so the original is kept and restored
    // after every test.
    TimingProfile savedProfile;

    // Returns an empty path when the write or the objcopy conversion fails (or exceeds 30 s),
    // which startTransfer then sees as an unusable image.
    QString makeHex(const QString& name, const QByteArray& binary)
    {
        const QString bin = dir.filePath(name + ".bin");
        const QString hex = dir.filePath(name + ".hex");
        QFile f(bin);
        if (!f.open(QIODevice::WriteOnly) || f.write(binary) != binary.size())
            return QString();
        f.close();
        QProcess p;
        p.start(QStandardPaths::findExecutable("objcopy"), {"-I", "binary", "-O", "ihex", bin, hex});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QString();
        return hex;
    }

    // Runs a whole transfer, acknowledging each frame; returns the frames seen.
    static QList<QByteArray> runTransfer(VelaDfuUart& dfu, BusCapture& bus)
    {
        // Counts payloads already copied, so each pass appends only frames sent since the previous
        // ack and keeps their order.
        int seen = 0;
        QList<QByteArray> frames;
        // Stops once any message-0 (result) emission appears; the guard bounds a driver that never
        // finishes.
        for (int guard = 0; guard < 10000 && bus.events(0).isEmpty(); ++guard) {
            if (dfu.pacingTimer.isActive())
                firePacing(dfu);
            // The erase wait is shortened through the timing profile; let it run out.
            if (dfu.eraseWaitTimer.isActive())
                (void)QTest::qWaitFor([&dfu] { return !dfu.eraseWaitTimer.isActive(); }, 5000);
            const QList<QByteArray> sent = bus.sentPayloads();
            frames += sent.mid(seen);
            seen = sent.size();
            // Acknowledges whatever went out this pass, including when nothing did, which
            // exercises ignored extra acks.
            feed(dfu, ackBytes);
        }
        return frames;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        savedProfile = TimingProfile::current();
    }
    void cleanupTestCase() { TimingProfile::current() = savedProfile; }
    // A 1-unit erase wait lets eraseWait and the 5001-byte row finish quickly instead of waiting
    // out the 7000 default.
    void init() { TimingProfile::current().dfuEraseWait = 1; }
    void cleanup() { TimingProfile::current() = savedProfile; }

    void construction()
    {
        // Restores the saved profile first so the default intervals, not the shortened erase wait,
        // are checked.
        TimingProfile::current() = savedProfile;
        VelaDfuUart dfu(true);
        QCOMPARE(dfu.state, 1);
        // 246 = 4 ("vela") + 4 (length) + 236 (largest data payload: 4-byte type plus 232 image
        // bytes) + 2 (XOR and 0xF0).
        QCOMPARE(dfu.frameBuffer.size(), 246);
        QCOMPARE(dfu.ackPattern, ackBytes);
        QCOMPARE(dfu.t702Timer.interval(), 2000);
        QCOMPARE(dfu.t702Timer.timerType(), Qt::PreciseTimer);
        QCOMPARE(dfu.eraseWaitTimer.interval(), 7000);
        QCOMPARE(dfu.pacingTimer.interval(), 50);
        QVERIFY(dfu.t702Timer.isSingleShot() && dfu.eraseWaitTimer.isSingleShot() && dfu.pacingTimer.isSingleShot());
        // Minimum delays the target relies on never fire early.
        QCOMPARE(dfu.eraseWaitTimer.timerType(), Qt::PreciseTimer);
        QCOMPARE(dfu.pacingTimer.timerType(), Qt::PreciseTimer);
    }

    void startFrameExample()
    {
        const QString hex = makeHex("x1234", sourceBytes(0x1234));
        IntelHexInputStream stream(hex);
        stream.scan();
        DfuPacketBuilder builder(&stream);
        VelaDfuUart dfu(false);
        QCOMPARE(builder.buildStart(dfu.frameBuffer, 8), 8);
        QCOMPARE(dfu.frame(8), 18);
        // Start payload is type 2 then size 0x1234, both little-endian; XOR 0x02 ^ 0x34 ^ 0x12 =
        // 0x24, and 8 + 10 framing bytes give 18.
        QCOMPARE(dfu.frameBuffer.left(18), QByteArray("vela") + hexBytes("08000000020000003412000024F0"));
        QCOMPARE(builder.buildHello(dfu.frameBuffer, 8), 1);
        QCOMPARE(dfu.frame(1), 11);
        QCOMPARE(dfu.frameBuffer.left(11), QByteArray("vela") + hexBytes("01000000A5A5F0"));
        // Builders refuse what does not fit.
        QByteArray small(6, '\0');
        QCOMPARE(builder.buildStart(small, 0), 0);
        QCOMPARE(builder.buildData(small, 0, 236), 0);
        QCOMPARE(builder.buildCrc(small, 1), 0);
        // Offset 3 plus 4 bytes needs 7 bytes, one more than the 6-byte buffer holds.
        QCOMPARE(DfuPacketBuilder::putU32(1, small, 3), 0);
    }

    void wholeTransfer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("waitForErase");
        QTest::newRow("100 bytes") << 100 << false;
        QTest::newRow("13 bytes sent as 16") << 13 << false;
        // 464 = 2 × 232, so the loop below expects a third data frame carrying only its type word.
        QTest::newRow("464 bytes: empty last data packet") << 464 << false;
        QTest::newRow("5001 bytes with erase wait") << 5001 << true;
    }
    void wholeTransfer()
    {
        QFETCH(int, size);
        QFETCH(bool, waitForErase);
        const QByteArray source = sourceBytes(size);
        QByteArray image = source;
        // The image is padded with zeros to a multiple of 4, e.g. 13 bytes become 16; the start
        // size and CRC both cover the padded length.
        while (image.size() % 4)
            image.append('\0');
        VelaDfuUart dfu(waitForErase);
        BusCapture bus(&dfu);
        dfu.startTransfer(makeHex(QStringLiteral("w%1").arg(size), source));
        QCOMPARE(dfu.state, 2);
        QVERIFY(dfu.t702Timer.isActive());
        const QList<QByteArray> frames = runTransfer(dfu, bus);

        QList<QByteArray> expected;
        expected << frameOf(hexBytes("A5"));
        QByteArray start = hexBytes("0200000000000000");
        qToLittleEndian<quint32>(quint32(image.size()), start.data() + 4);
        expected << frameOf(start);
        QByteArray crc = hexBytes("01000000") + QByteArray(2, '\0');
        // The CRC frame is type 1 followed by the little-endian CRC-16/CCITT-FALSE of the padded
        // image.
        qToLittleEndian<quint16>(Crc16::ccittFalse(image.constData(), image.size()), crc.data() + 4);
        expected << frameOf(crc);
        QList<int> progress;
        int pos = 0;
        for (;;) {
            const QByteArray chunk = image.mid(pos, 232);
            expected << frameOf(hexBytes("03000000") + chunk);
            progress << chunk.size();
            pos += chunk.size();
            // A short chunk ends the data phase; 5001 bytes pad to 5004, giving 21 chunks of 232
            // and one of 132.
            if (chunk.size() < 232)
                break;
        }
        expected << frameOf(hexBytes("04000000"));
        QCOMPARE(frames, expected);
        for (const BusEmission& e : bus.emissions)
            QCOMPARE(e.target, 18);
        QList<int> got;
        for (const BusEmission& e : bus.events(800))
            got << e.value;
        // One progress event per data frame, carrying that frame's image byte count, in send
        // order.
        QCOMPARE(got, progress);
        QCOMPARE(bus.events(0).size(), 1);
        QVERIFY(bus.events(0).first().ok);
        QCOMPARE(bus.emissions.last().message, 0);

        // Final: more acknowledgements and timer expiries change nothing.
        const int count = bus.emissions.size();
        feed(dfu, ackBytes);
        // A late ack timeout after success must neither report failure nor resend.
        QMetaObject::invokeMethod(&dfu, "_t702WaitForPeerAckTimer_onExpiryGenericHandler");
        QCOMPARE(bus.emissions.size(), count);
        QVERIFY(!dfu.t702Timer.isActive() && !dfu.pacingTimer.isActive() && !dfu.eraseWaitTimer.isActive());
    }

    void eraseWait()
    {
        VelaDfuUart dfu(true);
        BusCapture bus(&dfu);
        dfu.startTransfer(makeHex("ew", sourceBytes(50)));
        feed(dfu, ackBytes); // hello acknowledged: start goes out
        QCOMPARE(bus.sentPayloads().size(), 2);
        // With erase waiting enabled, the CRC frame is held back and the ack timer stopped so the
        // long erase is not mistaken for a lost reply.
        feed(dfu, ackBytes); // start acknowledged: the erase wait runs, nothing is sent
        QCOMPARE(bus.sentPayloads().size(), 2);
        QVERIFY(dfu.eraseWaitTimer.isActive());
        QVERIFY(!dfu.t702Timer.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(bus.sentPayloads().size(), 3, 5000);
        // The frame header is 8 bytes, so the payload's type word sits at offsets 8 to 11; type 1
        // is the CRC frame.
        QCOMPARE(bus.sentPayloads().last().mid(8, 4), hexBytes("01000000"));
        QCOMPARE(dfu.state, 4);
        QVERIFY(dfu.t702Timer.isActive());
    }

    void acknowledgementMatching_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("steps");
        QTest::newRow("whole") << QList<QByteArray>{ackBytes} << 1;
        QTest::newRow("split 3 + 5") << QList<QByteArray>{ackBytes.left(3), ackBytes.mid(3)} << 1;
        QTest::newRow("byte by byte") << [] { QList<QByteArray> l; for (char c : ackBytes) l << QByteArray(1, c); return l; }() << 1;
        // Two acks arriving together still advance only one step; the second has no frame waiting
        // on it.
        QTest::newRow("two in one chunk") << QList<QByteArray>{ackBytes + ackBytes} << 1;
        QTest::newRow("noise before") << QList<QByteArray>{QByteArray("xyz") + ackBytes} << 1;
        // Expected 0: a repeated leading byte loses the match, so the real ack that follows is not
        // recognised.
        QTest::newRow("first byte twice") << QList<QByteArray>{QByteArray("v") + ackBytes} << 0;
        QTest::newRow("garbled") << QList<QByteArray>{QByteArray("vela\x01\x05\x06\xF0")} << 0;
        QTest::newRow("negative-looking reply") << QList<QByteArray>{QByteArray("vela\x01\x05\x05\xF1")} << 0;
    }
    void acknowledgementMatching()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, steps);
        VelaDfuUart dfu(false);
        BusCapture bus(&dfu);
        dfu.startTransfer(makeHex("m", sourceBytes(40)));
        for (const QByteArray& c : chunks)
            feed(dfu, c);
        QCOMPARE(bus.sentPayloads().size(), 1 + steps);
        // State 2 means the hello is awaiting its ack; each recognised ack adds one.
        QCOMPARE(dfu.state, 2 + steps);
    }

    void noAcknowledgement_data()
    {
        QTest::addColumn<int>("acks");
        QTest::newRow("to the hello") << 0;
        // With 40 bytes and no erase wait, the 2nd ack triggers the CRC frame, the 3rd the single
        // data frame and the 4th the end frame.
        QTest::newRow("to the CRC") << 2;
        QTest::newRow("to a data packet") << 3;
        QTest::newRow("to the end packet") << 4;
    }
    void noAcknowledgement()
    {
        QFETCH(int, acks);
        VelaDfuUart dfu(false);
        BusCapture bus(&dfu);
        dfu.startTransfer(makeHex("na", sourceBytes(40)));
        for (int i = 0; i < acks; ++i) {
            feed(dfu, ackBytes);
            if (dfu.pacingTimer.isActive())
                firePacing(dfu);
        }
        const int sent = bus.sentPayloads().size();
        QVERIFY(dfu.t702Timer.isActive());
        // Stopped and fired by hand so the expiry is tested without waiting 2000 ms.
        dfu.t702Timer.stop();
        QVERIFY(QMetaObject::invokeMethod(&dfu, "_t702WaitForPeerAckTimer_onExpiryGenericHandler"));
        QCOMPARE(bus.sentPayloads().size(), sent); // no frame is sent twice
        QCOMPARE(bus.events(0).size(), 1);
        QVERIFY(!bus.events(0).first().ok);
        // A late acknowledgement no longer moves the transfer, and no second result comes.
        feed(dfu, ackBytes);
        QCOMPARE(bus.sentPayloads().size(), sent);
        QCOMPARE(bus.events(0).size(), 1);
    }

    void staleAcknowledgementWhilePacing()
    {
        VelaDfuUart dfu(false);
        BusCapture bus(&dfu);
        dfu.startTransfer(makeHex("st", sourceBytes(1000)));
        feed(dfu, ackBytes);
        feed(dfu, ackBytes);
        // The progress event is emitted when the data packet is built, before the paced frame
        // leaves.
        feed(dfu, ackBytes); // CRC acknowledged: first data packet built, paced
        QVERIFY(dfu.pacingTimer.isActive());
        QCOMPARE(bus.events(800).size(), 1);
        // A duplicate ack while pacing must not build or report another packet, and the ack timer
        // keeps running.
        feed(dfu, ackBytes); // a duplicate, before the data frame left
        QCOMPARE(bus.events(800).size(), 1);
        QVERIFY(dfu.t702Timer.isActive());
        firePacing(dfu);
        // Data payload starts after the 8-byte frame header and the 4-byte type word, at offset
        // 12.
        QCOMPARE(bus.sentPayloads().last().mid(12, 232), sourceBytes(1000).left(232));
    }

    void wrongClassIsAnError()
    {
        QStringList errors;
        Log::setSink([&errors](Log::Level level, const QString& line) {
            if (level == Log::Level::Error)
                errors << line;
        });
        VelaDfuUart dfu(false);
        BusCapture bus(&dfu);
        dfu.startTransfer(makeHex("w", sourceBytes(40)));
        EventArgsUartDataReq wrong;
        wrong.data = ackBytes;
        dfu.handleUartData(19, 14, &wrong);
        // The sink captures a local list by reference, so it is cleared before the list goes out
        // of scope.
        Log::setSink({});
        QCOMPARE(errors.size(), 1);
        QCOMPARE(dfu.state, 2);   // still waiting for the hello's acknowledgement
        QCOMPARE(bus.sentPayloads().size(), 1);
    }

    void bytesBeforeStart()
    {
        VelaDfuUart dfu(false);
        BusCapture bus(&dfu);
        feed(dfu, ackBytes.left(5));
        // The matcher consumes bytes even before any transfer exists...
        QCOMPARE(dfu.matchPosition, 5);
        feed(dfu, ackBytes.mid(5));
        // ...but a completed ack while idle changes no state and emits nothing.
        QCOMPARE(dfu.state, 1);
        QVERIFY(bus.emissions.isEmpty());
    }

    void invalidImage_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("missing file") << QByteArray();
        // Data bytes sum to 0x04 + 0x01 + 0x02 + 0x03 + 0x04 = 0x0E, so the valid checksum is
        // 0xF2; F1 is deliberately wrong.
        QTest::newRow("bad checksum") << QByteArray(":0400000001020304F1\r\n:00000001FF\r\n");
        QTest::newRow("no end record") << QByteArray(":0400000001020304F2\r\n");
        // Only an end-of-file record, so the image parses but has no bytes to send.
        QTest::newRow("zero-length image") << QByteArray(":00000001FF\r\n");
    }
    void invalidImage()
    {
        QFETCH(QByteArray, text);
        QString path = dir.filePath("invalid.hex");
        QFile::remove(path);
        if (!text.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        VelaDfuUart dfu(true);
        BusCapture bus(&dfu);
        dfu.startTransfer(path);
        // A rejected image sends nothing, reports exactly one failure and never starts the ack
        // timer.
        QVERIFY(bus.sentPayloads().isEmpty());
        QCOMPARE(bus.events(0).size(), 1);
        QVERIFY(!bus.events(0).first().ok);
        QVERIFY(!dfu.t702Timer.isActive());
        feed(dfu, ackBytes);
        // Later acks leave the driver idle, so the failure stays the only emission.
        QCOMPARE(bus.emissions.size(), 1);
    }
};

QTEST_MAIN(TestDfu)
#include "tst_dfu.moc"
