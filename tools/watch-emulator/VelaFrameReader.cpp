/*
 * Scans the buffered stream for the magic, waits until the whole frame is buffered, then checks
 * its length limit, XOR and end byte before handing out the payload.
 */
#include "VelaFrameReader.h"

#include <QtEndian>

VelaFrameReader::Result VelaFrameReader::next(QByteArray* payload, QByteArray* frame)
{
    static const QByteArray magic("vela");
    const int start = m_stream.indexOf(magic);
    if (start < 0) {
        // Keep a tail that may be the beginning of the next magic.
        m_stream = m_stream.right(qMin(m_stream.size(), magic.size() - 1));
        return NeedMore;
    }
    m_stream.remove(0, start);
    if (m_stream.size() < 8)
        return NeedMore;
    const quint32 n = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(m_stream.constData() + 4));
    if (n > quint32(MaxPayload)) {
        m_stream.remove(0, 1);
        return Bad;
    }
    // Magic 4, length 4, payload n, XOR 1 and end byte 1: n = 236 gives 246 bytes.
    const int length = int(n) + 10;
    if (m_stream.size() < length)
        return NeedMore;
    const QByteArray body = m_stream.mid(8, int(n));
    char x = 0;
    for (const char c : body)
        x ^= c;
    if (m_stream.at(8 + int(n)) != x || quint8(m_stream.at(9 + int(n))) != 0xF0) {
        m_stream.remove(0, 1);
        return Bad;
    }
    if (frame)
        *frame = m_stream.left(length);
    m_stream.remove(0, length);
    *payload = body;
    return Frame;
}
