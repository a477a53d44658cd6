#include "SafeZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace Platform {

namespace {

struct Entry
{
    QString name;
    QString relative;
    bool isDir = false;
    bool executable = false;
};

constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixSymlink = 0120000;
constexpr quint32 kUnixOwnerExec = 0100;

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// The entry's path relative to the target, or empty when it is not a plain relative path.
QString relativePath(const QString& name, bool* isDir)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/'))
        || name.contains(QLatin1Char(':')) || name.contains(QChar(0)))
        return QString();
    *isDir = name.endsWith(QLatin1Char('/'));
    QStringList parts = name.split(QLatin1Char('/'));
    if (*isDir)
        parts.removeLast();
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    }
    return parts.join(QLatin1Char('/'));
}

bool inside(const QString& root, const QString& path)
{
    return path.startsWith(root + QLatin1Char('/'));
}

} // namespace

bool extractZipSafely(const QString& zipPath, const QString& targetDir, QString* error, QStringList* written,
                      const ZipLimits& limits)
{
    if (written)
        written->clear();
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return fail(error, QStringLiteral("cannot open the archive"));

    // Every entry is checked before the first byte is written.
    const QString root = QDir::cleanPath(QDir(targetDir).absolutePath());
    QList<Entry> entries;
    qint64 declared = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return fail(error, QStringLiteral("cannot read the archive's directory"));
        if (entries.size() >= limits.maxEntries)
            return fail(error, QStringLiteral("too many entries"));
        Entry entry;
        entry.name = info.name;
        entry.relative = relativePath(info.name, &entry.isDir);
        if (entry.relative.isEmpty())
            return fail(error, QStringLiteral("entry outside the folder: %1").arg(info.name));
        if (((info.externalAttr >> 16) & kUnixTypeMask) == kUnixSymlink)
            return fail(error, QStringLiteral("symbolic link entry: %1").arg(info.name));
        if (!inside(root, QDir::cleanPath(root + QLatin1Char('/') + entry.relative)))
            return fail(error, QStringLiteral("entry outside the folder: %1").arg(info.name));
        entry.executable = ((info.externalAttr >> 16) & kUnixOwnerExec) != 0;
        declared += qint64(info.uncompressedSize);
        if (declared > limits.maxTotalBytes)
            return fail(error, QStringLiteral("the archive is too large"));
        entries.append(entry);
    }
    if (zip.getZipError() != 0)
        return fail(error, QStringLiteral("cannot read the archive's directory"));

    QStringList created;
    const auto undo = [&](const QString& reason) {
        for (const QString& path : created)
            QFile::remove(path);
        return fail(error, reason);
    };
    if (!QDir().mkpath(root))
        return fail(error, QStringLiteral("cannot create the folder"));
    qint64 total = 0;
    for (const Entry& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry.relative;
        if (entry.isDir) {
            if (!QDir().mkpath(path))
                return undo(QStringLiteral("cannot create %1").arg(entry.relative));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return undo(QStringLiteral("cannot create the folder of %1").arg(entry.relative));
        // A link already at the place of a file is replaced, never written through.
        if (QFileInfo(path).isSymLink() || QFileInfo(path).isDir()) {
            if (!QFile::remove(path))
                return undo(QStringLiteral("cannot replace %1").arg(entry.relative));
        }
        if (!zip.setCurrentFile(entry.name))
            return undo(QStringLiteral("cannot find %1").arg(entry.relative));
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            return undo(QStringLiteral("cannot read %1").arg(entry.relative));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return undo(QStringLiteral("cannot write %1").arg(entry.relative));
        created.append(path);
        char buffer[64 * 1024];
        for (;;) {
            const qint64 n = in.read(buffer, sizeof buffer);
            if (n < 0)
                return undo(QStringLiteral("cannot read %1").arg(entry.relative));
            if (n == 0)
                break;
            total += n;
            if (total > limits.maxTotalBytes)
                return undo(QStringLiteral("the archive is too large"));
            if (out.write(buffer, n) != n)
                return undo(QStringLiteral("cannot write %1").arg(entry.relative));
        }
        in.close();
        if (in.getZipError() != 0)
            return undo(QStringLiteral("damaged entry %1").arg(entry.relative));
        out.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (entry.executable)
            permissions |= QFile::ExeOwner;
        out.setPermissions(permissions);
    }
    if (written)
        *written = created;
    return true;
}

} // namespace Platform
