#pragma once
#include <QByteArray>
#include <QString>

struct ModelInfo;

// Firmware images made at test time: deterministic bytes, the connectivity
// image as Intel HEX text, and the "fw.zip" package of a model holding them
// under the model's image names.
namespace FirmwareImages {

QByteArray bytes(int size, quint32 seed);
// Extended linear address records (type 04) from the base on, 16 data bytes a
// record, an end record at the end.
QByteArray intelHex(const QByteArray& data, quint32 base = 0x08000000);
// What the connectivity chip receives: the data, zero-padded to a multiple of 4.
QByteArray padded(const QByteArray& data);

struct Set
{
    QByteArray chip; // the connectivity image's data (sent as Intel HEX)
    QByteArray assets;
    QByteArray font; // only packed for a model with a font image
    QByteArray app;

    // Sizes in bytes of each image, 0 leaves an image out.
    static Set make(int chipBytes, int assetsBytes, int fontBytes, int appBytes, quint32 seed = 1);
    // The package: each present image under the model's name, at the top level.
    QByteArray package(const ModelInfo& model) const;
    // The bytes an update of this set moves (the views' progress total); the
    // font image counts when the update is due to write it.
    int total(bool withFont) const;
};

} // namespace FirmwareImages
