#pragma once
#include <QList>
#include <QString>

namespace Platform {

struct VolumeEntry
{
    QString rootPath;
    QString fileSystemType;
    qint64 bytesTotal = 0;
    bool valid = false;
    bool ready = false;
};

// Mounted volumes plus every folder named in QUORVA_EXTRA_VOLUMES (';'-separated),
// which stands for the disk-mode watch: valid, ready, 16646144 bytes, "FAT".
QList<VolumeEntry> mountedVolumes();

} // namespace Platform
