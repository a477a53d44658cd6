/*
 * Finds, vets and loads the optional sign-in plugin that makes the sign-in views, and tells
 * whether the web engine would refuse to run for this user. The plugin is looked for beside the
 * program and then in ../lib/quorva-connect. Its metadata build string must equal the one this
 * program was built with before it is loaded. factory caches a successful load and returns it on
 * later calls; a failed attempt is tried again on the next call. Each failure comes back as a
 * sentence through why.
 */
#include "SignInModule.h"

#include "SignInModuleBuild.h"
#include "SignInView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace SignInModule {

QString fileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("quorva-webview.dll");
#else
    return QStringLiteral("quorva-webview.so");
#endif
}

QStringList candidates(const QString& programFolder)
{
    const QDir folder(programFolder);
    // The order matters: locate returns the first of these paths that exists.
    return {QDir::cleanPath(folder.filePath(fileName())),
            QDir::cleanPath(folder.filePath(QStringLiteral("../lib/quorva-connect/") + fileName()))};
}

QString locate(const QString& programFolder)
{
    for (const QString& path : candidates(programFolder)) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString programBuild()
{
    return QStringLiteral(QUORVA_WEBVIEW_BUILD);
}

QString refusal(const QString& path)
{
    // Qt reads the metadata from the file without loading it, so a module of
    // another build never runs, not even its static initialisers.
    QPluginLoader file(path);
    const QJsonObject metaData = file.metaData();
    // Empty metadata means Qt could not read the file as a plugin; its error string says why.
    if (metaData.isEmpty())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    // The build string sits under MetaData, the part a plugin declares for itself; a missing one
    // reads as empty and is refused.
    const QString build = metaData.value(QLatin1String("MetaData")).toObject().value(QLatin1String("build")).toString();
    if (build != programBuild())
        return QStringLiteral("%1 is from another version of the program (built with %2; this program is %3)")
            .arg(path, build.isEmpty() ? QStringLiteral("none named") : build, programBuild());
    return QString();
}

SignInViewFactory* factory(QString* why)
{
    // Kept for the whole run: the views made by the module run its code until the program ends.
    static QPluginLoader* loader = nullptr;
    static SignInViewFactory* loaded = nullptr;
    if (loaded)
        return loaded;
    const QString folder = QCoreApplication::applicationDirPath();
    const QString path = locate(folder);
    if (path.isEmpty()) {
        if (why)
            *why = QStringLiteral("%1 is in none of %2").arg(fileName(), candidates(folder).join(QStringLiteral(", ")));
        return nullptr;
    }
    const QString refused = refusal(path);
    if (!refused.isEmpty()) {
        if (why)
            *why = refused;
        return nullptr;
    }
    if (!loader)
        loader = new QPluginLoader(QFileInfo(path).canonicalFilePath());
    QObject* instance = loader->instance();
    loaded = qobject_cast<SignInViewFactory*>(instance);
    // Any failure leaves loaded null, so the next call searches and vets again.
    if (!loaded && why)
        *why = instance ? QStringLiteral("%1 is not the sign-in module").arg(path)
                        : QStringLiteral("%1: %2").arg(path, loader->errorString());
    return loaded;
}

bool engineRefusesUser(bool root, bool disableSandboxSet, const QString& chromiumFlags)
{
    // Only a root user without the sandbox variable can be refused. For example, root with flags
    // "--foo -no-sandbox=1" is allowed, while root with "--no-sandboxed" is refused.
    if (!root || disableSandboxSet)
        return false;
    // The engine reads its flags split at blanks; a switch may start with "--" or
    // "-" and may carry a value after "=".
    static const QRegularExpression noSandbox(QStringLiteral("^--?no-sandbox(=.*)?$"));
    // Split at spaces with empty parts skipped, so runs of spaces do not matter; tabs are not
    // separators here.
    for (const QString& flag : chromiumFlags.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (noSandbox.match(flag).hasMatch())
            return false;
    }
    return true;
}

bool engineRefusesThisUser()
{
#ifdef Q_OS_UNIX
    // The effective user counts, so a program running with root rights through setuid is treated
    // as root.
    const bool root = ::geteuid() == 0;
#else
    const bool root = false;
#endif
    return engineRefusesUser(root, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"),
                             QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

} // namespace SignInModule
