#pragma once
#include <QString>
#include <QStringList>

namespace Platform {

// What an extraction did: the files written (absolute paths), or why the
// archive was refused.
struct ZipExtraction
{
    bool ok = false;
    QString error;
    QStringList files;
};

// The one way the program unpacks an archive it downloaded. Every entry is
// checked before anything is written: an absolute path, a drive letter or any
// other colon, a ".." part, a backslash, a control character, a symbolic link,
// a name used twice, the archive's own path, a link already in targetDir on the
// way to the file, an entry at or below one of the paths in neverReplace (the
// program's own files where it unpacks into its work folder), or more entries
// than a package ever holds refuses the whole archive, and every path must end
// up inside targetDir. The bytes written are counted against maxTotalBytes (the
// sizes the archive declares are not trusted); an archive over it, a corrupt
// entry or a failed write also refuses it, and the files this extraction
// created by then are removed again (a file it replaced stays, as it was never
// its to remove). Existing files of the same name are replaced. A file the
// archive marks executable for its owner keeps that permission.
constexpr qint64 DefaultZipSizeCap = 256LL * 1024 * 1024;
ZipExtraction extractZipSafely(const QString& zipPath, const QString& targetDir,
                               qint64 maxTotalBytes = DefaultZipSizeCap,
                               const QStringList& neverReplace = QStringList());

} // namespace Platform
