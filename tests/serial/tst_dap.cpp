/*
 * Exercises SysModDap the same way: requests enter through handleEvent with first argument 8, and
 * peer replies arrive as CUP data indications. A BusCapture records frames to target 3, events to
 * targets 16 and 17, progress events 800 and errors. Replies are B0, the command byte answered,
 * then 01 for success or 02 for failure, optionally followed by a code. acknowledgeAll drives
 * downloads to their end. An independent model checks that the frames rebuild the image and that
 * each sector is erased before a block writes into it.
 */
#include "BusCapture.h"
#include "ErrorCodes.h"
#include "Crc16.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "QuorvaLogger.h"
#include "SysModDap.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// Mixes index, seed and the index's high byte, so data repeating every 256 bytes or a block sent
// from the wrong offset shows up; the seed makes two images in one test differ, e.g.
// imageBytes(1)[0] is 13.
QByteArray imageBytes(int size, int seed = 1)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((unsigned(i) * 7u + unsigned(seed) * 13u + unsigned(i >> 8)) & 0xFFu);
    return data;
}

void deliver(SysModDap& dap, const QByteArray& payload)
{
    EventArgsCupDataInd ind;
    ind.payload = payload;
    dap.handleEvent(8, MessageEnum::MsgCupDataInd, &ind);
}

// Address and length fields in every frame checked here are read as little-endian 32-bit values.
quint32 u32(const QByteArray& data, int pos)
{
    return qFromLittleEndian<quint32>(data.constData() + pos);
}

// A success reply to a request: B0, the request's first byte and 01, so an AD block frame gets B0
// AD 01.
QByteArray ack(const QByteArray& request)
{
    QByteArray reply = hexBytes("B0");
    reply.append(request.at(0));
    reply.append('\x01');
    return reply;
}

