/*
 * Gives tests read access to the program's log file and settings, and supplies MemorySecretStore,
 * an in-memory credential store whose public flags make it answer Unavailable, Unknown or Pending
 * instead of Ok. Pending writes and removals wait in a queue until answerLate() settles them all
 * at once, applying them only when the answer is Ok and passing each one to the lateAnswer
 * callback.
 */
#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace TestSupport {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which the log helpers treat as an empty
    // log.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList logLines(const QString& path)
{
    QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
    // A text ending in a newline splits into a last empty string, which is dropped: "a\nb\n" gives
    // two lines, and an empty file gives none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString logMessage(const QString& line)
{
    // A line must start with a bracketed word, a space, a date, a time and a colon; the text after
    // that colon is kept as it is, leading space included. Any other line comes back unchanged.
    static const QRegularExpression stamped(QStringLiteral("^(\\[\\w+\\]) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:(.*)$"));
    const QRegularExpressionMatch match = stamped.match(line);
    return match.hasMatch() ? match.captured(1) + QLatin1Char(' ') + match.captured(2) : line;
}

QStringList logMessagesSince(const QString& path, int from)
{
    QStringList messages;
    // A start past the last line gives an empty list.
    for (const QString& line : logLines(path).mid(from))
        messages << logMessage(line);
    return messages;
}

void printLogTail(const QString& path, const QString& why, int lines)
{
    const QStringList all = logLines(path);
    if (all.isEmpty()) {
        qWarning("%s\nThe program's log (%s) is empty.", qPrintable(why), qPrintable(path));
        return;
    }
    // qMax stops the start from going below zero, so a log shorter than `lines` is printed whole.
    qWarning("%s\nThe program's log (%s) ends:\n%s", qPrintable(why), qPrintable(path),
             qPrintable(all.mid(qMax(0, all.size() - lines)).join(QLatin1Char('\n'))));
}

QString settingsFilePath()
{
    return QSettings(QStringLiteral("Quorva"), QStringLiteral("CONNECT")).fileName();
}

void clearSettings()
{
    QSettings settings(QStringLiteral("Quorva"), QStringLiteral("CONNECT"));
    settings.clear();
    // sync() writes the emptied settings to the file now, not when this object is destroyed.
    settings.sync();
}

MemorySecretStore::Result MemorySecretStore::read(const QString& key, QString* value)
{
    // The checks run in a fixed order: unavailable first, then outcomeUnknown, then answersLate.
    // Reads ignore the last two and answer at once.
    if (!available)
        return Result::Unavailable;
    if (!values.contains(key))
        return Result::NotFound;
    *value = values.value(key);
    return Result::Ok;
}

MemorySecretStore::Result MemorySecretStore::write(const QString& key, const QString& value)
{
    if (!available)
        return Result::Unavailable;
    if (outcomeUnknown)
        return Result::Unknown;
    if (answersLate) {
        unanswered.append({Operation::Write, key, value});
        return Result::Pending;
    }
    values.insert(key, value);
    return Result::Ok;
}

MemorySecretStore::Result MemorySecretStore::remove(const QString& key)
{
    if (!available)
        return Result::Unavailable;
    if (outcomeUnknown)
        return Result::Unknown;
    if (answersLate) {
        unanswered.append({Operation::Remove, key, QString()});
        return Result::Pending;
    }
    values.remove(key);
    return Result::Ok;
}

void MemorySecretStore::answerLate(Result result, const QString& error)
{
    // The queue is copied and emptied before the loop, so a call that lateAnswer makes is queued
    // for a later round and not settled in this one.
    const QList<Call> calls = unanswered;
    unanswered.clear();
    for (const Call& call : calls) {
        // Any result other than Ok leaves the values as they were, but the callback still hears
        // about each queued call, in the order it was made.
        if (result == Result::Ok && call.operation == Operation::Write)
            values.insert(call.key, call.value);
        else if (result == Result::Ok)
            values.remove(call.key);
        if (lateAnswer)
            lateAnswer(call.operation, call.key, result, error);
    }
}

QString python3()
{
    // /usr/bin is searched first, and PATH only when it has no python3.
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

} // namespace TestSupport
