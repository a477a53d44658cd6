/*
 * Checks three CRC-16 entry points (Crc16::ccittFalse, SysModDap::crc16 and
 * IntelHexInputStream::crc16) against fixed values. It also checks them against a bit-by-bit
 * reference, for chained calls and for lengths out of range.
 */
#include "Crc16.h"
#include "IntelHexInputStream.h"
#include "SysModDap.h"

#include <QRandomGenerator>
#include <QtTest>

// Reference taken bit by bit from the definition (MSB first, poly 0x1021).
static quint16 referenceCrc(const QByteArray& data)
{
    // Start value 0xFFFF and no final XOR, so empty input returns 0xFFFF, as the empty row
    // expects.
    quint32 crc = 0xFFFF;
    for (char c : data) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = (static_cast<quint8>(c) >> bit) & 1;
            const bool top = (crc >> 15) & 1;
            // The mask keeps crc at 16 bits; the polynomial is applied when the shifted-out top
            // bit differs from the input bit.
            crc = (crc << 1) & 0xFFFF;
            if (in != top)
                crc ^= 0x1021;
        }
    }
    return static_cast<quint16>(crc);
}

class TestCrc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void knownValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        // 0x29B1 is the standard CRC-16/CCITT-FALSE check value for the digits 1 to 9.
        QTest::newRow("check value") << QByteArray("123456789") << 0x29B1;
        QTest::newRow("empty") << QByteArray() << 0xFFFF;
        QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0xE1F0;
        QTest::newRow("A") << QByteArray("A") << 0xB915;
    }
    void knownValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        QCOMPARE(int(Crc16::ccittFalse(data.constData(), data.size())), crc);
        QCOMPARE(int(SysModDap::crc16(data.constData(), data.size(), 0xFFFF)), crc);
        QCOMPARE(int(IntelHexInputStream::crc16(data, data.size(), 0xFFFF)), crc);
    }

    void chainedEqualsWhole()
    {
        QByteArray data(5000, '\0');
        QRandomGenerator rng(7);
        for (char& c : data)
            c = static_cast<char>(rng.bounded(256));
        quint16 chained = Crc16::initialValue;
        // Each chunk's result is the next start value; 5000 bytes make 20 chunks of 247 and a last
        // one of 60, and the chain must equal one call over the whole array.
        for (int pos = 0; pos < data.size(); pos += 247)
            chained = Crc16::ccittFalse(data.constData() + pos, qMin(247, data.size() - pos), chained);
        QCOMPARE(chained, referenceCrc(data));
        QCOMPARE(Crc16::ccittFalse(data.constData(), data.size()), referenceCrc(data));
    }

    void lengthIsBounded()
    {
        // The HEX reader's wrapper never reads past the array it is given.
        const QByteArray data("12345");
        QCOMPARE(IntelHexInputStream::crc16(data, 100, 0xFFFF), Crc16::ccittFalse(data.constData(), 5));
        // A negative length reads nothing and returns the start value.
        QCOMPARE(Crc16::ccittFalse(data.constData(), -3), quint16(0xFFFF));
    }
};

QTEST_MAIN(TestCrc)
#include "tst_crc.moc"
