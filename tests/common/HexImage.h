#pragma once
// Firmware images for tests, made at test time: arbitrary bytes turned into
// Intel HEX by objcopy.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace HexImage {

// Deterministic bytes of the given size.
inline QByteArray testBytes(int size, quint32 seed)
{
    QByteArray data(size, '\0');
    quint32 x = seed * 2246822519u + 3;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = static_cast<char>(x >> 24);
    }
    return data;
}

// The image a transfer sends for these bytes: padded with 00 to a multiple of 4.
inline QByteArray padded(const QByteArray& binary)
{
    QByteArray out = binary;
    while (out.size() % 4 != 0)
        out.append('\0');
    return out;
}

// Writes binary as an Intel HEX file at hexPath (the binary goes beside it).
inline bool write(const QString& hexPath, const QByteArray& binary, const QStringList& extra = {})
{
    const QString binPath = hexPath + QStringLiteral(".bin");
    QFile bin(binPath);
    if (!bin.open(QIODevice::WriteOnly) || bin.write(binary) != binary.size())
        return false;
    bin.close();
    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    if (objcopy.isEmpty())
        return false;
    QProcess p;
    p.start(objcopy, QStringList{"-I", "binary", "-O", "ihex"} + extra + QStringList{binPath, hexPath});
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    QFile::remove(binPath);
    return ok;
}

inline bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace HexImage
