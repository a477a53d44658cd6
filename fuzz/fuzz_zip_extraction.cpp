// Package extraction: archives whose entries have any names (absolute paths,
// "..", backslashes, drive letters, empty parts, nested folders), any bytes,
// symbolic links among them, stored or deflated, written with QuaZip and then,
// now and then, damaged byte by byte; and a size cap of any value.
// Promises: nothing is written or changed outside the target folder; no link
// is ever made; an archive holding a link or a name with an absolute path, a
// colon, a backslash, a control character or a ".." part is refused; what a refused archive wrote
// is gone again; the bytes written never exceed the cap; a success lists
// exactly the files under the target, each with its entry's bytes.
#include "FuzzSupport.h"
#include "SafeZip.h"
#include "ZipBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

namespace {

QString box()
{
    return Fuzz::scratchDir() + QStringLiteral("/zip");
}

QString target()
{
    return box() + QStringLiteral("/target");
}

QString sentinel()
{
    return box() + QStringLiteral("/outside/sentinel");
}

// An absolute path an escaping entry would reach (unique to this process).
QString escapePath()
{
    return Fuzz::scratchDir() + QStringLiteral("-escape");
}

const QByteArray kSentinelBytes("kept as it was");

// Every path under the folder (links not followed), relative to it.
QSet<QString> tree(const QString& folder)
{
    QSet<QString> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.insert(QDir(folder).relativeFilePath(it.next()));
    return out;
}

// The name rules of the extraction, said again independently.
bool forbiddenName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return true;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return name.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

QString namePart(FuzzedDataProvider& input)
{
    static const char* const kParts[] = {"a", "b", "images", "..", ".", "", "c:", "x:y", "a\\b", "..\\x",
                                         "outside", "sentinel", "target", "fw.bin", " ", "~"};
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
        // Printable ASCII: the names go through QuaZip's codec both ways.
        QByteArray bytes = Fuzz::takeBytes(input, 12);
        for (char& c : bytes)
            c = char(0x20 + quint8(c) % 95);
        return QString::fromLatin1(bytes);
    }
    case 1:
        return escapePath();
    default:
        return QLatin1String(kParts[input.ConsumeIntegralInRange<size_t>(0, sizeof kParts / sizeof *kParts - 1)]);
    }
}

QString entryName(FuzzedDataProvider& input)
{
    QString name;
    const int parts = input.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < parts; ++i) {
        if (i > 0)
            name += QLatin1Char('/');
        name += namePart(input);
    }
    if (input.ConsumeIntegralInRange<int>(0, 5) == 0)
        name += QLatin1Char('/'); // a folder entry
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    QDir(target()).removeRecursively();
    QDir(box() + QStringLiteral("/outside")).removeRecursively();
    QDir().mkpath(target());
    QDir().mkpath(box() + QStringLiteral("/outside"));
    {
        QFile f(sentinel());
        f.open(QIODevice::WriteOnly);
        f.write(kSentinelBytes);
    }
    QFile::remove(escapePath());
    const QSet<QString> before = tree(box());

    QList<ZipBuilder::Entry> entries;
    bool refusable = false;
    const int count = input.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
        ZipBuilder::Entry e;
        e.name = entryName(input);
        e.symlink = input.ConsumeIntegralInRange<int>(0, 7) == 0;
        if (input.ConsumeBool()) {
            e.data = Fuzz::takeBytes(input, 64);
        } else {
            // Large and well compressible: what a cap is for.
            e.data = QByteArray(input.ConsumeIntegralInRange<int>(0, 150000), char(input.ConsumeIntegral<uint8_t>()));
        }
        refusable = refusable || e.symlink || e.name.isEmpty() || forbiddenName(e.name);
        entries.append(e);
    }
    const qint64 cap = input.ConsumeIntegralInRange<qint64>(0, 200000);
    const QString zipPath = Fuzz::scratchDir() + QStringLiteral("/archive.zip");
    QFile::remove(zipPath);
    if (!ZipBuilder::write(zipPath, entries))
        return 0;
    // Damage: bytes overwritten at chosen places.
    const int damage = input.ConsumeIntegralInRange<int>(0, 3);
    if (damage > 0) {
        QFile zip(zipPath);
        if (zip.open(QIODevice::ReadWrite) && zip.size() > 0) {
            for (int i = 0; i < damage; ++i) {
                zip.seek(input.ConsumeIntegralInRange<qint64>(0, zip.size() - 1));
                const char b = char(input.ConsumeIntegral<uint8_t>());
                zip.write(&b, 1);
            }
        }
    }

    const Platform::ZipExtraction result = Platform::extractZipSafely(zipPath, target(), cap);

    // Outside the target nothing changed.
    QSet<QString> after = tree(box());
    QSet<QString> inside;
    for (const QString& path : qAsConst(after)) {
        if (path == QLatin1String("target") || path.startsWith(QLatin1String("target/")))
            inside.insert(path);
    }
    after.subtract(inside);
    QSet<QString> outsideBefore = before;
    outsideBefore.remove(QStringLiteral("target"));
    Fuzz::check(after == outsideBefore, "nothing appears or goes outside the target");
    {
        QFile f(sentinel());
        Fuzz::check(f.open(QIODevice::ReadOnly) && f.readAll() == kSentinelBytes, "a file outside the target keeps its bytes");
    }
    Fuzz::check(!QFileInfo::exists(escapePath()), "an absolute name never reaches its path");

    // Inside: no link, no more bytes than the cap.
    qint64 written = 0;
    QSet<QString> files;
    QDirIterator it(target(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        Fuzz::check(!info.isSymLink(), "no link is made");
        if (info.isFile()) {
            written += info.size();
            files.insert(info.absoluteFilePath());
        }
    }
    Fuzz::check(written <= cap, "the bytes written stay within the cap");

    if (!result.ok) {
        Fuzz::check(files.isEmpty() && result.files.isEmpty(), "a refused archive leaves no file behind");
        return 0;
    }
    Fuzz::check(damage > 0 || !refusable, "an archive with a link or a forbidden name is refused");
    const QSet<QString> listed(result.files.begin(), result.files.end());
    Fuzz::check(listed == files, "a success lists exactly the files it wrote");
    if (damage == 0) {
        // The last entry of a name is the file's content.
        QMap<QString, QByteArray> expected;
        for (const ZipBuilder::Entry& e : qAsConst(entries)) {
            if (!e.name.endsWith(QLatin1Char('/')))
                expected.insert(QDir::cleanPath(target() + QLatin1Char('/') + e.name), e.data);
        }
        for (const QString& path : qAsConst(files)) {
            QFile f(path);
            Fuzz::check(expected.contains(path) && f.open(QIODevice::ReadOnly) && f.readAll() == expected.value(path),
                        "each file holds its entry's bytes");
        }
    }
    return 0;
}
