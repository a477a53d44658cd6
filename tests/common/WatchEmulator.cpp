#include "WatchEmulator.h"

#include "TimingProfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

WatchEmulator::WatchEmulator() : m_dir(QDir::tempPath() + QStringLiteral("/watch-emulator-XXXXXX"))
{
    // Diagnostics of the emulator show up in the test's own output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
}

WatchEmulator::~WatchEmulator()
{
    stop();
}

QString WatchEmulator::programPath()
{
    return QStringLiteral(QUORVA_BINARY_DIR "/tools/watch-emulator/watch-emulator");
}

bool WatchEmulator::start(const QStringList& arguments, int timeoutMs)
{
    return launch(arguments, timeoutMs, false);
}

bool WatchEmulator::restartOnSamePath(const QStringList& arguments, int timeoutMs)
{
    return launch(arguments, timeoutMs, !m_link.isEmpty());
}

bool WatchEmulator::launch(const QStringList& arguments, int timeoutMs, bool samePath)
{
    stop();
    m_port.clear();
    m_lines.clear();
    m_buffer.clear();
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    QFile::remove(portFile);
    QStringList all(arguments);
    // The emulated chip erases as long as the program waits for it, so a test that shortens the
    // wait keeps the check that nothing is sent before it ends.
    if (!all.contains(QStringLiteral("--chip-erase-wait")))
        all << QStringLiteral("--chip-erase-wait") << QString::number(TimingProfile::current().dfuEraseWait);
    // A fresh name per start: a path the program saw vanish never comes back
    // as another watch, and no other test's emulator can appear under it. The
    // temporary directory's name makes it unique across processes too, since
    // the serial port's lock file is named after the port's file name alone.
    if (!samePath)
        m_link = m_dir.filePath(QStringLiteral("tty-%1-%2").arg(QFileInfo(m_dir.path()).fileName()).arg(++m_starts));
    all << QStringLiteral("--link") << m_link;
    // With QUORVA_EMULATOR_TRACE set, every emulator a test starts traces its
    // payloads into the test's temporary folder (which QUORVA_KEEP_FAILED keeps).
    static int traces = 0;
    if (qEnvironmentVariableIsSet("QUORVA_EMULATOR_TRACE") && !all.contains(QStringLiteral("--trace-out")))
        all << QStringLiteral("--trace-out")
            << QDir(QDir::tempPath()).filePath(QStringLiteral("emulator-%1.trace").arg(++traces, 3, 10, QLatin1Char('0')));
    QElapsedTimer clock;
    clock.start();
    m_process.start(programPath(), all << QStringLiteral("--port-file") << portFile);
    if (!m_process.waitForStarted(timeoutMs)) {
        qWarning("The watch emulator did not start: %s", qPrintable(m_process.errorString()));
        return false;
    }
    const bool ok = QTest::qWaitFor(
        [this] {
            for (const QString& line : qAsConst(m_lines)) {
                if (line.startsWith(QLatin1String("PORT ")))
                    return true;
            }
            return m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    for (const QString& line : qAsConst(m_lines)) {
        if (line.startsWith(QLatin1String("PORT ")))
            m_port = line.mid(5);
    }
    if (!ok || m_port.isEmpty()) {
        // Said, so a test's failed set-up shows its cause.
        if (m_process.state() == QProcess::NotRunning)
            qWarning("The watch emulator ended after %lld ms, before it named its port (exit code %d).",
                     clock.elapsed(), m_process.exitCode());
        else
            qWarning("The watch emulator named no port in %lld ms.", clock.elapsed());
        stop();
        return false;
    }
    return true;
}

void WatchEmulator::readOutput()
{
    m_buffer.append(m_process.readAllStandardOutput());
    int nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_buffer.left(nl)).trimmed();
        m_buffer.remove(0, nl + 1);
    }
}

bool WatchEmulator::waitForLine(const QString& line, int timeoutMs)
{
    (void)QTest::qWaitFor([&] { return m_lines.contains(line) || m_process.state() == QProcess::NotRunning; },
                    timeoutMs);
    readOutput();
    return m_lines.removeOne(line);
}

void WatchEmulator::command(const QString& line)
{
    if (m_process.state() != QProcess::Running)
        return;
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(1000);
}

bool WatchEmulator::dump(const QString& path, int timeoutMs)
{
    if (m_process.state() != QProcess::Running)
        return false;
    command(QStringLiteral("dump ") + path);
    return waitForLine(QStringLiteral("DUMPED ") + path, timeoutMs);
}

QJsonObject WatchEmulator::dumpJson(int timeoutMs)
{
    const QString path = m_dir.filePath(QStringLiteral("dump-%1.json").arg(++m_dumps));
    // An empty dump reads as a watch that was asked nothing: whoever compares
    // it must be able to say that the dump failed, and why.
    const auto failed = [this](const QString& why) {
        m_dumpError = QStringLiteral("The watch emulator's dump failed: ") + why;
        qWarning("%s", qPrintable(m_dumpError));
        return QJsonObject();
    };
    m_dumpError.clear();
    QElapsedTimer clock;
    clock.start();
    if (!dump(path, timeoutMs)) {
        if (m_process.state() != QProcess::Running)
            return failed(QStringLiteral("the emulator is not running (exit code %1).").arg(m_process.exitCode()));
        return failed(QStringLiteral("it did not say DUMPED within %1 ms.").arg(clock.elapsed()));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("its file cannot be read (%1).").arg(file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject())
        return failed(QStringLiteral("its file is no JSON object (%1).").arg(error.errorString()));
    return document.object();
}

void WatchEmulator::stop()
{
    // The port vanishes for the program first, even when the emulator has to be killed.
    if (!m_link.isEmpty())
        QFile::remove(m_link);
    if (m_process.state() == QProcess::NotRunning)
        return;
    command(QStringLiteral("quit"));
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
