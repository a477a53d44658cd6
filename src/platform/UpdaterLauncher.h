#pragma once
#include <QString>
#include <QStringList>

namespace Platform {

// Starts the program updater, detached, with its arguments as a list (never one
// command line made by joining texts).
class UpdaterLauncher
{
public:
    enum class Result { Launched, AccessDenied, Failed };

    virtual ~UpdaterLauncher() = default;
    virtual Result launch(const QString& program, const QStringList& arguments) = 0;

    // The system's: QProcess::startDetached on Linux; on Windows the shell with
    // "open", then "runas" when access is denied.
    static UpdaterLauncher* system();
};

// One Windows command line from a list: each argument quoted by the rules the
// C runtime uses to split it again (backslashes before a quote doubled).
QString windowsCommandLine(const QStringList& arguments);

} // namespace Platform
