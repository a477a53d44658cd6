#pragma once
#include "BaseServer.h"

#include <QJsonArray>
#include <QJsonObject>

// Client of the activity service: activity, daily fitness and sleep uploads,
// the broadcast of a synchronisation's activities, the family-member
// registration and the activity web page.
class ServerRun : public BaseServer
{
    Q_OBJECT
public:
    ServerRun();
    ~ServerRun() override;

    static constexpr int gzipThreshold = 128000;
    static constexpr int uploadTimeoutMs = 90000;
    static constexpr int broadcastTimeoutMs = 60000;

    void uploadActivity(QJsonObject record);
    void uploadVelaActivity(QJsonObject record);
    void uploadVelaSleep(QJsonObject record);
    void broadcastActivities(QJsonArray ids);
    void createFamilyMember();
    void openActivityPage(int activityId);

    // A single gzip member (RFC 1952) holding the data, with a fixed header
    // (no name, no time, OS 255).
    static QByteArray gzipMember(const QByteArray& data);
    // The server id of an uploaded activity: an integral JSON number or a
    // decimal string within int range, not negative.
    static bool readActivityId(const QJsonValue& value, int* id);

protected:
    void handleHttpResponse(EventArgsHttpResponse* response) override;

private:
    QUrl urlFor(const QString& path) const;
    bool haveGid(const char* logLine, int failedAction);
};
