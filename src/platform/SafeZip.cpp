#include "SafeZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace Platform {

namespace {

constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixSymlink = 0120000;
constexpr quint32 kUnixOwnerExec = 0100;
// A firmware package holds a handful of images and the program's own release a
// few hundred files. Listing and writing run on the GUI thread, so an archive of
// many thousands of entries (seconds of work, or empty names by the thousand) is
// refused before anything is written.
constexpr int kMaxEntries = 4096;

struct Entry
{
    QString name;
    QString target;
    bool directory = false;
    bool executable = false;
};

// Where an archive goes and what it must leave alone.
struct Place
{
    QString root;       // the target folder, clean and absolute
    QString rootPrefix; // root with one slash at its end
    QString realRoot;   // root as the file system resolves it; empty while it does not exist
    QString archive;    // the archive as the file system resolves it
    QStringList guarded; // every path never to replace, as given and as resolved
};

// The entries an archive may be unpacked with, or why it may not be.
struct Judgement
{
    bool ok = false;
    QString refusal;
    QList<Entry> entries;
};

// Why an entry name may not be unpacked, or an empty text when it may.
QString nameRefusal(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("an entry without a name");
    // A NUL ends the name the file system sees, so the file written would not
    // be the one listed; no package names its files with control characters.
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("a control character in an entry name");
    }
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("a backslash in \"%1\"").arg(name);
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("a drive or stream name in \"%1\"").arg(name);
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("the absolute path \"%1\"").arg(name);
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return QStringLiteral("a parent folder in \"%1\"").arg(name);
    }
    return QString();
}

ZipExtraction refused(const QString& why)
{
    ZipExtraction result;
    result.error = why;
    return result;
}

// The first link on the way from root down to target (root itself excluded),
// or an empty text. Writing below a link would put the file wherever it points.
QString linkOnTheWay(const QString& root, const QString& target)
{
    QString path = root;
    const QStringList parts = target.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QFileInfo info(path);
        if (info.isSymLink() || info.isJunction())
            return path;
        if (!info.exists())
            break;
    }
    return QString();
}

bool atOrBelow(const QString& path, const QString& base)
{
    return path == base || path.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
}

Place placeFor(const QString& zipPath, const QString& targetDir, const QStringList& neverReplace)
{
    Place place;
    place.root = QDir::cleanPath(QDir(targetDir).absolutePath());
    place.rootPrefix = place.root.endsWith(QLatin1Char('/')) ? place.root : place.root + QLatin1Char('/');
    place.realRoot = QFileInfo(place.root).canonicalFilePath();
    place.archive = QFileInfo(zipPath).canonicalFilePath();
    // A guarded path reached through a link, or the target named through one,
    // is still the same file: both spellings are compared.
    for (const QString& path : neverReplace) {
        if (path.isEmpty())
            continue;
        const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        place.guarded.append(clean);
        const QString real = QFileInfo(clean).canonicalFilePath();
        if (!real.isEmpty() && real != clean)
            place.guarded.append(real);
    }
    return place;
}

// Judges the whole list before the first byte is written.
Judgement judge(QuaZip& zip, const Place& place)
{
    Judgement judgement;
    auto refuse = [&judgement](const QString& why) {
        judgement.entries.clear();
        judgement.refusal = why;
        return judgement;
    };
    QSet<QString> targets;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (judgement.entries.size() == kMaxEntries)
            return refuse(QStringLiteral("more than %1 entries").arg(kMaxEntries));
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return refuse(QStringLiteral("an unreadable entry"));
        if (((info.externalAttr >> 16) & kUnixTypeMask) == kUnixSymlink)
            return refuse(QStringLiteral("the symbolic link \"%1\"").arg(info.name));
        const QString why = nameRefusal(info.name);
        if (!why.isEmpty())
            return refuse(why);
        Entry entry;
        entry.name = info.name;
        entry.directory = info.name.endsWith(QLatin1Char('/'));
        entry.target = QDir::cleanPath(place.rootPrefix + info.name);
        entry.executable = ((info.externalAttr >> 16) & kUnixOwnerExec) != 0;
        if (entry.target != place.root && !entry.target.startsWith(place.rootPrefix))
            return refuse(QStringLiteral("\"%1\" lies outside the target folder").arg(info.name));
        // Two entries for one file: only one content could be kept, and which is a guess.
        if (targets.contains(entry.target))
            return refuse(QStringLiteral("the name \"%1\" twice").arg(info.name));
        targets.insert(entry.target);
        const QString resolved = place.realRoot.isEmpty()
                                     ? QString()
                                     : QDir::cleanPath(place.realRoot + entry.target.mid(place.root.size()));
        // Writing it would cut the archive short while it is read.
        if (!resolved.isEmpty() && resolved == place.archive)
            return refuse(QStringLiteral("the entry \"%1\", which is the archive itself").arg(info.name));
        for (const QString& guarded : place.guarded) {
            if (atOrBelow(entry.target, guarded) || (!resolved.isEmpty() && atOrBelow(resolved, guarded))) {
                const bool itself = entry.target == guarded || resolved == guarded;
                return refuse(QStringLiteral("the entry \"%1\", which would %2 %3")
                                  .arg(info.name, itself ? QStringLiteral("replace") : QStringLiteral("write into"),
                                       guarded));
            }
        }
        const QString link = linkOnTheWay(place.root, entry.target);
        if (!link.isEmpty())
            return refuse(QStringLiteral("the link %1 in the way of \"%2\"").arg(link, info.name));
        judgement.entries.append(entry);
    }
    if (zip.getZipError() != UNZ_OK)
        return refuse(QStringLiteral("a damaged entry list (%1)").arg(zip.getZipError()));
    judgement.ok = true;
    return judgement;
}

