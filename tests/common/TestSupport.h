#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "SecretStore.h"

#include <QMap>

namespace TestSupport {

QByteArray readAll(const QString& path);
// The log file's lines (without line ends).
QStringList logLines(const QString& path);
// The settings file the program uses (native format, user scope).
QString settingsFilePath();
// Empties the program's settings.
void clearSettings();
// A log line as "[Level] message", without its time stamp.
QString logMessage(const QString& line);
// The log's messages from line `from` on, without their time stamps.
QStringList logMessagesSince(const QString& path, int from);
// Prints the log's last lines as a warning, after `why`: a set-up that
// failed (no watch found, say) shows what the program was doing.
void printLogTail(const QString& path, const QString& why, int lines = 40);
// The Python interpreter for the stand-in service and its scripts: the
// system's own first. A version manager's shim on PATH runs several shell
// scripts before Python starts, seconds on a loaded machine.
QString python3();


// An in-memory credential store for unit tests of other classes.
class MemorySecretStore : public Platform::SecretStore
{
public:
    Result read(const QString& key, QString* value) override;
    Result write(const QString& key, const QString& value) override;
    Result remove(const QString& key) override;
    QString lastError() const override
    {
        return !available ? QStringLiteral("unavailable")
            : outcomeUnknown ? QStringLiteral("Timeout was reached")
                             : QStringLiteral("no answer yet");
    }

    // As a store that is asking the user something: writes and removals answer
    // Pending until answerLate() gives each its outcome (applied when Ok).
    void answerLate(Result result, const QString& error = QString());

    QMap<QString, QString> values;
    bool available = true;
    bool answersLate = false;
    // As a store whose library gave up waiting for it: writes and removals
    // answer Unknown at once and change nothing here.
    bool outcomeUnknown = false;

private:
    struct Call
    {
        Operation operation;
        QString key;
        QString value;
    };
    QList<Call> unanswered;
};

} // namespace TestSupport
