#pragma once
#include "SysModBase.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

class QFile;

// Stands in for the watch in local-file mode: answers the data protocol's
// requests from raw logs recorded earlier (the "uploadActivities" folder),
// with exactly the payloads the frame layer would deliver. Streamed answers
// (laps, track points, daily records) go on one record per 1 ms timer expiry.
class SysModLocalFile : public SysModBase
{
    Q_OBJECT
public:

    explicit SysModLocalFile(QString prefix);
    ~SysModLocalFile() override;

    void handleEvent(int target, int message, QObject* args);
    static QByteArray makeReplyFrame(const QByteArray& data);

    int target = 3;
    QStringList fileList;
    QFile* currentFile = nullptr;
    // The sum of recorded counts can pass any 32-bit value.
    qint64 recordCount = 0;
    QString prefix;
    QTimer delayTimer;
    // The request a streamed answer belongs to; a copy, since the request's
    // own message object is gone once its emission returns.
    struct PendingRequest {
        int target = 0;
        int message = 0;
        QByteArray payload;
    } pendingRequest;

public Q_SLOTS:
    void transferCupFormat(QByteArray data, int dataLen);

private Q_SLOTS:
    void _processDelayResponse();

private:
    void handleRequest(int target, int message, const QByteArray& payload);
    void listActivities();
    void countDailyData();
    void openNextActivity(int target, int message, const QByteArray& payload);
    void continueDailyData(int target, int message, const QByteArray& payload);
    void readNextRecord(int target, int message, const QByteArray& payload);
    void endOfDailyFile(int target, int message, const QByteArray& payload);

    QStringList findFiles(const QString& namePrefix) const;
    void openFile(const QString& name);
    void closeCurrentFile();
    QByteArray readBytes(int n);
    bool skipFirstRecord(quint8 bareIei, int bareRest);
    bool openNextFile(int firstIei, int firstLength);
    void parsingError();
    static QByteArray countReply(quint8 iei, quint32 count);

    quint64 fileGeneration = 0;
};
