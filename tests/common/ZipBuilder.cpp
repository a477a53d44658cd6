/*
 * Writes a zip file entry by entry, giving each one its data and a Unix mode. It stops and returns
 * false at the first entry that fails to open, write or close.
 */
#include "ZipBuilder.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace ZipBuilder {

bool write(const QString& zipPath, const QList<Entry>& entries)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const Entry& entry : entries) {
        QuaZipNewInfo info(entry.name);
        // Unix mode in the upper half: a regular file, or a link.
        info.externalAttr = (entry.symlink ? 0120777u : entry.executable ? 0100755u : 0100644u) << 16;
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, info))
            return false;
        if (out.write(entry.data) != entry.data.size())
            return false;
        out.close();
        if (out.getZipError() != UNZ_OK)
            return false;
    }
    zip.close();
    // Errors raised while closing the archive also count as failure.
    return zip.getZipError() == UNZ_OK;
}

} // namespace ZipBuilder
