#pragma once
#include <QObject>
#include <QSet>
#include <QString>

class QFile;

// The program's one log writer: text lines to the log file (opened, appended,
// flushed and closed per line) and two raw byte logs (activity replies, assets).
class QuorvaLogger : public QObject
{
    Q_OBJECT
public:
    explicit QuorvaLogger(QString path);
    ~QuorvaLogger() override;

    void info(const QString& message);
    void warn(const QString& message);
    void error(const QString& message);
    void debug(const QString& message);

    void openActivityLogger(const QString& path, bool overwrite);
    void writeActivityLog(const QByteArray& data);
    void closeActivityLogger();

    void openAssetsLogger(const QString& path, bool overwrite);
    void writeAssetsLog(const QByteArray& data);
    void closeAssetsLogger();

    QString path() const;

private:
    void writeLine(const char* tag, const QString& message);
    void openRawLog(QFile*& field, const QString& path, bool overwrite, const char* busyText, const char* what);
    void writeRawLog(QFile* field, const QByteArray& data, const char* what);
    static void closeRawLog(QFile*& field);

    QFile* logFile = nullptr;
    QFile* activityLog = nullptr;
    QFile* assetsLog = nullptr;
    // Raw logs whose writes failed (a full disk), said once per recording: a
    // sync creates an activity's log with the list and reopens it to append.
    QSet<QString> failedRawLogs;
};
