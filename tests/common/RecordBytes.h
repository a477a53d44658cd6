#pragma once
// Builds watch records byte by byte from the protocol's byte tables, so tests
// feed the data module's decoders exactly what a watch would send.
#include <QByteArray>
#include <QtEndian>

#include <cstring>

struct Rec
{
    QByteArray b;
    explicit Rec(int length, char fill = 0)
        : b(length, fill)
    {
    }
    Rec& i32(int at, qint32 v)
    {
        qToLittleEndian(v, b.data() + at);
        return *this;
    }
    Rec& u16(int at, quint16 v)
    {
        qToLittleEndian(v, b.data() + at);
        return *this;
    }
    Rec& u8(int at, quint8 v)
    {
        b[at] = char(v);
        return *this;
    }
    Rec& f32(int at, float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        qToLittleEndian(bits, b.data() + at);
        return *this;
    }
    Rec& f64(int at, double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        qToLittleEndian(bits, b.data() + at);
        return *this;
    }
    Rec& put(int at, const QByteArray& bytes)
    {
        b.replace(at, bytes.size(), bytes);
        return *this;
    }
};
