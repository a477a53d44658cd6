#pragma once

#include <QByteArray>

// Cuts "vela" transfer frames (the magic, u32 payload length n, payload, XOR of the payload, F0) out
// of a byte stream that may arrive in any pieces. A frame that fails its checks loses its first byte
// and the search goes on behind it.
class VelaFrameReader
{
public:
    static constexpr int MaxPayload = 236;   // a data packet: 4 command bytes and 232 image bytes

    enum Result { NeedMore, Frame, Bad };

    void append(const QByteArray& bytes) { m_stream.append(bytes); }
    void clear() { m_stream.clear(); }
    // The next frame: Frame with its payload (and the whole frame), Bad for a frame that failed its
    // checks (call again), NeedMore when the stream holds no complete frame.
    Result next(QByteArray* payload, QByteArray* frame = nullptr);

private:
    QByteArray m_stream;
};
