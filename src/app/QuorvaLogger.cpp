#include "QuorvaLogger.h"

#include <QDateTime>
#include <QFile>

QuorvaLogger::QuorvaLogger(QString path)
    : QObject(nullptr)
    , logFile(new QFile(path))
{
}

QuorvaLogger::~QuorvaLogger()
{
    delete logFile;
    closeRawLog(activityLog);
    closeRawLog(assetsLog);
}

QString QuorvaLogger::path() const
{
    return logFile->fileName();
}

void QuorvaLogger::info(const QString& message) { writeLine("Info", message); }
void QuorvaLogger::warn(const QString& message) { writeLine("Warn", message); }
void QuorvaLogger::error(const QString& message) { writeLine("Error", message); }
void QuorvaLogger::debug(const QString&) {}

void QuorvaLogger::writeLine(const char* tag, const QString& message)
{
    // Opened and closed for every line, so nothing is lost when the program dies.
    // The message is appended as it is: no placeholder in it is ever expanded.
    // Binary mode: the file ends its lines with "\n" on every platform.
    if (!logFile->open(QIODevice::Append))
        return;
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QString line = QLatin1Char('[') + QLatin1String(tag) + QStringLiteral("] ") + time + QLatin1Char(':');
    line += message;
    line += QLatin1Char('\n');
    logFile->write(line.toUtf8());
    logFile->flush();
    logFile->close();
}

void QuorvaLogger::openRawLog(QFile*& field, const QString& path, bool overwrite, const char* busyText,
                              const char* what)
{
    if (field) {
        // Close the held file so later bytes never reach an earlier recording.
        info(QLatin1String(busyText));
        closeRawLog(field);
    }
    // A new recording is said again when it fails; appending goes on with the one begun.
    if (overwrite)
        failedRawLogs.remove(path);
    auto* file = new QFile(path);
    if (!file->open(overwrite ? QIODevice::WriteOnly : QIODevice::Append)) {
        error(QStringLiteral("Cannot open the %1 log %2: %3").arg(QLatin1String(what), path, file->errorString()));
        delete file;
        return;
    }
    field = file;
}

void QuorvaLogger::writeRawLog(QFile* field, const QByteArray& data, const char* what)
{
    if (!field || !field->isOpen())
        return;
    const bool written = field->write(data) == data.size() && field->flush();
    // A recording that misses bytes is said so, once: every reply of a sync comes here.
    if (!written && !failedRawLogs.contains(field->fileName())) {
        failedRawLogs.insert(field->fileName());
        warn(QStringLiteral("Cannot write the %1 log %2: %3")
                 .arg(QLatin1String(what), field->fileName(), field->errorString()));
    }
}

void QuorvaLogger::closeRawLog(QFile*& field)
{
    if (!field)
        return;
    field->close();
    delete field;
    field = nullptr;
}

void QuorvaLogger::openActivityLogger(const QString& path, bool overwrite)
{
    openRawLog(activityLog, path, overwrite, "Previous activity logger is not closed.", "activity");
}

void QuorvaLogger::writeActivityLog(const QByteArray& data)
{
    writeRawLog(activityLog, data, "activity");
}

void QuorvaLogger::closeActivityLogger() { closeRawLog(activityLog); }

void QuorvaLogger::openAssetsLogger(const QString& path, bool overwrite)
{
    openRawLog(assetsLog, path, overwrite, "Previous assets logger is not closed.", "assets");
}

void QuorvaLogger::writeAssetsLog(const QByteArray& data)
{
    writeRawLog(assetsLog, data, "assets");
}

void QuorvaLogger::closeAssetsLogger() { closeRawLog(assetsLog); }
