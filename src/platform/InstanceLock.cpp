/*
 * Keeps one lock file per user for the whole run, held through a static pointer that
 * anotherInstanceHoldsLock sets and release clears.
 */
#include "InstanceLock.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace Platform {

QString InstanceLock::lockFilePath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return QDir(dir).absoluteFilePath(QStringLiteral("QuorvaCONNECT.lock"));
}

QLockFile*& InstanceLock::lock()
{
    // Returned by reference so callers can both test and replace the held lock.
    static QLockFile* held = nullptr;
    return held;
}

bool InstanceLock::anotherInstanceHoldsLock()
{
    if (lock())
        return false;
    auto* file = new QLockFile(lockFilePath());
    // A timeout of 0 tries once, without waiting.
    if (file->tryLock(0)) {
        lock() = file;
        return false;
    }
    const bool held = file->error() == QLockFile::LockFailedError;
    delete file;
    // A lock we cannot even create (no runtime folder) must not keep the user out.
    return held;
}

void InstanceLock::release()
{
    delete lock();
    lock() = nullptr;
}

} // namespace Platform
