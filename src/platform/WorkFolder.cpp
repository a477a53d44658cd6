#include "WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace Platform {

QString workFolderPath()
{
    // Windows: the per-user local application data; elsewhere the XDG data home.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(QDir(base).absolutePath() + QStringLiteral("/QuorvaCONNECT"));
}

bool makePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace Platform
