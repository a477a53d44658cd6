#pragma once
#include "BaseServer.h"

// Client of the account service: sign-in by account or social network, and the
// re-validation of the saved login before uploads.
class ServerQuorvanet : public BaseServer
{
    Q_OBJECT
public:
    ServerQuorvanet();
    ~ServerQuorvanet() override;

    void login(QString account, QString password);
    void loginViaSocialNetwork(QString gid, QString serviceProviderID, QString serviceUID, QString serviceAccessToken);
    void validateAccount(QString email, QString password);
    void validateSocialNetworkLogin(QString gid, QString serviceProviderID, QString serviceUID,
                                    QString serviceAccessToken);

    // The user id of a sign-in answer: an integral JSON number or a decimal
    // string, 64-bit and not negative. False for anything else.
    static bool readGid(const QJsonValue& value, qint64* gid);

protected:
    void handleHttpResponse(EventArgsHttpResponse* response) override;

private:
    void post(const QString& path, const QJsonObject& body, int id);
    void postSocial(const QString& gid, const QString& serviceProviderID, const QString& serviceUID,
                    const QString& serviceAccessToken, int id);
};
