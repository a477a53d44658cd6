#pragma once
#include <QList>
#include <QString>

#include <functional>

namespace Platform {

struct VolumeEntry
{
    QString rootPath;
    QString fileSystemType;
    qint64 bytesTotal = 0;
    bool valid = false;
    bool ready = false;
};

// Mounted volumes, each type named as Windows names it, plus every folder
// named in QUORVA_EXTRA_VOLUMES (';'-separated), which stands for the
// disk-mode watch: valid, ready, 16646144 bytes, "FAT".
QList<VolumeEntry> mountedVolumes();

// The name Windows gives a file system Linux names systemType: "vfat" and
// "msdos" are "FAT" (a volume the size of the disk-mode watch's cannot be
// FAT32), "exfat" is "exFAT", "ntfs" and "ntfs3" are "NTFS"; any other name
// stays as it is.
QString windowsFileSystemName(const QByteArray& systemType);

// Writes what the system still holds of a file, or of a folder's entries, to
// its device; false when that fails. A removable FAT disk keeps writes in
// memory, and a copy read back from there proves nothing about the disk.
bool flushToDevice(const QString& path);
// Tests put their own flush in place (to see what is flushed, or to fail);
// an empty function restores the system's.
using DeviceFlush = std::function<bool(const QString& path)>;
void setDeviceFlush(DeviceFlush flush);

} // namespace Platform
