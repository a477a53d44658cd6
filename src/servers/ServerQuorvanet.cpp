/*
 * Sends the account service's sign-in and validation requests as JSON POSTs and turns their
 * answers into controller messages. Each public call builds a JSON body, and post() stores the
 * action in requestId before starting the request on the base. When the answer arrives,
 * handleHttpResponse dispatches on that same requestId. A successful sign-in stores the returned
 * user id in Globals as decimal text, and a failed one resets the shared network session.
 */
#include "ServerQuorvanet.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Globals.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>

ServerQuorvanet::ServerQuorvanet()
{
    const Globals* globals = Globals::instance();
    // The China build uses its own server address, and the address is parsed leniently.
    baseUrl = QUrl(globals->chinaVer ? globals->serverQuorvanetChina : globals->serverQuorvanet, QUrl::TolerantMode);
}

ServerQuorvanet::~ServerQuorvanet() = default;

void ServerQuorvanet::login(QString account, QString password)
{
    QJsonObject body;
    body.insert(QStringLiteral("username"), account);
    body.insert(QStringLiteral("password"), password);
    // Both sign-in paths share the answer handling below, keyed by ActionLogin or
    // ActionSocialLogin.
    post(QStringLiteral("/pelora/aaa/login"), body, ActionsEnum::ActionLogin);
}

void ServerQuorvanet::loginViaSocialNetwork(QString gid, QString serviceProviderID, QString serviceUID,
                                            QString serviceAccessToken)
{
    postSocial(gid, serviceProviderID, serviceUID, serviceAccessToken, ActionsEnum::ActionSocialLogin);
}

void ServerQuorvanet::validateAccount(QString email, QString password)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    post(QStringLiteral("/api/account/validate"), body, ActionsEnum::ActionValidateAccount);
}

void ServerQuorvanet::validateSocialNetworkLogin(QString gid, QString serviceProviderID, QString serviceUID,
                                                 QString serviceAccessToken)
{
    postSocial(gid, serviceProviderID, serviceUID, serviceAccessToken, ActionsEnum::ActionValidateSocialLogin);
}

void ServerQuorvanet::postSocial(const QString& gid, const QString& serviceProviderID, const QString& serviceUID,
                                 const QString& serviceAccessToken, int id)
{
    QJsonObject body;
    body.insert(QStringLiteral("gid"), gid);
    body.insert(QStringLiteral("serviceProviderID"), serviceProviderID);
    body.insert(QStringLiteral("serviceUID"), serviceUID);
    body.insert(QStringLiteral("serviceAccessToken"), serviceAccessToken);
    // Social sign-in and its validation share this endpoint and body; only the action id differs,
    // and it decides how the answer is reported.
    post(QStringLiteral("/v20141007/aaa/loginViaSocialNetwork"), body, id);
}

void ServerQuorvanet::post(const QString& path, const QJsonObject& body, int id)
{
    // The base address and the path are joined as text, so the path carries its own leading slash.
    QNetworkRequest request = makeRequest(QUrl(baseUrl.toString() + path, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/json"));
    // Set before the request starts so that handleHttpResponse reads the answer as this action.
    requestId = id;
    startPostRequest(request, QJsonDocument(body).toJson());
}

bool ServerQuorvanet::readGid(const QJsonValue& value, qint64* gid)
{
    // JSON numbers arrive as doubles: 42.0 yields 42, while 42.5, -1 or anything above the limit
    // is refused.
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Integral and exactly representable.
        if (std::floor(number) != number || number < 0 || number > 9007199254740992.0)
            return false;
        *gid = static_cast<qint64>(number);
        return true;
    }
    if (value.isString()) {
        // Up to 19 digits with no sign or spaces; "007" passes and reads as 7. A 19-digit text
        // beyond the qint64 range passes the pattern, but toLongLong then fails and ok catches it.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,19}$"));
        const QString text = value.toString();
        if (!digits.match(text).hasMatch())
            return false;
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        if (!ok)
            return false;
        *gid = parsed;
        return true;
    }
    return false;
}

void ServerQuorvanet::handleHttpResponse(EventArgsHttpResponse* response)
{
    const int status = response->status;
    switch (requestId) {
    case ActionsEnum::ActionLogin:
    case ActionsEnum::ActionSocialLogin: {
        if (status == 200) {
            qint64 gid = 0;
            // A 200 answer without a "gid" key, or with one readGid refuses, falls through to the
            // failure path and is reported as a rejected sign-in.
            if (response->body.contains(QStringLiteral("gid"))
                && readGid(response->body.value(QStringLiteral("gid")), &gid)) {
                // Stored as plain decimal text, so a string "007" becomes "7"; ServerRun builds
                // its per-user paths from this value.
                Globals::instance()->gid = QString::number(gid);
                // The base releases the response after this call.
                Q_EMIT controllersCommunication(ControllersEnum::ControllerServers, ActionsEnum::ActionLoginSucceeded,
                                                response);
                return;
            }
            // A body that was not a JSON object has been logged already, so it gets no second
            // line.
            if (!answerMalformed())
                logBadAnswer(QStringLiteral("answer holds no usable \"gid\"."));
        }
        // A failed sign-in leaves no session state behind for the next one.
        resetSharedSession();
        // 401 means bad credentials. 0 (no HTTP answer) and -1 (inactivity timeout) mean no
        // response. Any other status, including a 200 without a usable gid, means rejected.
        int action = ActionsEnum::ActionLoginRejected;
        if (status == 401)
            action = ActionsEnum::ActionLoginUnauthorized;
        else if (status <= 0)
            action = ActionsEnum::ActionLoginNoResponse;
        // The same response goes with every outcome, so receivers may read its status and body but
        // must not keep it past the emission.
        Q_EMIT controllersCommunication(ControllersEnum::ControllerServers, action, response);
        return;
    }
    // Validation is judged by status alone; the body is not read.
    case ActionsEnum::ActionValidateAccount:
        Q_EMIT controllersCommunication(ControllersEnum::ControllerServers,
                                        status == 200 ? ActionsEnum::ActionValidateAccountSucceeded
                                                      : ActionsEnum::ActionValidateAccountFailed,
                                        response);
        return;
    case ActionsEnum::ActionValidateSocialLogin:
        Q_EMIT controllersCommunication(ControllersEnum::ControllerServers,
                                        status == 200 ? ActionsEnum::ActionValidateSocialLoginSucceeded
                                                      : ActionsEnum::ActionValidateSocialLoginFailed,
                                        response);
        return;
    // Answers to any other action are dropped without a message.
    default:
        return;
    }
}
