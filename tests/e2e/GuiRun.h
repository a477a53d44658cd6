#pragma once
// What the end-to-end tests of the windows share: a first start's settings
// pointed at the stand-in service, quick waits, no saved secrets, and a second
// copy of the test program run as a child that reports one line.

#include "SecretStore.h"
#include "TempDir.h"
#include "TimingProfile.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace GuiRun {

// Development mode, every service at base, English.
inline void writeSettings(const QString& base, bool loginWithoutCheck)
{
    QSettings settings(QStringLiteral("Quorva"), QStringLiteral("CONNECT"));
    settings.setValue(QStringLiteral("QuorvaDevelopmentEnable"), QStringLiteral("True"));
    for (const char* key : {"serverQuorvanet", "serverRun", "serverZARVO", "serverResource"})
        settings.setValue(QLatin1String(key), base);
    settings.setValue(QStringLiteral("LoginWithoutCheck"), loginWithoutCheck ? "True" : "False");
    settings.setValue(QStringLiteral("lang"), QStringLiteral("en_US"));
}

// Quick waits for a test run; the real values are checked elsewhere.
inline void shortenWaits()
{
    TimingProfile& t = TimingProfile::current();
    t.loginCheckInterval = 250; // 40 looks: 10 s, room for an identification by its reply timers
    t.otherDeviceDelay = 100;
    t.ardaProbeDelay = 200;
    t.brioProbeDelay = 200;
    t.civaProbeDelay = 200;
    t.ardaAfterSyncWait = 200;
    t.brioAfterSyncWait = 200;
    t.civaAfterSyncWait = 200;
}

// A first start: nothing saved from an earlier run in this keyring.
inline bool forgetSavedSecrets()
{
    std::unique_ptr<Platform::SecretStore> store(Platform::SecretStore::createSystemStore(TimingProfile::current().credentialStoreAnswer));
    return store->remove(QStringLiteral("password")) == Platform::SecretStore::Result::Ok
        && store->remove(QStringLiteral("accessToken")) == Platform::SecretStore::Result::Ok;
}

// Runs this test program again with modeVariable set to mode and returns what it printed.
// The child gets a runtime folder of its own: this process holds the instance lock.
inline QString runChild(const char* modeVariable, QString* errors = nullptr, const QString& mode = QStringLiteral("1"))
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(modeVariable), mode);
    TestTempDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    if (errors)
        *errors = QString::fromUtf8(child.readAllStandardError()).right(2000);
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

} // namespace GuiRun
