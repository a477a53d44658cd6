#pragma once
#include <QByteArray>

// What the watch frame layer and the band frame layer share: a frame is 0xF0,
// the payload length as u16 little-endian, the payload, the XOR of the payload
// bytes, and an end byte (0xF5 for the watches, 0xF0 for the bands).
namespace FrameCodec {

constexpr char Start = char(0xF0);
constexpr char WatchEnd = char(0xF5);
constexpr int HeaderSize = 3;   // start byte and length
constexpr int Overhead = 5;     // header, check byte and end byte

inline char xorOf(const char* bytes, int count)
{
    char sum = 0;
    for (int i = 0; i < count; ++i)
        sum = char(sum ^ bytes[i]);
    return sum;
}

// The length field of a frame whose first three bytes have arrived.
inline int lengthOf(const char* header)
{
    return int(quint8(header[1])) | (int(quint8(header[2])) << 8);
}

inline QByteArray encode(const QByteArray& payload, char end)
{
    const int n = payload.size();
    QByteArray frame;
    frame.reserve(n + Overhead);
    frame.append(Start);
    frame.append(char(n & 0xFF));
    frame.append(char((n >> 8) & 0xFF));
    frame.append(payload);
    frame.append(xorOf(payload.constData(), n));
    frame.append(end);
    return frame;
}

} // namespace FrameCodec
