/*
 * Tests the Intel HEX reader. An IntelHexInputStream is built on a file path; scan() makes a first
 * pass that decides validity, image size and CRC, and read() then hands out the image in chunks.
 * Fixtures are either produced by objcopy from seeded byte sequences or written by hand with
 * record(). Each expected image is the data bytes zero-padded to a multiple of four by padded().
 * The tests check that read() fills only the requested window, never exceeds the count and stops
 * at the end, and that a second scan() restarts from the first byte.
 */
#include "Crc16.h"
#include "IntelHexInputStream.h"
#include "TempDir.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Deterministic pseudo-random bytes: the seed is mixed once, then each step of a linear
// congruential update keeps bits 16 to 23 of the state as the next byte, so the same size and seed
// always give the same data.
QByteArray sourceBytes(int size, quint32 seed)
{
    QByteArray data(size, '\0');
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>(x >> 16);
    }
    return data;
}

// The image the reader must give: the bytes, then 00 up to a multiple of 4.
QByteArray padded(const QByteArray& data)
{
    QByteArray out = data;
    // Example: 13 bytes gain 3 zeros to become 16; a size already divisible by 4 is left as is,
    // and an empty array stays empty.
    while (out.size() % 4)
        out.append('\0');
    return out;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Reads the whole image in steps of chunk bytes into offset 8 of a buffer pre-filled with 0x55, so
// each step must write from offset 8 on. The loop ends on the first short read; when the image
// size is a multiple of chunk, the last step returns 0. The guard bounds the loop if read() keeps
// returning full chunks.
QByteArray readAll(IntelHexInputStream& stream, int chunk)
{
    QByteArray out;
    QByteArray buffer(chunk + 8, '\x55');
    for (int guard = 0; guard < 1000000; ++guard) {
        const int n = stream.read(buffer, 8, chunk);
        // mid(8, n) keeps only the n bytes reported, so bytes written beyond the count are not
        // seen here; other tests check for those.
        out += buffer.mid(8, n);
        if (n < chunk)
            break;
    }
    return out;
}

// One record with its checksum, upper case.
QByteArray record(int type, quint16 address, const QByteArray& data)
{
    // Builds the count, the big-endian address and the type, then the data. The checksum is the
    // two's complement of the low byte of their sum, so all bytes including it add to 0 modulo
    // 256. Example: an empty end record sums to 1, giving checksum 0xFF and the text
    // ":00000001FF".
    QByteArray body;
    body.append(static_cast<char>(data.size()));
    body.append(static_cast<char>(address >> 8));
    body.append(static_cast<char>(address & 0xFF));
    body.append(static_cast<char>(type));
    body += data;
    int sum = 0;
    for (char c : body)
        sum += static_cast<quint8>(c);
    body.append(static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF));
    return ":" + body.toHex().toUpper() + "\r\n";
}

} // namespace

class TestHex : public QObject
{
    Q_OBJECT
private:
    // Temporary directory holding every fixture file; its validity is checked once in
    // initTestCase.
    TestTempDir dir;
    // Full path of objcopy, found in initTestCase and used by makeHex.
    QString objcopy;

    // Writes binary to name.bin and asks objcopy to convert it to name.hex, with the extra options
    // placed before the file names. Returns an empty string if writing fails, the tool runs longer
    // than 30 seconds or it exits non-zero, so callers only need to check for emptiness.
    QString makeHex(const QString& name, const QByteArray& binary, const QStringList& extra = {})
    {
        const QString bin = dir.filePath(name + ".bin");
        const QString hex = dir.filePath(name + ".hex");
        if (!writeFile(bin, binary))
            return QString();
        QProcess p;
        p.start(objcopy, QStringList{"-I", "binary", "-O", "ihex"} + extra + QStringList{bin, hex});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QString();
        return hex;
    }

    // Writes text verbatim to name in the fixture directory and returns the path, or an empty
    // string on failure.
    QString writeHex(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        return writeFile(path, text) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Every objcopy-based test depends on this lookup, so a missing tool fails the whole test
        // case here.
        objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
        QVERIFY2(!objcopy.isEmpty(), "objcopy (binutils) is needed to make the fixtures");
    }

