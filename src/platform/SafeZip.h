#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace Platform {

// Limits of one extraction: a package above them is refused.
struct ZipLimits
{
    qint64 maxTotalBytes = qint64(1) << 30;
    int maxEntries = 20000;
};

// Unpacks a ZIP archive into targetDir, refusing the whole archive before
// anything is written when an entry has an absolute path, a drive letter, a
// ".." part, a backslash or an empty part, is a symbolic link, or would land
// outside the folder; files already there are replaced. An archive that turns
// out larger than the limits while it is written is refused too, and what was
// written for it is removed. Files keep their owner's execute permission.
// Returns false with a reason in *error; *written lists the files created.
bool extractZipSafely(const QString& zipPath, const QString& targetDir, QString* error = nullptr,
                      QStringList* written = nullptr, const ZipLimits& limits = ZipLimits());

} // namespace Platform