// Writes the judged entries. On a failure the files this run created go again;
// a file that was there before stays: it was never this run's to remove.
ZipExtraction writeEntries(QuaZip& zip, const QList<Entry>& entries, const QString& root, qint64 maxTotalBytes)
{
    ZipExtraction result;
    QStringList created;
    auto fail = [&result, &created](const QString& why) {
        for (const QString& path : qAsConst(created))
            QFile::remove(path);
        result.files.clear();
        result.ok = false;
        result.error = why;
        return result;
    };

    if (!QDir().mkpath(root))
        return fail(QStringLiteral("the folder %1 cannot be made").arg(root));
    qint64 total = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    // The entries are read again in the order listed: each is the one judged,
    // and no name is looked up through the whole list again.
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries.at(i);
        if (!(i == 0 ? zip.goToFirstFile() : zip.goToNextFile()))
            return fail(QStringLiteral("the entry \"%1\" cannot be found again").arg(entry.name));
        if (entry.directory) {
            if (!QDir().mkpath(entry.target))
                return fail(QStringLiteral("the folder %1 cannot be made").arg(entry.target));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(entry.target).absolutePath()))
            return fail(QStringLiteral("the folder of %1 cannot be made").arg(entry.target));
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("the entry \"%1\" cannot be read").arg(entry.name));
        const bool existed = QFileInfo::exists(entry.target);
        QFile out(entry.target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("%1 cannot be written").arg(entry.target));
        result.files.append(entry.target);
        if (!existed)
            created.append(entry.target);
        for (;;) {
            const qint64 n = in.read(buffer.data(), buffer.size());
            if (n < 0)
                return fail(QStringLiteral("the entry \"%1\" is damaged").arg(entry.name));
            if (n == 0)
                break;
            total += n;
            if (total > maxTotalBytes)
                return fail(QStringLiteral("it unpacks to more than %1 bytes").arg(maxTotalBytes));
            if (out.write(buffer.constData(), n) != n)
                return fail(QStringLiteral("%1 cannot be written").arg(entry.target));
        }
        in.close();
        // A wrong checksum shows only once the entry has been read to its end.
        if (in.getZipError() != UNZ_OK)
            return fail(QStringLiteral("the entry \"%1\" is damaged").arg(entry.name));
        if (!out.flush())
            return fail(QStringLiteral("%1 cannot be written").arg(entry.target));
        out.close();
        // A program in the archive (the updater) stays runnable; nothing else is.
        if (entry.executable)
            out.setPermissions(out.permissions() | QFile::ExeOwner);
    }
    result.ok = true;
    return result;
}

} // namespace

ZipExtraction extractZipSafely(const QString& zipPath, const QString& targetDir, qint64 maxTotalBytes,
                               const QStringList& neverReplace)
{
    if (!QFileInfo(zipPath).isFile())
        return refused(QStringLiteral("no archive at %1").arg(zipPath));
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return refused(QStringLiteral("not a readable archive (%1)").arg(zip.getZipError()));
    const Place place = placeFor(zipPath, targetDir, neverReplace);
    const Judgement judgement = judge(zip, place);
    if (!judgement.ok)
        return refused(judgement.refusal);
    return writeEntries(zip, judgement.entries, place.root, maxTotalBytes);
}

} // namespace Platform
