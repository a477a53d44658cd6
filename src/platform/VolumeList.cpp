/*
 * Lists the volumes QStorageInfo reports, with their Linux file-system names turned into Windows
 * ones. It then adds each folder from QUORVA_EXTRA_VOLUMES with fixed values, skipping any entry
 * that is not an existing directory. flushToDevice uses the function a test installed through
 * setDeviceFlush, kept in a function-local static; otherwise it syncs the path itself.
 */
#include "VolumeList.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Platform {

namespace {

DeviceFlush& installedFlush()
{
    static DeviceFlush flush;
    return flush;
}

bool syncPath(const QString& path)
{
#ifdef Q_OS_UNIX
    // A file or a folder alike: fsync of a folder writes its entries.
    const QByteArray name = QFile::encodeName(path);
    // O_RDONLY is used because it opens a folder as well as a file. A path that cannot be opened
    // gives false.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // close runs even after a failed fsync, so the descriptor is never left open. A failure of
    // either one gives false.
    return ::close(fd) == 0 && synced;
#else
    // Windows writes a removable disk through (its quick-removal policy).
    return QFileInfo::exists(path);
#endif
}

} // namespace

QList<VolumeEntry> mountedVolumes()
{
    QList<VolumeEntry> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        volumes.append({storage.rootPath(), windowsFileSystemName(storage.fileSystemType()), storage.bytesTotal(),
                        storage.isValid(), storage.isReady()});
    }
    const QStringList extra = qEnvironmentVariable("QUORVA_EXTRA_VOLUMES").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& path : extra) {
        const QFileInfo info(path);
        if (!info.isDir())
            continue;
        // The path is made absolute and cleaned, so a relative "w/" becomes the current folder
        // plus "/w".
        volumes.append({QDir::cleanPath(info.absoluteFilePath()), QStringLiteral("FAT"), 16646144, true, true});
    }
    return volumes;
}

QString windowsFileSystemName(const QByteArray& systemType)
{
    if (systemType == "vfat" || systemType == "msdos")
        return QStringLiteral("FAT");
    if (systemType == "exfat")
        return QStringLiteral("exFAT");
    if (systemType == "ntfs" || systemType == "ntfs3")
        return QStringLiteral("NTFS");
    // Any other type, such as "ext4", passes through unchanged as Latin-1.
    return QString::fromLatin1(systemType);
}

bool flushToDevice(const QString& path)
{
    // An empty std::function tests false, so after setDeviceFlush({}) the system sync runs again.
    if (const DeviceFlush& flush = installedFlush())
        return flush(path);
    return syncPath(path);
}

void setDeviceFlush(DeviceFlush flush)
{
    installedFlush() = std::move(flush);
}

} // namespace Platform
