#pragma once
#include <QByteArray>

class IntelHexInputStream;

// Writes the payloads of the firmware-transfer packets into a buffer; every
// build checks that the payload fits and returns 0 when it does not.
class DfuPacketBuilder
{
public:
    explicit DfuPacketBuilder(IntelHexInputStream* stream);

    int buildHello(QByteArray& buffer, int position);
    int buildStart(QByteArray& buffer, int position);
    int buildCrc(QByteArray& buffer, int position);
    // Command 3 and up to maxLength - 4 further image bytes.
    int buildData(QByteArray& buffer, int position, int maxLength);
    int buildEnd(QByteArray& buffer, int position);

    static int putU32(int value, QByteArray& buffer, int position);
    static int putU16(int value, QByteArray& buffer, int position);

    int imageSize() const;

    IntelHexInputStream* stream = nullptr;

private:
    static bool fits(const QByteArray& buffer, int position, int length);
    int buildCommand(int command, QByteArray& buffer, int position);
};
