#pragma once
#include <QString>
#include <QStringList>

class SignInViewFactory;

// Finding and loading the social sign-in's web view module. It is looked for
// only in fixed places relative to the running program (never in a folder named
// by the environment or the settings), and loaded once; it stays loaded.
namespace SignInModule {

// The module's file name on this platform.
QString fileName();

// Where the module of a program in programFolder is looked for, in this order:
// the program's own folder, then the library folder of an installation beside
// it (<prefix>/bin/QuorvaCONNECT with <prefix>/lib/quorva-connect/).
QStringList candidates(const QString& programFolder);

// The first candidate that is a file, or empty text when there is none.
QString locate(const QString& programFolder);

// The build the module of this program must name in its metadata: the
// program's version and a digest of the interface, as "18.05.002+<digest>".
QString programBuild();

// Why the file at path must not be loaded as this program's module, or empty
// text when it may: it must be a module and name this program's build. Only the
// file's metadata is read; none of its code runs.
QString refusal(const QString& path);

// The module of the running program, loaded at the first call; null when it
// cannot be found, is refused or cannot be loaded, with the reason in *why.
SignInViewFactory* factory(QString* why);

// Whether the web engine would refuse to start for this user: as the root user
// it stops the whole program unless its sandbox is switched off, by the variable
// QTWEBENGINE_DISABLE_SANDBOX or by --no-sandbox in QTWEBENGINE_CHROMIUM_FLAGS.
bool engineRefusesUser(bool root, bool disableSandboxSet, const QString& chromiumFlags);
// The same for the running program and its environment.
bool engineRefusesThisUser();

} // namespace SignInModule
