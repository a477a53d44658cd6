/*
 * Starts the updater detached. On Windows it goes through ShellExecuteW, with the argument list
 * joined by windowsCommandLine and a second try under the elevating "runas" verb when "open" is
 * refused. Elsewhere it uses QProcess::startDetached with the list as given. system() hands out
 * one function-local static launcher, so every caller shares the same object.
 */
#include "UpdaterLauncher.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#endif

namespace Platform {

namespace {

class SystemUpdaterLauncher : public UpdaterLauncher
{
public:
    Result launch(const QString& program, const QStringList& arguments) override
    {
#ifdef Q_OS_WIN
        const QString parameters = windowsCommandLine(arguments);
        const auto run = [&](const wchar_t* verb) {
            return reinterpret_cast<qintptr>(
                ShellExecuteW(nullptr, verb, reinterpret_cast<const wchar_t*>(program.utf16()),
                              reinterpret_cast<const wchar_t*>(parameters.utf16()), nullptr, SW_SHOWNORMAL));
        };
        // ShellExecuteW returns a value above 32 on success. The value 5 is the access-denied code
        // and the only failure that earns a second try, with "runas", which asks for elevation.
        qintptr code = run(L"open");
        if (code == 5)
            code = run(L"runas");
        if (code > 32)
            return Result::Launched;
        return code == 5 ? Result::AccessDenied : Result::Failed;
#else
        return QProcess::startDetached(program, arguments) ? Result::Launched : Result::Failed;
#endif
    }
};

} // namespace

UpdaterLauncher* UpdaterLauncher::system()
{
    static SystemUpdaterLauncher launcher;
    return &launcher;
}

QString windowsCommandLine(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments) {
        QString out = QStringLiteral("\"");
        int backslashes = 0;
        for (const QChar c : argument) {
            // Backslashes are only counted here, since how many must be written depends on whether
            // a quote follows them.
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            if (c == QLatin1Char('"'))
                out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            else
                out += QString(backslashes, QLatin1Char('\\'));
            backslashes = 0;
            out += c;
        }
        // Backslashes before the closing quote are doubled so they stay backslashes.
        out += QString(backslashes * 2, QLatin1Char('\\'));
        out += QLatin1Char('"');
        quoted.append(out);
    }
    return quoted.join(QLatin1Char(' '));
}

} // namespace Platform
