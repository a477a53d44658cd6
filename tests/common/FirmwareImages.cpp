/*
 * Makes deterministic firmware images and packs them the way a model's update package holds them.
 * Image bytes come from a seeded generator, and the connectivity image is written as Intel HEX
 * text. A Set builds its four images with seeds derived from one set seed, zips the images that
 * are present into bytes, and reports the byte total an update of it should show.
 */
#include "FirmwareImages.h"

#include "ModelTable.h"
#include "ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace FirmwareImages {

QByteArray bytes(int size, quint32 seed)
{
    QByteArray data(size, '\0');
    // The seed is mixed first so that nearby seeds start far apart; unsigned arithmetic wraps
    // modulo 2^32, and each byte is the top 8 bits of the advanced state.
    quint32 x = seed * 2246822519u + 3;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = static_cast<char>(x >> 24);
    }
    return data;
}

namespace {

QByteArray hexRecord(int type, quint16 address, const QByteArray& data)
{
    QByteArray body;
    // Byte count, big-endian address and record type come before the data; callers pass at most 16
    // data bytes, so the count fits in one byte.
    body.append(char(data.size())).append(char(address >> 8)).append(char(address & 0xFF)).append(char(type));
    body += data;
    int sum = 0;
    for (char c : body)
        sum += quint8(c);
    // The checksum is the two's complement of the byte sum, so the end record `00 0000 01` gives
    // sum 1, checksum FF, and the line ":00000001FF\r\n".
    body.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ':' + body.toHex().toUpper() + "\r\n";
}

} // namespace

QByteArray intelHex(const QByteArray& data, quint32 base)
{
    QByteArray out;
    // No real upper half equals this start value, so the first data record is always preceded by a
    // type 04 record; empty data yields only the end record.
    quint32 upper = 0xFFFFFFFF;
    for (int pos = 0; pos < data.size(); pos += 16) {
        const quint32 address = base + quint32(pos);
        // A new 04 record is written whenever the address crosses into another 64 KiB block, e.g.
        // at pos 0x10000 for the default base.
        if ((address >> 16) != upper) {
            upper = address >> 16;
            QByteArray field(2, '\0');
            field[0] = char((upper >> 8) & 0xFF);
            field[1] = char(upper & 0xFF);
            out += hexRecord(4, 0, field);
        }
        out += hexRecord(0, quint16(address & 0xFFFF), data.mid(pos, 16));
    }
    return out + hexRecord(1, 0, QByteArray());
}

QByteArray padded(const QByteArray& data)
{
    QByteArray out = data;
    // For example, 5 bytes become 8 and 8 stay 8.
    while (out.size() % 4)
        out.append('\0');
    return out;
}

Set Set::make(int chipBytes, int assetsBytes, int fontBytes, int appBytes, quint32 seed)
{
    Set set;
    // Distinct offsets give the four images different streams, so two images of one set never
    // repeat each other.
    set.chip = bytes(chipBytes, seed * 4 + 1);
    set.assets = bytes(assetsBytes, seed * 4 + 2);
    set.font = bytes(fontBytes, seed * 4 + 3);
    set.app = bytes(appBytes, seed * 4 + 4);
    return set;
}

QByteArray Set::package(const ModelInfo& model) const
{
    QList<ZipBuilder::Entry> entries;
    if (!chip.isEmpty())
        entries.append({QString::fromLatin1(model.connectivityImage), intelHex(chip)});
    if (!assets.isEmpty())
        entries.append({QString::fromLatin1(model.assetsImage), assets});
    // A model whose font image name is empty gets no font entry, whatever the set holds.
    if (!font.isEmpty() && *model.unifontImage)
        entries.append({QString::fromLatin1(model.unifontImage), font});
    // The app image is appended even when empty.
    entries.append({QString::fromLatin1(model.appImage), app});
    // The program's application name is no file name: the folder is named here.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorva-package-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("fw.zip"));
    if (!ZipBuilder::write(path, entries))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int Set::total(bool withFont) const
{
    // The chip counts at its padded size because the chip receives that; a 10-byte chip adds 12.
    return padded(chip).size() + assets.size() + app.size() + (withFont ? font.size() : 0);
}

} // namespace FirmwareImages
