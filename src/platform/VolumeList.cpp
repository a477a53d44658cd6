#include "VolumeList.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace Platform {

QList<VolumeEntry> mountedVolumes()
{
    QList<VolumeEntry> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        volumes.append({storage.rootPath(), QString::fromLatin1(storage.fileSystemType()), storage.bytesTotal(),
                        storage.isValid(), storage.isReady()});
    }
    const QStringList extra = qEnvironmentVariable("QUORVA_EXTRA_VOLUMES").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& path : extra) {
        const QFileInfo info(path);
        if (!info.isDir())
            continue;
        volumes.append({QDir::cleanPath(info.absoluteFilePath()), QStringLiteral("FAT"), 16646144, true, true});
    }
    return volumes;
}

} // namespace Platform
