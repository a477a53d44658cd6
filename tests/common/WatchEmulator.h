#pragma once

// Starts tools/watch-emulator for a test and talks to it over its stdin and
// stdout. Every wait is bounded and keeps the test's event loop running, so
// the program under test goes on working meanwhile. The destructor stops the
// process.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class WatchEmulator {
public:
    WatchEmulator();
    ~WatchEmulator();
    WatchEmulator(const WatchEmulator&) = delete;
    WatchEmulator& operator=(const WatchEmulator&) = delete;

    // Adds --port-file (and --chip-erase-wait with the timing profile's erase
    // wait, unless given) and waits for the port path. False when the program
    // fails to start, exits, or gives no path in time.
    bool start(const QStringList& arguments, int timeoutMs = 10000);
    // Starts it again, as start() does, on the path of the last start: the
    // watch plugged back in where it was unplugged.
    bool restartOnSamePath(const QStringList& arguments, int timeoutMs = 10000);
    QString portPath() const { return m_port; }
    // One stdin line ("unplug", "quit", ...).
    void command(const QString& line);
    // "dump PATH", then waits for "DUMPED PATH".
    bool dump(const QString& path, int timeoutMs = 10000);
    // Dumps to a temporary file and parses it; empty on failure, with the
    // reason in dumpError() and on the test's output.
    QJsonObject dumpJson(int timeoutMs = 10000);
    QString dumpError() const { return m_dumpError; }
    // "quit", then kills the process if it is still there after a moment.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }

    static QString programPath();

private:
    bool launch(const QStringList& arguments, int timeoutMs, bool samePath);
    bool waitForLine(const QString& line, int timeoutMs);
    void readOutput();

    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_port;
    QString m_link;
    int m_starts = 0;
    QByteArray m_buffer;
    QStringList m_lines;
    int m_dumps = 0;
    QString m_dumpError;
};