// The module writes the assets it sends to this file in the global work directory; tests compare
// it with the image.
QString assetsLogPath()
{
    return QDir(Globals::instance()->workDir).absoluteFilePath(QStringLiteral("record_assets.log"));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing file reads as empty, so emptyAssetsImage checks existence separately.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace

class TestDap : public QObject
{
    Q_OBJECT
private:
    TestTempDir dir;

    // Aborts the run with qFatal if the fixture cannot be written in full.
    QString writeImage(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qFatal("cannot write the image fixture");
        return path;
    }

    static void startAssets(SysModDap& dap, int address, const QString& path)
    {
        EventArgsDapDownloadAssetsReq req;
        req.startAddress = address;
        req.filePath = path;
        dap.handleEvent(8, MessageEnum::MsgDapDownloadAssetsReq, &req);
    }

    static void startApp(SysModDap& dap, int address, const QString& path)
    {
        EventArgsDapDownloadAppReq req;
        req.romStartAddress = address;
        req.filePath = path;
        dap.handleEvent(8, MessageEnum::MsgDapDownloadAppReq, &req);
    }

    // Acknowledges every request until the module stops asking; returns the frames seen.
    static QList<QByteArray> acknowledgeAll(SysModDap& dap, BusCapture& bus)
    {
        QList<QByteArray> frames;
        int seen = 0;
        // The guard bounds the loop if the module keeps asking without end.
        for (int guard = 0; guard < 10000; ++guard) {
            const QList<QByteArray> sent = bus.sentPayloads();
            // No new frame since the last reply means the module expects nothing more or has
            // failed; either way the loop ends.
            if (sent.size() == seen)
                break;
            const QByteArray last = sent.last();
            frames += sent.mid(seen);
            seen = sent.size();
            // A4 closes an application download and gets no reply here, so the loop stops after
            // recording it.
            if (quint8(last.at(0)) == 0xA4)
                break;
            deliver(dap, ack(last));
        }
        return frames;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(Globals::instance()->logger);
        // The work directory is created here so the assets log can be opened in it.
        QDir().mkpath(Globals::instance()->workDir);
    }

    void initialState()
    {
        // appSize starts at -1 and takes the image size after an application download (see
        // appDownload); lastErasedSector starts at -1.
        SysModDap dap;
        QCOMPARE(dap.state, 1);
        QCOMPARE(dap._t502WaitForPeerAckTimer.interval(), 3000);
        QCOMPARE(dap._t502WaitForPeerAckTimer.timerType(), Qt::PreciseTimer);
        QVERIFY(dap._t502WaitForPeerAckTimer.isSingleShot());
        QCOMPARE(dap.blockBuffer.size(), 247);
        QCOMPARE(dap.appSize, -1);
        QCOMPARE(dap.lastErasedSector, qint64(-1));
    }

    // Requests that send one short frame. Each row gives the exact frame, the resulting state and
    // whether t502 runs; only begin transaction arms it. Write flash status sends AE 02 and the
    // first two status bytes, so 123456 gives 1234, and start (71) sends nothing and enters state
    // 2.
    void shortRequests_data()
    {
        QTest::addColumn<int>("message");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("timer");
        QTest::newRow("begin transaction") << 72 << hexBytes("AC") << 1 << true;
        QTest::newRow("command AA") << 86 << hexBytes("AA") << 1 << false;
        QTest::newRow("command AB") << 87 << hexBytes("AB") << 1 << false;
        QTest::newRow("read flash status") << 89 << hexBytes("AE01") << 8 << false;
        QTest::newRow("write flash status") << 91 << hexBytes("AE021234") << 9 << false;
        QTest::newRow("chip erase") << 95 << hexBytes("AF") << 10 << false;
        QTest::newRow("start") << 71 << QByteArray() << 2 << false;
    }
    void shortRequests()
    {
        QFETCH(int, message);
        QFETCH(QByteArray, payload);
        QFETCH(int, state);
        QFETCH(bool, timer);
        SysModDap dap;
        BusCapture bus(&dap);
        EventArgsDapWriteFlashStatusReq status;
        status.status = hexBytes("123456");
        dap.handleEvent(8, message, message == 91 ? &status : nullptr);
        if (payload.isEmpty()) {
            QVERIFY(bus.emissions.isEmpty());
        } else {
            QCOMPARE(bus.sentPayloads(), QList<QByteArray>{payload});
            QCOMPARE(bus.emissions[0].target, 3);
            QCOMPARE(bus.emissions[0].value, payload.size());
        }
        QCOMPARE(dap.state, state);
        QCOMPARE(dap._t502WaitForPeerAckTimer.isActive(), timer);
    }

    void agentReadyAndTunnelReplies()
    {
        SysModDap dap;
        BusCapture bus(&dap);
        // B1 marks the agent ready: state 7 and event 102 to target 16. A8 replies pass on as
        // event 103 to target 17 with the A8 stripped, so a bare A8 gives an empty array. The
        // empty payload and C0 emit nothing.
        deliver(dap, hexBytes("B1"));
        QCOMPARE(dap.state, 7);
        deliver(dap, hexBytes("A8766C"));
        deliver(dap, hexBytes("A8"));
        deliver(dap, QByteArray());
        deliver(dap, hexBytes("C0"));
        QCOMPARE(bus.emissions.size(), 3);
        QCOMPARE(bus.emissions[0].target, 16);
        QCOMPARE(bus.emissions[0].message, 102);
        QCOMPARE(bus.emissions[1].target, 17);
        QCOMPARE(bus.emissions[1].message, 103);
        QCOMPARE(bus.emissions[1].bytes, hexBytes("766C"));
        QCOMPARE(bus.emissions[2].bytes, QByteArray());
    }

    // Replies to AC with the agent ready. Success emits event 73 to target 17 and stops t502.
    // Failure reports 0x30008 and returns to state 1, with text -1 for three bytes, 0 for four,
    // and the fifth byte's value when present. Replies to other commands leave the timer running.
    void beginTransaction_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("timer");
        QTest::newRow("accepted") << hexBytes("B0AC01") << 73 << 0 << "" << 7 << false;
        QTest::newRow("rejected, four bytes") << hexBytes("B0AC0201") << 0 << 0x30008 << "0" << 1 << false;
        QTest::newRow("rejected, three bytes") << hexBytes("B0AC02") << 0 << 0x30008 << "-1" << 1 << false;
        QTest::newRow("rejected with code") << hexBytes("B0AC020105") << 0 << 0x30008 << "5" << 1 << false;
        QTest::newRow("other command ignored") << hexBytes("B0AD01") << 0 << 0 << "" << 7 << true;
        QTest::newRow("A8 answer ignored") << hexBytes("B0A801") << 0 << 0 << "" << 7 << true;
    }
    void beginTransaction()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, event);
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(int, state);
        QFETCH(bool, timer);
        SysModDap dap;
        deliver(dap, hexBytes("B1"));
        dap.handleEvent(8, MessageEnum::MsgDapBeginTransactionReq, nullptr);
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        deliver(dap, reply);
        QCOMPARE(dap.state, state);
        QCOMPARE(dap._t502WaitForPeerAckTimer.isActive(), timer);
        if (event) {
            QCOMPARE(bus.emissions.size(), 1);
            QCOMPARE(bus.emissions[0].target, 17);
            QCOMPARE(bus.emissions[0].message, event);
        } else {
            QVERIFY(bus.emissions.isEmpty());
        }
        if (error) {
            QCOMPARE(bus.errors.size(), 1);
            QCOMPARE(bus.errors[0].code, error);
            QCOMPARE(bus.errors[0].text, text);
        } else {
            QVERIFY(bus.errors.isEmpty());
        }
    }

    // Each confirmation is one event to target 17 with ok, status bytes and an error code. A read
    // reply counts as ok only with kind 3, and a one-byte status is padded with a zero. A
    // failure's code byte, when present, becomes the value, otherwise 0.
    void flashStatusConfirmations_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("event");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("read ok") << 89 << hexBytes("B0AE01031234") << 90 << true << hexBytes("1234") << 0;
        QTest::newRow("read ok, short") << 89 << hexBytes("B0AE010312") << 90 << true << hexBytes("1200") << 0;
        QTest::newRow("write failed") << 91 << hexBytes("B0AE020107") << 92 << false << QByteArray() << 7;
        QTest::newRow("write failed, no code") << 91 << hexBytes("B0AE0201") << 92 << false << QByteArray() << 0;
        QTest::newRow("ok without kind 3") << 89 << hexBytes("B0AE01") << 90 << false << QByteArray() << 0;
        QTest::newRow("chip erase ok") << 95 << hexBytes("B0AF01") << 96 << true << QByteArray() << 0;
        QTest::newRow("chip erase failed") << 95 << hexBytes("B0AF020109") << 96 << false << QByteArray() << 9;
    }
    void flashStatusConfirmations()
    {
        QFETCH(int, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, event);
        QFETCH(bool, ok);
        QFETCH(QByteArray, status);
        QFETCH(int, errorCode);
        SysModDap dap;
        EventArgsDapWriteFlashStatusReq req;
        req.status = hexBytes("0102");
        dap.handleEvent(8, request, request == 91 ? &req : nullptr);
        BusCapture bus(&dap);
        deliver(dap, hexBytes("B0AC01")); // an answer to something else: ignored
        QVERIFY(bus.emissions.isEmpty());
        deliver(dap, reply);
        QCOMPARE(bus.emissions.size(), 1);
        QCOMPARE(bus.emissions[0].target, 17);
        QCOMPARE(bus.emissions[0].message, event);
        QCOMPARE(bus.emissions[0].ok, ok);
        QCOMPARE(bus.emissions[0].bytes, status);
        QCOMPARE(bus.emissions[0].value, errorCode);
        // Every row returns to state 7 from the 8, 9 or 10 its request set.
        QCOMPARE(dap.state, 7);
    }

    // Addresses and sizes around 4096-byte sectors and 236-byte blocks. For example, 236 bytes at
    // 0x200000 + 4096 − 236 fill a sector to its last byte, and 8192 bytes at 0xFFFFE000 end
    // exactly at the last byte below 4 GiB.
    void assetsDownload_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("address");
        QTest::newRow("5000 bytes at 0x200000") << 5000 << 0x200000;
        QTest::newRow("one byte") << 1 << 0x200000;
        QTest::newRow("three sectors at 0x400000") << 3 * 4096 << 0x400000;
        QTest::newRow("block ends on a sector boundary") << 236 << 0x200000 + 4096 - 236;
        QTest::newRow("block spans two sectors") << 236 << 0x200F00;
        QTest::newRow("start inside a sector") << 600 << 0x200010;
        // Addresses are unsigned 32-bit: 2 GiB and above are erased like any other.
        QTest::newRow("5000 bytes at 2 GiB") << 5000 << int(0x80000000u);
        QTest::newRow("last two sectors below 4 GiB") << 8192 << int(0xFFFFE000u);
    }
    void assetsDownload()
    {
        QFETCH(int, size);
        QFETCH(int, address);
        // The address doubles as the seed, so each row writes different data.
        const QByteArray image = imageBytes(size, address);
        const QString path = writeImage(QStringLiteral("assets.bin"), image);
        // Removes an earlier log so the final comparison sees only this download.
        QFile::remove(assetsLogPath());
        SysModDap dap;
        deliver(dap, hexBytes("B1"));
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        startAssets(dap, address, path);
        const QList<QByteArray> frames = acknowledgeAll(dap, bus);

        // Independent model: each sector is erased once, before the first block that writes into it.
        QSet<quint32> erased;
        QByteArray flash;
        // Kept in 64 bits so the running address can reach 4 GiB after the last block without
        // wrapping to zero.
        quint64 writeAddress = quint32(address);
        int blocks = 0;
        for (const QByteArray& f : frames) {
            const quint8 cmd = quint8(f.at(0));
            // A9 is an erase: 5 bytes with a sector-aligned little-endian address, and no sector
            // may be erased twice.
            if (cmd == 0xA9) {
                QCOMPARE(f.size(), 5);
                const quint32 sectorAddress = u32(f, 1);
                QCOMPARE(sectorAddress % 4096, 0u);
                QVERIFY(!erased.contains(sectorAddress / 4096));
                erased.insert(sectorAddress / 4096);
                continue;
            }
            // Every other frame must be an AD write: address at byte 1, length at byte 5, CRC-16
            // of the data at bytes 9 and 10, and the data from byte 11.
            QCOMPARE(cmd, quint8(0xAD));
            const quint32 at = u32(f, 1);
            const quint32 len = u32(f, 5);
            QCOMPARE(quint64(at), writeAddress);
            QVERIFY(len >= 1 && len <= 236);
            QCOMPARE(f.size(), int(11 + len));
            const QByteArray data = f.mid(11);
            QCOMPARE(qFromLittleEndian<quint16>(f.constData() + 9), Crc16::ccittFalse(data.constData(), data.size()));
            // Every sector the block touches must already be erased; 64-bit sums make a block
            // ending at 0xFFFFFFFF end in sector 0xFFFFF instead of wrapping.
            for (quint64 s = at / 4096; s <= (quint64(at) + len - 1) / 4096; ++s)
                QVERIFY2(erased.contains(quint32(s)), "block written into a sector not erased before");
            flash += data;
            writeAddress += len;
            ++blocks;
        }
        QCOMPARE(flash, image);
        QSet<quint32> touched;
        // From the start sector to the one holding the last byte; e.g. 600 bytes at 0x200010 end
        // at 0x200267, so only sector 0x200 is expected.
        for (quint64 s = quint32(address) / 4096; s <= (quint64(quint32(address)) + size - 1) / 4096; ++s)
            touched.insert(quint32(s));
        QCOMPARE(erased, touched); // exactly the sectors written, none past the image

        // One progress event 800 per block, with values adding up to the image size, and a single
        // event 75 as the last emission.
        const QList<BusEmission> progress = bus.events(800);
        QCOMPARE(progress.size(), blocks);
        int total = 0;
        for (const BusEmission& p : progress)
            total += p.value;
        QCOMPARE(total, size);
        QCOMPARE(bus.events(75).size(), 1);
        QCOMPARE(bus.emissions.last().message, 75);
        QCOMPARE(dap.state, 7);
        QVERIFY(!dap._t502WaitForPeerAckTimer.isActive());
        QVERIFY(bus.errors.isEmpty());
        QCOMPARE(readFile(assetsLogPath()), image);
    }

    void assetsExample5000()
    {
        // The frame sequence of the 5000-byte image at 0x200000.
        const QString path = writeImage(QStringLiteral("a5000.bin"), imageBytes(5000));
        SysModDap dap;
        BusCapture bus(&dap);
        startAssets(dap, 0x200000, path);
        const QList<QByteArray> frames = acknowledgeAll(dap, bus);
        // 5000 bytes make 21 blocks of 236 and one of 44, plus two erases, 24 frames. The second
        // erase is frame 18, because block 18 is the first to reach 0x201000.
        QCOMPARE(frames.size(), 24);
        QCOMPARE(frames[0], hexBytes("A900002000"));
        QCOMPARE(frames[18], hexBytes("A900102000"));
        QCOMPARE(u32(frames[19], 1), 0x200000u + 17 * 236); // 18th block: bytes 4012 to 4247
        QCOMPARE(u32(frames.last(), 5), 44u);
    }

    void imagePastFourGiBIsNeverBegun()
    {
        const QString path = writeImage(QStringLiteral("past.bin"), imageBytes(5000));
        SysModDap dap;
        deliver(dap, hexBytes("B1"));
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        // 5000 bytes from 0xFFFFF000 would pass 4 GiB, where only 4096 fit, so the request is
        // refused before any frame is sent.
        startAssets(dap, int(0xFFFFF000u), path);
        QVERIFY(bus.sentPayloads().isEmpty());
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, int(ErrorCodes::ErrDapImageUnreadable));
        QCOMPARE(dap.state, 1);
    }

    void secondDownloadErasesAgain()
    {
        const QString path = writeImage(QStringLiteral("again.bin"), imageBytes(300));
        SysModDap dap;
        BusCapture bus(&dap);
        startAssets(dap, 0x200000, path);
        acknowledgeAll(dap, bus);
        bus.clear();
        startAssets(dap, 0x200000, path);
        const QList<QByteArray> frames = acknowledgeAll(dap, bus);
        // The same range is erased again on a second download, so erase tracking does not carry
        // over between downloads.
        QCOMPARE(frames.first(), hexBytes("A900002000"));
    }

    void emptyAssetsImage()
    {
        const QString path = writeImage(QStringLiteral("empty.bin"), QByteArray());
        SysModDap dap;
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        startAssets(dap, 0x200000, path);
        // An empty assets file is not an error: nothing is sent, event 75 is emitted at once,
        // state 7 is reached and the log exists but is empty.
        QVERIFY(bus.sentPayloads().isEmpty());
        QCOMPARE(bus.emissions.size(), 1);
        QCOMPARE(bus.emissions[0].message, 75);
        QCOMPARE(dap.state, 7);
        QVERIFY(QFile::exists(assetsLogPath()));
        QCOMPARE(readFile(assetsLogPath()), QByteArray());
    }

    // A missing assets file and a missing or empty application file all give 0x30001 before
    // anything is sent; an empty assets file is handled in emptyAssetsImage.
    void unreadableImages_data()
    {
        QTest::addColumn<bool>("app");
        QTest::addColumn<bool>("exists");
        QTest::newRow("assets missing") << false << false;
        QTest::newRow("application missing") << true << false;
        QTest::newRow("application empty") << true << true;
    }
    void unreadableImages()
    {
        QFETCH(bool, app);
        QFETCH(bool, exists);
        const QString path = exists ? writeImage(QStringLiteral("zero.bin"), QByteArray()) : dir.filePath("nothing.bin");
        SysModDap dap;
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        if (app)
            startApp(dap, 0x8000, path);
        else
            startAssets(dap, 0x200000, path);
        QVERIFY(bus.emissions.isEmpty());
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, 0x30001);
        QCOMPARE(dap.state, 1);
        QVERIFY(!dap._t502WaitForPeerAckTimer.isActive());
    }

    void assetsRejections_data()
    {
        QTest::addColumn<int>("rejections");
        QTest::newRow("four then accepted") << 4;
        QTest::newRow("five") << 5;
    }
    // A rejected block is sent again unchanged. Four rejections and then an acceptance give five
    // identical sendings and a normal finish. After the fifth rejection the download ends with
    // 0x30009, the reply's code 3 as text, and no sixth sending.
    void assetsRejections()
    {
        QFETCH(int, rejections);
        const QString path = writeImage(QStringLiteral("rej.bin"), imageBytes(100));
        SysModDap dap;
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        startAssets(dap, 0x200000, path);
        // Accepting the erase makes the module send its single AD block, since 100 bytes fit in
        // one.
        deliver(dap, hexBytes("B0A901"));
        const QByteArray block = bus.sentPayloads().last();
        QCOMPARE(quint8(block.at(0)), quint8(0xAD));
        for (int i = 0; i < rejections; ++i)
            deliver(dap, hexBytes("B0AD020103"));
        // Drops the erase frame so only block sendings remain.
        QList<QByteArray> blocks = bus.sentPayloads().mid(1);
        if (rejections < 5) {
            QCOMPARE(blocks.size(), 5);
            for (const QByteArray& b : blocks)
                QCOMPARE(b, block);
            deliver(dap, hexBytes("B0AD01"));
            QCOMPARE(bus.events(800).size(), 1);
            QCOMPARE(bus.events(75).size(), 1);
            QVERIFY(bus.errors.isEmpty());
        } else {
            QCOMPARE(blocks.size(), 5); // no sixth sending
            QCOMPARE(bus.errors.size(), 1);
            QCOMPARE(bus.errors[0].code, 0x30009);
            QCOMPARE(bus.errors[0].text, QStringLiteral("3"));
            QVERIFY(!dap._t502WaitForPeerAckTimer.isActive());
            QVERIFY(bus.events(800).isEmpty());
            // The log was closed: a new download writes a fresh file.
            const QByteArray second = imageBytes(10, 9);
            startAssets(dap, 0x200000, writeImage(QStringLiteral("rej2.bin"), second));
            acknowledgeAll(dap, bus);
            QCOMPARE(readFile(assetsLogPath()), second);
        }
    }

    void eraseRejected()
    {
        SysModDap dap;
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        startAssets(dap, 0x200000, writeImage(QStringLiteral("er.bin"), imageBytes(100)));
        // State 13 is the wait for the erase answer; a failed erase reports 0x3000A with its code
        // and leaves state 1 after the one erase frame.
        QCOMPARE(dap.state, 13);
        deliver(dap, hexBytes("B0A9020104"));
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, 0x3000A);
        QCOMPARE(bus.errors[0].text, QStringLiteral("4"));
        QCOMPARE(dap.state, 1);
        QCOMPARE(bus.sentPayloads().size(), 1);
    }

    // Application blocks hold up to 238 bytes; 1000 = 4 × 238 + 48.
    void appDownload_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("blocks");
        QTest::newRow("238 bytes") << 238 << QList<int>{238};
        QTest::newRow("239 bytes") << 239 << QList<int>{238, 1};
        QTest::newRow("1000 bytes") << 1000 << QList<int>{238, 238, 238, 238, 48};
    }
    void appDownload()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, blocks);
        const QByteArray image = imageBytes(size, 3);
        SysModDap dap;
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        startApp(dap, 0x8000, writeImage(QStringLiteral("app.bin"), image));
        // The application request enters state 14. The frames are an A6 header, A2 blocks from the
        // ROM start address, A7 and then A4, after which state 15 is reached and event 98 goes to
        // target 17.
        QCOMPARE(dap.state, 14);
        const QList<QByteArray> frames = acknowledgeAll(dap, bus);
        QCOMPARE(frames.size(), blocks.size() + 3);
        // Expected header: A6, little-endian 32-bit size and little-endian CRC-16 of the whole
        // image, 7 bytes in all.
        QByteArray header = hexBytes("A6");
        header += QByteArray(6, '\0');
        qToLittleEndian<quint32>(quint32(size), header.data() + 1);
        qToLittleEndian<quint16>(Crc16::ccittFalse(image.constData(), image.size()), header.data() + 5);
        QCOMPARE(frames[0], header);
        QByteArray written;
        quint32 address = 0x8000;
        for (int i = 0; i < blocks.size(); ++i) {
            const QByteArray& f = frames[i + 1];
            QCOMPARE(quint8(f.at(0)), quint8(0xA2));
            QCOMPARE(u32(f, 1), address);
            QCOMPARE(int(u32(f, 5)), blocks[i]);
            QCOMPARE(f.size(), 9 + blocks[i]);
            written += f.mid(9);
            address += quint32(blocks[i]);
        }
        QCOMPARE(written, image);
        // A7 carries the ROM start address 0x8000 in little-endian order.
        QCOMPARE(frames[frames.size() - 2], hexBytes("A700800000"));
        QCOMPARE(frames.last(), hexBytes("A4"));
        QCOMPARE(dap.state, 15);
        QCOMPARE(bus.emissions.last().message, 98);
        QCOMPARE(bus.emissions.last().target, 17);
        const QList<BusEmission> progress = bus.events(800);
        QCOMPARE(progress.size(), blocks.size());
        // Each progress value equals the size of its block, 48 for the last block of 1000 bytes.
        for (int i = 0; i < blocks.size(); ++i)
            QCOMPARE(progress[i].value, blocks[i]);
        QVERIFY(bus.errors.isEmpty());
        QCOMPARE(dap.appSize, size);
    }

    // Replies that end an application download with 0x3000B and empty text: a rejected header, a
    // rejected first block, a success for a command other than the pending one, and a reply too
    // short to name a command.
    void appRejected_data()
    {
        QTest::addColumn<int>("acceptedBefore");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("header rejected") << 0 << hexBytes("B0A6020101");
        QTest::newRow("block rejected") << 1 << hexBytes("B0A20201");
        QTest::newRow("answer to another command") << 1 << hexBytes("B0AD01");
        QTest::newRow("garbled short answer") << 0 << hexBytes("B0");
    }
    void appRejected()
    {
        QFETCH(int, acceptedBefore);
        QFETCH(QByteArray, reply);
        SysModDap dap;
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        startApp(dap, 0x8000, writeImage(QStringLiteral("apprej.bin"), imageBytes(1000)));
        // Acknowledges the header first when the row's reply is meant for the first block.
        for (int i = 0; i < acceptedBefore; ++i)
            deliver(dap, ack(bus.sentPayloads().last()));
        const int sent = bus.sentPayloads().size();
        deliver(dap, reply);
        QCOMPARE(bus.sentPayloads().size(), sent);
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, 0x3000B);
        QCOMPARE(bus.errors[0].text, QString());
        QCOMPARE(dap.state, 1);
        QVERIFY(!dap._t502WaitForPeerAckTimer.isActive());
    }

    // Expiry of t502 by state: 7 gives 0x30003, 12 and 13 (assets blocks and erase) give 0x30004,
    // and 14 (application) gives 0x30005; idle and flash status give none. Unlike SysModBlp, the
    // state stays as it was.
    void timeouts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("error");
        QTest::newRow("transaction") << 7 << 0x30003;
        QTest::newRow("erasing") << 13 << 0x30004;
        QTest::newRow("writing ext flash") << 12 << 0x30004;
        QTest::newRow("application") << 14 << 0x30005;
        QTest::newRow("idle") << 1 << 0;
        QTest::newRow("flash status") << 8 << 0;
    }
    void timeouts()
    {
        QFETCH(int, state);
        QFETCH(int, error);
        SysModDap dap;
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        // States are reached by B1 then 72 for 7, an assets request for 13 plus an accepted erase
        // for 12, an application request for 14, and 89 for 8.
        if (state == 7) {
            deliver(dap, hexBytes("B1"));
            dap.handleEvent(8, 72, nullptr);
        } else if (state == 12 || state == 13) {
            startAssets(dap, 0x200000, writeImage(QStringLiteral("to.bin"), imageBytes(500)));
            if (state == 12)
                deliver(dap, hexBytes("B0A901"));
        } else if (state == 14) {
            startApp(dap, 0x8000, writeImage(QStringLiteral("to2.bin"), imageBytes(500)));
        } else if (state == 8) {
            dap.handleEvent(8, 89, nullptr);
        }
        QCOMPARE(dap.state, state);
        QVERIFY(QMetaObject::invokeMethod(&dap, "_t502WaitForPeerAckTimer_onExpiryGenericHandler"));
        if (error) {
            QCOMPARE(bus.errors.size(), 1);
            QCOMPARE(bus.errors[0].code, error);
            QCOMPARE(bus.errors[0].text, QString());
        } else {
            QVERIFY(bus.errors.isEmpty());
        }
        QCOMPARE(dap.state, state);
    }

    void readyInTheMiddleOfADownload()
    {
        SysModDap dap;
        BusCapture bus(&dap);
        bus.captureErrors(&dap);
        startAssets(dap, 0x200000, writeImage(QStringLiteral("mid.bin"), imageBytes(1000)));
        deliver(dap, hexBytes("B0A901"));
        // B1 during an assets download returns to state 7; a late block acknowledgement then sends
        // nothing, and expiry in that state is a transaction timeout.
        deliver(dap, hexBytes("B1"));
        QCOMPARE(dap.state, 7);
        const int sent = bus.sentPayloads().size();
        deliver(dap, hexBytes("B0AD01"));
        QCOMPARE(bus.sentPayloads().size(), sent);
        QVERIFY(QMetaObject::invokeMethod(&dap, "_t502WaitForPeerAckTimer_onExpiryGenericHandler"));
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, 0x30003);
    }

    void resetStopsTimerAndLog()
    {
        SysModDap dap;
        startAssets(dap, 0x200000, writeImage(QStringLiteral("rs.bin"), imageBytes(1000)));
        QVERIFY(dap._t502WaitForPeerAckTimer.isActive());
        // reset() in the middle of an assets download returns to state 1 and stops t502.
        dap.reset();
        QCOMPARE(dap.state, 1);
        QVERIFY(!dap._t502WaitForPeerAckTimer.isActive());
        // The next download's log starts empty.
        const QByteArray second = imageBytes(20, 5);
        BusCapture bus(&dap);
        startAssets(dap, 0x200000, writeImage(QStringLiteral("rs2.bin"), second));
        acknowledgeAll(dap, bus);
        QCOMPARE(readFile(assetsLogPath()), second);
    }

    // Colon-separated hex text becomes A8 plus one byte per part: an empty part or an empty text
    // gives 00, a part that is not a number gives 00, and 1FF keeps only its low byte FF.
    void tunnelText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("tunnel opening") << "F0:01:00:09:09:F5" << hexBytes("A8F0010009 09F5");
        QTest::newRow("empty part") << "F0::F5" << hexBytes("A8F000F5");
        QTest::newRow("empty text") << "" << hexBytes("A800");
        QTest::newRow("not a number") << "zz:1FF" << hexBytes("A800FF");
    }
    void tunnelText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, payload);
        SysModDap dap;
        BusCapture bus(&dap);
        EventArgsDapTunnelDataReq req;
        req.hexData = text;
        dap.handleEvent(8, MessageEnum::MsgDapTunnelDataReq, &req);
        QCOMPARE(bus.sentPayloads(), QList<QByteArray>{payload});
        // The value is the payload length, and the module stays idle with no timer.
        QCOMPARE(bus.emissions[0].value, payload.size());
        QCOMPARE(dap.state, 1);
        QVERIFY(!dap._t502WaitForPeerAckTimer.isActive());
    }

    // Raw tunnel bytes up to 246 are sent as A8 plus the data. 247 or more are refused, as is any
    // length that differs from the data size.
    void tunnelBytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << 0 << 0 << true;
        QTest::newRow("246 bytes") << 246 << 246 << true;
        QTest::newRow("247 bytes refused") << 247 << 247 << false;
        QTest::newRow("length larger than the data") << 10 << 20 << false;
        QTest::newRow("length smaller than the data") << 10 << 5 << false;
    }
    void tunnelBytes()
    {
        QFETCH(int, size);
        QFETCH(int, length);
        QFETCH(bool, sent);
        SysModDap dap;
        BusCapture bus(&dap);
        EventArgsDapTunnelDataReqInBytes req;
        req.data = imageBytes(size, 4);
        req.length = length;
        dap.handleEvent(8, MessageEnum::MsgDapTunnelDataReq, &req);
        // The first call is not counted; the log is read around the second so a refused request
        // adds exactly one refusal line.
        const int refusedBefore = readFile(Globals::instance()->logger->path()).count("Tunnel data refused");
        dap.handleEvent(8, MessageEnum::MsgDapTunnelDataReq, &req);
        const int refused = readFile(Globals::instance()->logger->path()).count("Tunnel data refused") - refusedBefore;
        if (sent) {
            QCOMPARE(bus.sentPayloads(), (QList<QByteArray>{hexBytes("A8") + req.data, hexBytes("A8") + req.data}));
            QCOMPARE(refused, 0);
        } else {
            QVERIFY(bus.emissions.isEmpty());
            QCOMPARE(refused, 1); // one Error line in the log file
        }
    }

    void tunnelTextTooLong()
    {
        SysModDap dap;
        BusCapture bus(&dap);
        EventArgsDapTunnelDataReq req;
        QStringList parts;
        // 247 parts with the A8 would make 248 bytes, one data byte past the 246 limit, so nothing
        // is sent.
        for (int i = 0; i < 247; ++i)
            parts << QStringLiteral("01");
        req.hexData = parts.join(QLatin1Char(':'));
        dap.handleEvent(8, MessageEnum::MsgDapTunnelDataReq, &req);
        QVERIFY(bus.emissions.isEmpty());
    }
};

QTEST_MAIN(TestDap)
#include "tst_dap.moc"
