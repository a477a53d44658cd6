#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Writes zip archives for tests, entry by entry, with names as given (also the
// ones a safe extraction must refuse) and symbolic-link entries.
namespace ZipBuilder {

struct Entry
{
    QString name;
    QByteArray data;
    bool symlink = false; // data is then the link's target
    bool executable = false;
};

bool write(const QString& zipPath, const QList<Entry>& entries);

} // namespace ZipBuilder
