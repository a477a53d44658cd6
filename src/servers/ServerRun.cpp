/*
 * Sends the activity service's uploads, broadcast and family-member request as JSON POSTs and
 * reports each outcome as one controller message. Every request sets requestId before it starts,
 * and handleHttpResponse dispatches on it. Requests under a per-user path first check that a
 * sign-in stored a gid in Globals; without one they report failure at once and send nothing. Large
 * activity records are sent gzip-compressed, built from qCompress output plus a zlib CRC-32.
 */
#include "ServerRun.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Globals.h"
#include "QuorvaLogger.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <zlib.h>

namespace {

// Shorthand for the application-wide logger held by Globals.
QuorvaLogger* logger()
{
    return Globals::instance()->logger;
}

void appendLittleEndian32(QByteArray& out, quint32 value)
{
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01, the order gzip uses for its
    // trailer fields.
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

ServerRun::ServerRun()
{
    const Globals* globals = Globals::instance();
    baseUrl = QUrl(globals->chinaVer ? globals->serverRunChina : globals->serverRun, QUrl::TolerantMode);
}

ServerRun::~ServerRun() = default;

QUrl ServerRun::urlFor(const QString& path) const
{
    // The base and the path are joined as text, so each path carries its own leading slash.
    return QUrl(baseUrl.toString() + path, QUrl::TolerantMode);
}

QByteArray ServerRun::gzipMember(const QByteArray& data)
{
    // qCompress gives a 4-byte length, a 2-byte zlib header, the raw deflate
    // stream and a 4-byte Adler-32; the deflate stream is what gzip carries.
    const QByteArray zlibData = qCompress(data, -1);
    // Skips the 4 length bytes and the 2 zlib header bytes, and drops the 4 Adler-32 bytes. For
    // example, a 30-byte qCompress result leaves the 20 bytes from index 6 to 25.
    const QByteArray deflate = zlibData.mid(6, zlibData.size() - 10);
    // CRC-32 of the uncompressed data, started from zlib's initial value, as the gzip trailer
    // requires.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size()));

    QByteArray out;
    // 10 header bytes and an 8-byte trailer (CRC and size) around the deflate stream.
    out.reserve(deflate.size() + 18);
    static const char header[10] = {'\x1f', '\x8b', '\x08', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\xff'};
    out.append(header, sizeof(header));
    out.append(deflate);
    appendLittleEndian32(out, static_cast<quint32>(crc));
    // The second trailer field is the uncompressed length, not the compressed one.
    appendLittleEndian32(out, static_cast<quint32>(data.size()));
    return out;
}

void ServerRun::uploadActivity(QJsonObject record)
{
    QNetworkRequest request = makeRequest(urlFor(QStringLiteral("/v20161123/runApp/activity")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/json"));
    QByteArray body = QJsonDocument(record).toJson();
    // Only bodies above 128000 bytes are compressed, and the Content-Encoding header tells the
    // server to inflate the body before reading the JSON.
    if (body.size() > gzipThreshold) {
        body = gzipMember(body);
        request.setRawHeader("Content-Encoding", "gzip");
    }
    // Logs the size actually sent, after any compression.
    logger()->info(QStringLiteral("Upload size: %1").arg(body.size()));
    requestId = ActionsEnum::ActionUploadActivity;
    // Uploads get a 90-second inactivity interval instead of the default 30.
    startPostRequest(request, body, uploadTimeoutMs);
}

bool ServerRun::haveGid(const char* logLine, int failedAction)
{
    // Any non-empty gid passes; sign-in stores it as decimal text.
    if (!Globals::instance()->gid.isEmpty())
        return true;
    logger()->info(QLatin1String(logLine));
    // Reports the request's failure with no network activity. The caller must return at once,
    // because the handler may delete the client.
    sendAndRelease(ControllersEnum::ControllerServers, failedAction, nullptr);
    return false;
}

void ServerRun::uploadVelaActivity(QJsonObject record)
{
    if (!haveGid("Uploading Vela Activity failed due to no gid.", ActionsEnum::ActionUploadVelaActivityFailed))
        return;
    QNetworkRequest request = makeRequest(
        urlFor(QStringLiteral("/v20150615/fit/") + Globals::instance()->gid + QStringLiteral("/vela/activity")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/json"));
    requestId = ActionsEnum::ActionUploadVelaActivity;
    // Sent uncompressed whatever its size, unlike uploadActivity.
    startPostRequest(request, QJsonDocument(record).toJson(), uploadTimeoutMs);
}

void ServerRun::uploadVelaSleep(QJsonObject record)
{
    if (!haveGid("Uploading Vela Sleep failed due to no gid.", ActionsEnum::ActionUploadVelaSleepFailed))
        return;
    // This request sets no User-Agent of its own.
    QNetworkRequest request(
        urlFor(QStringLiteral("/v20150615/fit/") + Globals::instance()->gid + QStringLiteral("/vela/sleep")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/json"));
    requestId = ActionsEnum::ActionUploadVelaSleep;
    startPostRequest(request, QJsonDocument(record).toJson(), uploadTimeoutMs);
}

void ServerRun::broadcastActivities(QJsonArray ids)
{
    if (!haveGid("Broadcast activities failed since no gid.", ActionsEnum::ActionBroadcastActivitiesFailed))
        return;
    QNetworkRequest request = makeRequest(urlFor(QStringLiteral("/v20141216/runApp/activity/")
                                                 + Globals::instance()->gid + QStringLiteral("/broadcast")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/json"));
    requestId = ActionsEnum::ActionBroadcastActivities;
    // The JSON array of ids is the whole body, and the broadcast gets a 60-second inactivity
    // interval.
    startPostRequest(request, QJsonDocument(ids).toJson(), broadcastTimeoutMs);
}

void ServerRun::createFamilyMember()
{
    if (!haveGid("Creating family member failed since no gid.", ActionsEnum::ActionCreateFamilyMemberFailed))
        return;
    QNetworkRequest request = makeRequest(
        urlFor(QStringLiteral("/v20150615/fit/") + Globals::instance()->gid + QStringLiteral("/members/autoCheck")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/json"));
    requestId = ActionsEnum::ActionCreateFamilyMember;
    // Sends an empty body with the default interval; an existing member is answered with 304,
    // handled below.
    startPostRequest(request, QByteArray());
}

void ServerRun::openActivityPage(int activityId)
{
    // Handed to the desktop's default browser; no request runs on this client, and requestId stays
    // as it was.
    QDesktopServices::openUrl(urlFor(QStringLiteral("/activity/view/%1").arg(activityId)));
}

bool ServerRun::readActivityId(const QJsonValue& value, int* id)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Same rule as readGid, with the int maximum as the ceiling: 7.0 gives 7, while 7.5 and -3
        // are refused.
        if (std::floor(number) != number || number < 0 || number > 2147483647.0)
            return false;
        *id = static_cast<int>(number);
        return true;
    }
    if (value.isString()) {
        // Ten digits can still exceed int (for example "9999999999"), so the parsed value is also
        // compared with the int maximum.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
        const QString text = value.toString();
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        if (!digits.match(text).hasMatch() || !ok || parsed > 2147483647)
            return false;
        *id = static_cast<int>(parsed);
        return true;
    }
    return false;
}

void ServerRun::handleHttpResponse(EventArgsHttpResponse* response)
{
    const int status = response->status;
    const int servers = ControllersEnum::ControllerServers;
    switch (requestId) {
    case ActionsEnum::ActionUploadActivity: {
        // Checked first: 409 means the activity exists on the server already, and it is reported
        // apart from failure.
        if (status == 409) {
            sendAndRelease(servers, ActionsEnum::ActionUploadActivityDuplicated, nullptr);
            return;
        }
        int id = 0;
        // Success needs status 200 and an "id" that readActivityId accepts; anything else is
        // reported as a failure.
        if (status == 200 && response->body.contains(QStringLiteral("id"))
            && readActivityId(response->body.value(QStringLiteral("id")), &id)) {
            auto* activity = new EventArgsNewActivity;
            activity->id = id;
            sendAndRelease(servers, ActionsEnum::ActionUploadActivitySucceeded, activity);
            return;
        }
        // Only a 200 with an unusable id gets a line here, since a malformed body was logged by
        // the base.
        if (status == 200 && !answerMalformed())
            logBadAnswer(QStringLiteral("answer holds no usable \"id\"."));
        sendAndRelease(servers, ActionsEnum::ActionUploadActivityFailed, nullptr);
        return;
    }
    case ActionsEnum::ActionBroadcastActivities:
        if (status == 200) {
            logger()->info(QStringLiteral("Broadcast activities successfully."));
            sendAndRelease(servers, ActionsEnum::ActionBroadcastActivitiesSucceeded, nullptr);
        } else {
            logger()->info(QStringLiteral("Broadcast activities failed."));
            sendAndRelease(servers, ActionsEnum::ActionBroadcastActivitiesFailed, nullptr);
        }
        return;
    case ActionsEnum::ActionUploadVelaActivity:
        if (status == 200) {
            logger()->info(QStringLiteral("Upload vela activities successfully."));
            sendAndRelease(servers, ActionsEnum::ActionUploadVelaActivitySucceeded, nullptr);
        } else {
            logger()->info(QStringLiteral("Upload vela activities activities failed."));
            sendAndRelease(servers, ActionsEnum::ActionUploadVelaActivityFailed, nullptr);
        }
        return;
    case ActionsEnum::ActionUploadVelaSleep:
        if (status == 200) {
            logger()->info(QStringLiteral("Upload sleep activities successfully."));
            sendAndRelease(servers, ActionsEnum::ActionUploadVelaSleepSucceeded, nullptr);
        } else {
            logger()->info(QStringLiteral("Upload sleep activities activities failed."));
            sendAndRelease(servers, ActionsEnum::ActionUploadVelaSleepFailed, nullptr);
        }
        return;
    case ActionsEnum::ActionCreateFamilyMember:
        if (status == 200) {
            logger()->info(QStringLiteral("Create family member successfully."));
            sendAndRelease(servers, ActionsEnum::ActionCreateFamilyMemberSucceeded, nullptr);
        } else if (status == 304) {
            logger()->info(QStringLiteral("Creating an existing family member"));
            sendAndRelease(servers, ActionsEnum::ActionFamilyMemberExists, nullptr);
        } else {
            logger()->info(QStringLiteral("Creating family member failed."));
            sendAndRelease(servers, ActionsEnum::ActionCreateFamilyMemberFailed, nullptr);
        }
        return;
    // Answers for other actions send no message.
    default:
        return;
    }
}
