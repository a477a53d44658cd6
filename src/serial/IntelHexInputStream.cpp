/*
 * Turns an Intel HEX file into one flat byte image in two passes over the same records. scan()
 * checks every record, feeds the data bytes into a CRC-16, pads the size with zeros to a multiple
 * of 4 and rewinds. read() then walks the records again and hands out the same bytes and the same
 * padding. Both passes get their data from readRecord(), which leaves one data record in
 * recordBuffer. Both passes also share the atEnd, failed and endReached flags, so read() gives
 * data only after a scan() that set valid.
 */
#include "IntelHexInputStream.h"

#include "Crc16.h"

#include <QFile>

namespace {

// Only upper-case digits count; 'a' to 'f' give -1, so a file written in lower case fails at its
// first record.
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Larger images do not exist for these targets; the bound keeps the int fields exact.
constexpr qint64 MaxImageSize = 0x40000000;

} // namespace

// A file that cannot be opened is not reported here: nextChar() then always fails and scan()
// leaves the stream invalid.
IntelHexInputStream::IntelHexInputStream(const QString& path)
    : QObject(nullptr)
    , file(new QFile(path))
    , recordBuffer(MaxRecordData, '\0')
{
    file->open(QIODevice::ReadOnly);
}

IntelHexInputStream::~IntelHexInputStream()
{
    file->close();
    delete file;
}

quint16 IntelHexInputStream::crc16(const QByteArray& data, int length, quint16 crc)
{
    return Crc16::ccittFalse(data.constData(), qMin(length, data.size()), crc);
}

int IntelHexInputStream::imageSize() const
{
    return valid ? paddedSize : 0;
}

int IntelHexInputStream::crc() const
{
    return valid ? imageCrc : -1;
}

bool IntelHexInputStream::nextChar(char* c)
{
    return file->isOpen() && file->getChar(c);
}

// Returns 0 so a caller can return it directly; with atEnd set, that 0 also means no more data.
int IntelHexInputStream::markFailed()
{
    failed = true;
    atEnd = true;
    return 0;
}

// Example: the characters "3F" give 3 * 16 + 15 = 63; the end of the file or any other character
// gives -1.
int IntelHexInputStream::readHexByte()
{
    char high = 0;
    char low = 0;
    if (!nextChar(&high) || !nextChar(&low))
        return -1;
    const int h = digitValue(high);
    const int l = digitValue(low);
    if (h < 0 || l < 0)
        return -1;
    return h * 16 + l;
}

int IntelHexInputStream::skip(int n)
{
    int done = 0;
    char c = 0;
    while (done < n && nextChar(&c))
        ++done;
    return done;
}

// Returns the data byte count of the next data record, stored in recordBuffer from index 0. A
// return of 0 means an end record, an empty data record or a failure, and endReached and failed
// tell these apart.
int IntelHexInputStream::readRecord()
{
    for (;;) {
        if (atEnd)
            return 0;
        char c = 0;
        do {
            if (!nextChar(&c))
                return markFailed(); // the file ends before its end record
        } while (c == '\r' || c == '\n');
        if (c != ':')
            return markFailed();

        const int count = readHexByte();
        const int addressHigh = readHexByte();
        const int addressLow = readHexByte();
        const int type = readHexByte();
        if (count < 0 || addressHigh < 0 || addressLow < 0 || type < 0 || type > 5)
            return markFailed();
        // Only data records are bounded by the buffer; other record types may carry more bytes,
        // which are checksummed but not stored.
        if (type == 0 && count > MaxRecordData)
            return markFailed();
        int sum = count + addressHigh + addressLow + type;
        for (int i = 0; i < count; ++i) {
            const int value = readHexByte();
            if (value < 0)
                return markFailed();
            sum += value;
            if (type == 0)
                recordBuffer[i] = static_cast<char>(value);
        }
        const int checksum = readHexByte();
        // The low byte of the sum of all record bytes, checksum included, must be 0. For example,
        // count 01, address 00 00, type 00 and data FF sum to 0x100, so a checksum of 00 passes.
        if (checksum < 0 || ((sum + checksum) & 0xFF) != 0)
            return markFailed();

        // A data record with count 0 ends the image just as a type 1 record does.
        if (type == 1 || (type == 0 && count == 0)) {
            atEnd = true;
            endReached = true;
            return 0;
        }
        if (type == 0) {
            readPosition = 0;
            return count;
        }
        // Segment and linear address records change nothing in the image.
    }
}

bool IntelHexInputStream::scan()
{
    valid = false;
    failed = false;
    endReached = false;
    atEnd = false;
    const bool rewound = file->isOpen() && file->seek(0);
    qint64 size = 0;
    quint16 crc = Crc16::initialValue;
    if (rewound) {
        for (;;) {
            const int n = readRecord();
            if (n == 0)
                break;
            crc = crc16(recordBuffer, n, crc);
            size += n;
            if (size > MaxImageSize) {
                markFailed();
                break;
            }
        }
    }
    // Example: 10 data bytes give a fill of 2; two zero bytes enter the CRC and paddedSize becomes
    // 12.
    if (size % 4 != 0) {
        const int fill = 4 - static_cast<int>(size % 4);
        crc = crc16(QByteArray(fill, '\0'), fill, crc);
        size += fill;
    }
    paddedSize = static_cast<int>(size);
    imageCrc = crc;
    valid = rewound && !failed && endReached && size > 0;

    const bool rewoundAgain = file->isOpen() && file->seek(0);
    readPosition = 0;
    recordLength = 0;
    deliveredBytes = 0;
    atEnd = false;
    failed = false;
    endReached = false;
    return rewoundAgain;
}

int IntelHexInputStream::read(QByteArray& out, int offset, int count)
{
    if (count <= 0 || offset < 0 || !valid || failed)
        return 0;
    // Never write outside the caller's buffer: grow it when the call asks for more than it holds.
    if (out.size() < offset + count)
        out.resize(offset + count);
    int written = 0;
    while (written < count) {
        if (readPosition < recordLength) {
            out[offset + written] = recordBuffer.at(readPosition);
            ++readPosition;
            ++written;
            continue;
        }
        if (atEnd)
            break;
        recordLength = readRecord();
        deliveredBytes += recordLength;
        if (recordLength == 0)
            break;
    }
    if (failed)
        return written; // no fill: the caller sees a short image and hasError()
    // Example with a 10-byte image and count 11: the call gives 10 data bytes and one fill byte.
    // The next call breaks out of the loop at once and writes the last fill byte, making 12 in
    // all. After that, deliveredBytes % 4 is 0 and read() returns 0.
    if (recordLength == 0 && atEnd && deliveredBytes % 4 != 0) {
        // Never more than asked: the rest of the fill comes with the next call.
        const int fill = qMin(4 - deliveredBytes % 4, count - written);
        for (int i = 0; i < fill; ++i)
            out[offset + written + i] = '\0';
        written += fill;
        deliveredBytes += fill;
    }
    return written;
}