    void objcopyImages_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("mustContain");
        QTest::newRow("13 bytes") << 13 << QStringList() << QString();
        QTest::newRow("232 bytes") << 232 << QStringList() << QString();
        QTest::newRow("1001 bytes") << 1001 << QStringList() << QString();
        // 70001 bytes pass the 64 KiB mark, so the file must contain an extended segment address
        // record (type 02).
        QTest::newRow("over 64 KiB, segment records") << 70001 << QStringList() << ":02000002";
        // --change-addresses moves the image to 0x08000000, which needs extended linear address
        // records (type 04).
        QTest::newRow("linear address records")
            << 3000 << QStringList{"--change-addresses", "0x08000000"} << ":02000004";
        // Besides the linear base, this row also crosses a 64 KiB boundary above it.
        QTest::newRow("over 64 KiB at 0x08000000")
            << 140002 << QStringList{"--change-addresses", "0x08000000"} << ":02000004";
    }
    void objcopyImages()
    {
        QFETCH(int, size);
        QFETCH(QStringList, extra);
        QFETCH(QString, mustContain);
        // Seeding with the size gives each row different data.
        const QByteArray source = sourceBytes(size, quint32(size));
        // The data tag becomes part of the file name with spaces and commas removed, e.g. "13
        // bytes" gives img13bytes.
        const QString hex = makeHex(QStringLiteral("img%1").arg(QTest::currentDataTag()).remove(' ').remove(','), source, extra);
        QVERIFY(!hex.isEmpty());
        // Checks that the fixture really uses the record type the row is meant to exercise before
        // the reader is tested on it.
        if (!mustContain.isEmpty()) {
            QFile f(hex);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll().contains(mustContain.toLatin1()));
        }
        const QByteArray expected = padded(source);
        IntelHexInputStream stream(hex);
        QVERIFY(stream.scan());
        QVERIFY(stream.isValid());
        QCOMPARE(stream.imageSize(), expected.size());
        // The stream's CRC must be CRC-16/CCITT-FALSE over the padded image, not over the raw data
        // alone.
        QCOMPARE(stream.crc(), int(Crc16::ccittFalse(expected.constData(), expected.size())));
        QCOMPARE(readAll(stream, 232), expected);
        QByteArray buffer(240, '\0');
        // Once the image is exhausted, further reads return 0.
        QCOMPARE(stream.read(buffer, 0, 232), 0);

        // A second first pass starts over from the first byte.
        QVERIFY(stream.scan());
        QCOMPARE(stream.imageSize(), expected.size());
        // A chunk size different from the first pass checks the restart with other chunk
        // boundaries.
        QCOMPARE(readAll(stream, 100), expected);
    }

    void thirteenBytes()
    {
        const QByteArray source = sourceBytes(13, 1);
        IntelHexInputStream stream(makeHex(QStringLiteral("thirteen"), source));
        stream.scan();
        // 13 data bytes pad to 16.
        QCOMPARE(stream.imageSize(), 16);
        QByteArray buffer(246, '\x77');
        // The window starts at offset 12 and allows 232 bytes, but only the 16-byte image is
        // written, ending at offset 27.
        QCOMPARE(stream.read(buffer, 12, 232), 16);
        QCOMPARE(buffer.mid(12, 16), source + QByteArray(3, '\0'));
        QCOMPARE(buffer.at(28), '\x77'); // nothing written past the image
        // The buffer already covers 12 + 232 = 244 of its 246 bytes, so read() must not resize it.
        QCOMPARE(buffer.size(), 246);
        QCOMPARE(stream.read(buffer, 12, 232), 0);
    }

    void handMadeFiles_data()
    {
        // Two data blocks of 16 and 5 bytes; 16 is accepted in one record, while the 21-byte
        // record below is refused.
        const QByteArray a = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
        const QByteArray b = QByteArray::fromHex("0102030405");
        const QByteArray end = record(1, 0, QByteArray());
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("image"); // empty: the file is refused
        QTest::newRow("plain") << record(0, 0, a) + record(0, 16, b) + end << a + b;
        QTest::newRow("LF only") << QByteArray(record(0, 0, a) + record(0, 16, b) + end).replace("\r\n", "\n") << a + b;
        QTest::newRow("no line ends") << QByteArray(record(0, 0, a) + record(0, 16, b) + end).replace("\r\n", "") << a + b;
        // The type-04 record and the reused address 0 do not change the result: the expected image
        // is still the data in file order, a then b.
        QTest::newRow("linear address between records")
            << record(0, 0, a) + record(4, 0, QByteArray::fromHex("0800")) + record(0, 0, b) + end << a + b;
        // A data record at a lower address than the one before is likewise appended after it.
        QTest::newRow("address going back") << record(0, 0x100, a) + record(0, 0, b) + end << a + b;
        // A data record with no bytes ends the image, so the record after it is dropped.
        QTest::newRow("zero-length data record ends the image")
            << record(0, 0, a) + record(0, 0, QByteArray()) + record(0, 16, b) + end << a;
        // Anything after the end record is ignored, even text that is not a record.
        QTest::newRow("nothing read after the end record") << record(0, 0, a) + end + "garbage\n" << a;
        QTest::newRow("start address record") << record(0, 0, b) + record(5, 0, QByteArray::fromHex("08000000")) + end << b;

        QByteArray badSum = record(0, 0, a);
        // The checksum's two digits sit just before the "\r\n", so size - 3 is its low digit;
        // swapping it between '0' and '1' guarantees a mismatch.
        badSum[badSum.size() - 3] = badSum.at(badSum.size() - 3) == '0' ? '1' : '0';
        QTest::newRow("bad checksum") << badSum + end << QByteArray();
        QTest::newRow("no end record") << record(0, 0, a) + record(0, 16, b) << QByteArray();
        // a + b makes a 21-byte data record, which is refused.
        QTest::newRow("over-long record") << record(0, 0, a + b) + end << QByteArray();
        // Only upper-case hex digits are accepted.
        QTest::newRow("lower-case digits") << record(0, 0, a).toLower() + end << QByteArray();
        QTest::newRow("missing colon") << record(0, 0, a).mid(1) + end << QByteArray();
        QTest::newRow("other start character") << ";" + record(0, 0, a).mid(1) + end << QByteArray();
        // The first 20 characters stop inside the data field of the first record.
        QTest::newRow("cut in a record") << record(0, 0, a).left(20) << QByteArray();
        QTest::newRow("unknown record type") << record(0, 0, a) + record(7, 0, b) + end << QByteArray();
        // Position 9 lies inside the data digits, after the colon and eight header digits.
        QTest::newRow("space inside") << QByteArray(record(0, 0, a)).insert(9, ' ') + end << QByteArray();
        // A file with only an end record has no data and is refused.
        QTest::newRow("only an end record") << end << QByteArray();
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        QTest::newRow("binary junk") << QByteArray("\x00\xFF\x3A\x3A\x10", 5) << QByteArray();
    }
    void handMadeFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, image);
        const QString path = writeHex(QStringLiteral("hand.hex"), text);
        IntelHexInputStream stream(path);
        // scan() succeeds on refused content and only isValid() reports the rejection; a missing
        // file is what makes scan() itself fail.
        QVERIFY(stream.scan());
        QByteArray buffer(246, '\x66');
        if (image.isEmpty()) {
            QVERIFY(!stream.isValid());
            QCOMPARE(stream.imageSize(), 0);
            QCOMPARE(stream.read(buffer, 8, 232), 0);
            // The whole buffer is compared to show that a refused file writes nothing.
            QCOMPARE(buffer, QByteArray(246, '\x66'));
            return;
        }
        const QByteArray expected = padded(image);
        QVERIFY(stream.isValid());
        QCOMPARE(stream.imageSize(), expected.size());
        QCOMPARE(stream.crc(), int(Crc16::ccittFalse(expected.constData(), expected.size())));
        QCOMPARE(readAll(stream, 232), expected);
    }

    void missingFile()
    {
        IntelHexInputStream stream(dir.filePath(QStringLiteral("does-not-exist.hex")));
        // A file that cannot be opened makes scan() return false, unlike refused content.
        QVERIFY(!stream.scan());
        QVERIFY(!stream.isValid());
        QCOMPARE(stream.imageSize(), 0);
        QByteArray buffer(16, '\0');
        QCOMPARE(stream.read(buffer, 0, 16), 0);
    }

    void fileChangedAfterScan()
    {
        const QByteArray a = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
        // Two 16-byte data records at address 0 give a 32-byte image once scanned.
        const QString path = writeHex(QStringLiteral("changing.hex"), record(0, 0, a) + record(0, 0, a) + record(1, 0, {}));
        IntelHexInputStream stream(path);
        QVERIFY(stream.scan());
        QVERIFY(stream.isValid());
        QByteArray broken = record(0, 0, a) + record(0, 0, a) + record(1, 0, {});
        // Each record is 44 characters including "\r\n", so index 50 falls in the address digits
        // of the second record; 'x' is not a hex digit.
        broken[50] = 'x';
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The file is rewritten after scan(), so read() finds text different from what was
            // scanned.
            QVERIFY(f.write(broken) == broken.size());
        }
        QByteArray buffer(64, '\0');
        const int n = stream.read(buffer, 0, 64);
        // read() must notice the change while reading, return fewer than the 32 scanned bytes and
        // set hasError(); afterwards it returns nothing.
        QVERIFY(n < 32);
        QVERIFY(stream.hasError());
        QCOMPARE(stream.read(buffer, 0, 64), 0);
    }

    // The fill at the image's end is handed out within the count asked for,
    // spread over the calls that follow when it does not fit.
    void readsNeverExceedTheCount_data()
    {
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<int>("count");
        QTest::newRow("5 bytes, asked 7") << 5 << 7;
        QTest::newRow("13 bytes, asked 7") << 13 << 7;
        QTest::newRow("13 bytes, asked 1") << 13 << 1;
        QTest::newRow("13 bytes, asked 14") << 13 << 14;
        QTest::newRow("31 bytes, asked 30") << 31 << 30;
        QTest::newRow("13 bytes, asked 232") << 13 << 232;
    }
    void readsNeverExceedTheCount()
    {
        QFETCH(int, dataBytes);
        QFETCH(int, count);
        const QByteArray source = sourceBytes(dataBytes, 3);
        IntelHexInputStream stream(makeHex(QStringLiteral("count%1_%2").arg(dataBytes).arg(count), source));
        stream.scan();
        // Rounds up to a multiple of four: 5 gives 8, 13 gives 16, 31 gives 32.
        const int padded = (dataBytes + 3) / 4 * 4;
        QCOMPARE(stream.imageSize(), padded);
        QByteArray image;
        // With 13 bytes asked 7, the 16-byte image has to arrive over several calls of at most 7
        // each, so the padding is spread across them.
        for (int calls = 0; calls < 1000; ++calls) {
            QByteArray buffer(count, '\x77');
            const int n = stream.read(buffer, 0, count);
            QVERIFY2(n <= count, qPrintable(QStringLiteral("asked %1, got %2").arg(count).arg(n)));
            // read() must not grow a buffer that already holds offset plus count.
            QCOMPARE(buffer.size(), count);
            if (n == 0)
                break;
            image += buffer.left(n);
        }
        QCOMPARE(image, source + QByteArray(padded - dataBytes, '\0'));
        // Reading into image again after the end returns 0.
        QCOMPARE(stream.read(image, 0, count), 0);
    }

    void smallBuffersAreNeverOverrun()
    {
        const QString hex = makeHex(QStringLiteral("small"), sourceBytes(13, 2));
        IntelHexInputStream stream(hex);
        stream.scan();
        // The 3-byte buffer is smaller than the 8 bytes asked, so read() must enlarge it rather
        // than write past its end, and it still delivers all 8.
        QByteArray tiny(3, '\0');
        QCOMPARE(stream.read(tiny, 0, 8), 8);
        QVERIFY(tiny.size() >= 8);
        // A zero count and a negative offset each return 0.
        QCOMPARE(stream.read(tiny, 0, 0), 0);
        QCOMPARE(stream.read(tiny, -1, 4), 0);
    }
};

QTEST_MAIN(TestHex)
#include "tst_hex.moc"
