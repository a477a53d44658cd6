#pragma once
#include <QByteArray>
#include <QtEndian>

// Every multi-byte field of the watch and band protocols is little-endian.
// Readers treat a field that is not wholly inside the buffer as 0, so no reply
// can make a module read past its end.
namespace ByteOrder {

inline void putU16(QByteArray& buffer, int position, quint16 value)
{
    qToLittleEndian(value, buffer.data() + position);
}

inline void putU32(QByteArray& buffer, int position, quint32 value)
{
    qToLittleEndian(value, buffer.data() + position);
}

inline void appendU16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

inline void appendU32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

inline bool inside(const QByteArray& buffer, int offset, int length)
{
    return offset >= 0 && offset <= buffer.size() - length;
}

inline int byteAt(const QByteArray& buffer, int index)
{
    return inside(buffer, index, 1) ? static_cast<quint8>(buffer.at(index)) : 0;
}

inline quint16 u16At(const QByteArray& buffer, int offset)
{
    return inside(buffer, offset, 2) ? qFromLittleEndian<quint16>(buffer.constData() + offset) : 0;
}

inline quint32 u32At(const QByteArray& buffer, int offset)
{
    return inside(buffer, offset, 4) ? qFromLittleEndian<quint32>(buffer.constData() + offset) : 0;
}

inline qint32 i32At(const QByteArray& buffer, int offset)
{
    return inside(buffer, offset, 4) ? qFromLittleEndian<qint32>(buffer.constData() + offset) : 0;
}

} // namespace ByteOrder
