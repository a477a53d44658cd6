/*
 * Lays out the firmware-transfer payloads in a caller's buffer at a given position. Each builder
 * first checks that the whole payload fits, then writes a little-endian u32 command word and any
 * fields after it, and returns the bytes written, or 0 when the payload does not fit. The CRC,
 * image size and data bytes come from the IntelHexInputStream. With a null stream they are 0, and
 * a data packet holds only its command.
 */
#include "DfuPacketBuilder.h"

#include "ByteOrder.h"
#include "IntelHexInputStream.h"

DfuPacketBuilder::DfuPacketBuilder(IntelHexInputStream* stream)
    : stream(stream)
{
}

bool DfuPacketBuilder::fits(const QByteArray& buffer, int position, int length)
{
    // The payload is compared against size minus length, so position plus length is never summed.
    // With a size of 10, position 6 and length 4 fit, while position 7 does not.
    return position >= 0 && length >= 0 && position <= buffer.size() - length;
}

int DfuPacketBuilder::putU32(int value, QByteArray& buffer, int position)
{
    if (!fits(buffer, position, 4))
        return 0;
    ByteOrder::putU32(buffer, position, static_cast<quint32>(value));
    return 4;
}

int DfuPacketBuilder::putU16(int value, QByteArray& buffer, int position)
{
    if (!fits(buffer, position, 2))
        return 0;
    ByteOrder::putU16(buffer, position, static_cast<quint16>(value));
    return 2;
}

int DfuPacketBuilder::buildCommand(int command, QByteArray& buffer, int position)
{
    return putU32(command, buffer, position);
}

int DfuPacketBuilder::buildHello(QByteArray& buffer, int position)
{
    if (!fits(buffer, position, 1))
        return 0;
    buffer[position] = static_cast<char>(0xA5);
    return 1;
}

int DfuPacketBuilder::buildStart(QByteArray& buffer, int position)
{
    if (!fits(buffer, position, 8))
        return 0;
    // The single check above covers both writes, so the inner return values need no test. The
    // image size goes at offset 4, for 8 bytes in all.
    buildCommand(2, buffer, position);
    putU32(imageSize(), buffer, position + 4);
    return 8;
}

int DfuPacketBuilder::buildCrc(QByteArray& buffer, int position)
{
    if (!fits(buffer, position, 6))
        return 0;
    buildCommand(1, buffer, position);
    // putU16 keeps only the low 16 bits of the value it is given.
    putU16(stream ? stream->crc() : 0, buffer, position + 4);
    return 6;
}

int DfuPacketBuilder::buildData(QByteArray& buffer, int position, int maxLength)
{
    if (maxLength < 4 || !fits(buffer, position, maxLength))
        return 0;
    buildCommand(3, buffer, position);
    // Image bytes follow the 4-byte command. With a maxLength of 20, at most 16 are read, and the
    // result is 4 plus the count read() reports.
    const int n = stream ? stream->read(buffer, position + 4, maxLength - 4) : 0;
    return 4 + n;
}

int DfuPacketBuilder::buildEnd(QByteArray& buffer, int position)
{
    if (!fits(buffer, position, 4))
        return 0;
    buildCommand(4, buffer, position);
    return 4;
}

int DfuPacketBuilder::imageSize() const
{
    return stream ? stream->imageSize() : 0;
}
