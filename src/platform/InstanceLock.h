#pragma once
#include <QString>

class QLockFile;

namespace Platform {

// Single-instance lock: a lock file in the per-user runtime folder, held for the
// whole run. A lock left by a dead process is taken over.
class InstanceLock
{
public:
    static QString lockFilePath();
    // True when another live instance holds the lock; otherwise this process now holds it.
    static bool anotherInstanceHoldsLock();
    static void release();

private:
    static QLockFile*& lock();
};

} // namespace Platform
