/*
 * Exercises SettingsScrambler, which turns a string into a keyed byte block and back, also through
 * base64. A block starts with a version byte, 3, and a flags byte, and the tests pin both. They
 * set a fixed random source where output must be repeatable, and they switch the integrity and
 * compression modes. Reading back must give the exact input for the right key. Damaged, truncated,
 * mis-keyed or keyless input must give an empty result with ok false, and so must compressed
 * payloads whose declared or inflated length is wrong or too large.
 */
#include "SettingsScrambler.h"

#include <QtEndian>
#include <QtTest>

namespace {
// A fixed key shared by all tests, so any reader built with it can read what another wrote.
constexpr quint64 kKey = Q_UINT64_C(0x5a1c3e7d9b2f4806);
}

class TestScrambler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags");
        // The expected flags byte is 0x02 for the first three rows; only the 2000-character
        // repetitive text gets 0x03.
        QTest::newRow("empty") << QString() << 0x02;
        QTest::newRow("short") << QStringLiteral("runner@example.com") << 0x02;
        QTest::newRow("non-ASCII") << QString::fromUtf8("Läufer 走る 🏃") << 0x02;
        QTest::newRow("long repetitive") << QString(QStringLiteral("abcd")).repeated(500) << 0x03;
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(int, flags);
        SettingsScrambler scrambler(kKey);
        const QString stored = scrambler.scrambleToBase64(text);
        // Even the empty string yields a non-empty stored value.
        QVERIFY(!stored.isEmpty());
        // The header is read from the decoded block: byte 0 is the version and byte 1 the flags.
        const QByteArray raw = QByteArray::fromBase64(stored.toLatin1());
        QCOMPARE(int(raw.at(0)), 3);
        QCOMPARE(int(raw.at(1)), flags);
        bool ok = false;
        // ok starts false, so the call itself must set it true.
        QCOMPARE(scrambler.unscrambleFromBase64(stored, &ok), text);
        QVERIFY(ok);
        // A second scrambler with the same key reads it too.
        SettingsScrambler other(kKey);
        QCOMPARE(other.unscrambleFromBase64(stored), text);
    }

    void randomByteChangesTheWholeBlock()
    {
        SettingsScrambler scrambler(kKey);
        quint8 next = 1;
        // The lambda reads next by reference, so changing next sets the random byte of the
        // following scramble.
        scrambler.setRandomSource([&]() { return next; });
        const QByteArray a = scrambler.scramble(QStringLiteral("same text"));
        next = 2;
        const QByteArray b = scrambler.scramble(QStringLiteral("same text"));
        QCOMPARE(a.size(), b.size());
        // From index 2 on, past the version and flags bytes, no byte may be equal between the two
        // blocks.
        for (int i = 2; i < a.size(); ++i)
            QVERIFY2(a[i] != b[i], qPrintable(QString::number(i)));
        // The reader is given no random source, so everything it needs to undo the random byte
        // lies in the block itself.
        QCOMPARE(scrambler.unscrambleToString(a), QStringLiteral("same text"));
        QCOMPARE(scrambler.unscrambleToString(b), QStringLiteral("same text"));
    }

    void fixedVector_data()
    {
        // Computed independently of this code from the stored layout.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("randomByte");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ascii") << QStringLiteral("runner@example.com") << 0x42
                               << QStringLiteral("AwJEs9A5MWETLFhQGvnlttrsj+mlUUE=");
        QTest::newRow("utf8") << QString::fromUtf8("Läufer 走る") << 0x00 << QStringLiteral("AwIGidsMsihBfR4kK1iQHuE5tA==");
    }
    void fixedVector()
    {
        QFETCH(QString, text);
        QFETCH(int, randomByte);
        QFETCH(QString, expected);
        SettingsScrambler scrambler(kKey);
        // Captured by value, so the source keeps returning this row's byte.
        scrambler.setRandomSource([=]() { return quint8(randomByte); });
        // A fixed random byte makes the base64 output deterministic, and the vector must also read
        // back.
        QCOMPARE(scrambler.scrambleToBase64(text), expected);
        QCOMPARE(scrambler.unscrambleFromBase64(expected), text);
    }

    void hashIntegrityReadsBack()
    {
        SettingsScrambler writer(kKey);
        writer.setIntegrityMode(SettingsScrambler::IntegrityHash);
        writer.setCompressionMode(SettingsScrambler::CompressionAlways);
        const QByteArray raw = writer.scramble(QStringLiteral("sha1 protected"));
        // Hash mode with forced compression gives flags 0x05 in place of the default 0x02.
        QCOMPARE(int(raw.at(1)), 0x05);
        // A reader left in its default modes still reads the block, so the flags byte, not the
        // reader's settings, decides how a block is read.
        SettingsScrambler reader(kKey);
        QCOMPARE(reader.unscrambleToString(raw), QStringLiteral("sha1 protected"));
    }

    void corruptInput_data()
    {
        QTest::addColumn<QByteArray>("scrambled");
        QTest::addColumn<bool>("warns");
        // The blocks are made here once, and each row then damages a copy of one of them.
        SettingsScrambler scrambler(kKey);
        const QByteArray good = scrambler.scramble(QStringLiteral("secret value"));
        const QByteArray goodCompressed = scrambler.scramble(QString(QStringLiteral("xy")).repeated(300));
        QByteArray flipped = good;
        flipped[good.size() - 1] = char(flipped[good.size() - 1] ^ 0x01);
        QByteArray flippedFirst = good;
        // Byte 2 is the first byte after the header, the one the row calls the random byte, and
        // flipping its top bit must be caught too.
        flippedFirst[2] = char(flippedFirst[2] ^ 0x80);
        QByteArray badVersion = good;
        // A version byte of 4 is the one case that logs a warning.
        badVersion[0] = 4;
        QByteArray flagsCleared = good;
        flagsCleared[1] = 0x00;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("two bytes") << QByteArray("\x03\x02", 2) << false;
        QTest::newRow("wrong version") << badVersion << true;
        QTest::newRow("last byte changed") << flipped << false;
        QTest::newRow("random byte changed") << flippedFirst << false;
        QTest::newRow("truncated") << good.left(good.size() - 3) << false;
        // left(4) keeps the two header bytes and only two more.
        QTest::newRow("checksum field cut") << good.left(4) << false;
        QTest::newRow("compressed, truncated") << goodCompressed.left(goodCompressed.size() - 5) << false;
        QTest::newRow("flags say no checksum") << flagsCleared << false;
    }
    void corruptInput()
    {
        QFETCH(QByteArray, scrambled);
        QFETCH(bool, warns);
        SettingsScrambler scrambler(kKey);
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
        // ok starts true, so a failing read must set it false.
        bool ok = true;
        const QByteArray plain = scrambler.unscramble(scrambled, &ok);
        if (QByteArray(QTest::currentDataTag()) == "flags say no checksum") {
            // Without the checksum flag the checksum bytes read as data: garbage, but never the value.
            QVERIFY(plain != "secret value");
            return;
        }
        QVERIFY(plain.isEmpty());
        QVERIFY(!ok);
    }

    void hugeDeclaredLengthIsRefused()
    {
        // A damaged compressed value must not make the reader allocate gigabytes.
        SettingsScrambler scrambler(kKey);
        scrambler.setCompressionMode(SettingsScrambler::CompressionNever);
        // The data start with the four big-endian bytes 7F FF FF FF. This is the size prefix
        // qUncompress reads, declaring 2147483647 bytes.
        QByteArray fake("\x7f\xff\xff\xff", 4);
        fake += QByteArray(40, 'z');
        QByteArray raw = scrambler.scramble(fake);
        // The block is stored uncompressed and flagged as compressed afterwards, so the reader
        // reaches decompression of the fake prefix.
        raw[1] = char(raw[1] | SettingsScrambler::FlagCompressed);
        bool ok = true;
        QVERIFY(scrambler.unscramble(raw, &ok).isEmpty());
        QVERIFY(!ok);
    }

    // The cap holds for what the data inflate to, not only for what they declare.
    void compressedLengthMustMatch_data()
    {
        QTest::addColumn<int>("plainSize");
        QTest::addColumn<quint32>("declared");
        QTest::addColumn<bool>("accepted");
        // 3 MiB is refused even when declared truthfully, while exactly 1 MiB passes. So the cap
        // lies at or above 1 MiB and below 3 MiB.
        QTest::newRow("3 MiB declared as 3 KB") << 3 * 1024 * 1024 << quint32(3 * 1024) << false;
        QTest::newRow("3 MiB declared as such") << 3 * 1024 * 1024 << quint32(3 * 1024 * 1024) << false;
        // A declared size one byte off either way, or zero, fails even though the data inflate
        // fine.
        QTest::newRow("declared one byte short") << 5000 << quint32(4999) << false;
        QTest::newRow("declared one byte long") << 5000 << quint32(5001) << false;
        QTest::newRow("declared empty") << 5000 << quint32(0) << false;
        QTest::newRow("exactly 1 MiB") << 1024 * 1024 << quint32(1024 * 1024) << true;
        QTest::newRow("exact") << 5000 << quint32(5000) << true;
    }
    void compressedLengthMustMatch()
    {
        QFETCH(int, plainSize);
        QFETCH(quint32, declared);
        QFETCH(bool, accepted);
        const QByteArray plain(plainSize, 'q');
        QByteArray compressed = qCompress(plain, 9);
        // Overwrites the four-byte big-endian size prefix that qCompress puts in front of its
        // output.
        qToBigEndian(declared, compressed.data());
        // Stored uncompressed, then flagged compressed: the checksum still holds.
        SettingsScrambler scrambler(kKey);
        scrambler.setCompressionMode(SettingsScrambler::CompressionNever);
        QByteArray raw = scrambler.scramble(compressed);
        raw[1] = char(raw[1] | SettingsScrambler::FlagCompressed);
        // ok starts opposite to the expected result, so the comparison below proves the call set
        // it.
        bool ok = !accepted;
        const QByteArray back = scrambler.unscramble(raw, &ok);
        QCOMPARE(ok, accepted);
        QCOMPARE(back, accepted ? plain : QByteArray());
    }

    void wrongKeyReadsEmpty()
    {
        SettingsScrambler writer(kKey);
        // The keys differ only in the lowest bit, and the reader still gets an empty string, not
        // garbage.
        SettingsScrambler reader(kKey ^ 1);
        QVERIFY(reader.unscrambleFromBase64(writer.scrambleToBase64(QStringLiteral("account"))).isEmpty());
    }

    void noKeyFails()
    {
        // Default-constructed, with no key.
        SettingsScrambler scrambler;
        // Each failing call expects one warning, so the two ignoreMessage lines match the two
        // calls in order.
        QTest::ignoreMessage(QtWarningMsg, "No key set.");
        QVERIFY(scrambler.scramble(QStringLiteral("x")).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, "No key set.");
        QVERIFY(scrambler.unscramble(QByteArray("\x03\x02\x00\x00\x00", 5)).isEmpty());
        // Setting a key later makes the same object work.
        scrambler.setKey(kKey);
        QCOMPARE(scrambler.unscrambleToString(scrambler.scramble(QStringLiteral("x"))), QStringLiteral("x"));
    }

    void badBase64ReadsEmpty()
    {
        SettingsScrambler scrambler(kKey);
        QVERIFY(scrambler.unscrambleFromBase64(QStringLiteral("!!!")).isEmpty());
        // Valid base64 that still holds no readable value gives an empty string too.
        QVERIFY(scrambler.unscrambleFromBase64(QStringLiteral("AwI=")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestScrambler)
#include "tst_scrambler.moc"
