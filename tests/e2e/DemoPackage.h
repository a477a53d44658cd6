#pragma once
// The demo's firmware package, as scripts/demo.sh makes it: the package and its
// version for the demo watch's model in a packages folder, and the emulator's
// options for a watch older than the package.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "TestSupport.h"

namespace DemoPackage {

// Runs the generator; its error output on failure, empty on success.
inline QString generate(const QString& packages, const QString& emulatorArgs)
{
    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(TestSupport::python3(),
                    {QStringLiteral(QUORVA_SOURCE_DIR "/tools/fake-service/make-demo-package.py"), "--packages",
                     packages, "--emulator-args", emulatorArgs});
    if (!generator.waitForFinished(30000) || generator.exitStatus() != QProcess::NormalExit || generator.exitCode() != 0)
        return QStringLiteral("make-demo-package.py failed: ") + QString::fromLocal8Bit(generator.readAll());
    return QString();
}

// The emulator's options the generator wrote, one a line.
inline QStringList emulatorOptions(const QString& path)
{
    QStringList out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            out << QString::fromUtf8(line);
    return out;
}

} // namespace DemoPackage
