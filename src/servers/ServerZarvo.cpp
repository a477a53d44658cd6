/*
 * Checks the update service for new application and product firmware versions and downloads the
 * files it names, reporting each step as controller messages. Version checks are GETs carrying
 * version and lang as query items, and readVersionAnswer reads their JSON answers. The kDownloads
 * table gives each download action its progress, success and failure messages, so one branch of
 * handleHttpResponse handles every download. A successful product firmware check starts that
 * product's download on the same client, so one call yields a check and then a download outcome.
 */
#include "ServerZarvo.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Globals.h"
#include "QuorvaLogger.h"

#include <QFile>
#include <QUrlQuery>

namespace {

// One row per download action: the action id, then its progress, success and failure messages.
struct DownloadRow {
    int id;
    int progress;
    int done;
    int failed;
};

const DownloadRow kDownloads[] = {
    {ActionsEnum::ActionDownloadFirmware, ActionsEnum::ActionFirmwareDownloadProgress,
     ActionsEnum::ActionDownloadFirmwareSucceeded, ActionsEnum::ActionDownloadFirmwareFailed},
    {ActionsEnum::ActionDownloadAppUpdate, ActionsEnum::ActionAppUpdateDownloadProgress,
     ActionsEnum::ActionDownloadAppUpdateSucceeded, ActionsEnum::ActionDownloadAppUpdateFailed},
    {ActionsEnum::ActionDownloadVelaFirmware, ActionsEnum::ActionVelaDownloadProgress,
     ActionsEnum::ActionDownloadVelaFirmwareSucceeded, ActionsEnum::ActionDownloadVelaFirmwareFailed},
    {ActionsEnum::ActionDownloadVelaXFirmware, ActionsEnum::ActionVelaXDownloadProgress,
     ActionsEnum::ActionDownloadVelaXFirmwareSucceeded, ActionsEnum::ActionDownloadVelaXFirmwareFailed},
    {ActionsEnum::ActionDownloadBrio2Firmware, ActionsEnum::ActionBrio2DownloadProgress,
     ActionsEnum::ActionDownloadBrio2FirmwareSucceeded, ActionsEnum::ActionDownloadBrio2FirmwareFailed},
};

const DownloadRow* downloadRow(int id)
{
    // A linear search over the table; nullptr means the id is not a download, so the answer is
    // read as a version check.
    for (const DownloadRow& row : kDownloads) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The three keys of a version answer. A key counts as present whatever its
// value; a value that is not text reads as empty text (an empty url then
// fails at its download, which takes https addresses only).
struct VersionAnswer {
    bool hasNumber = false;
    bool hasAll = false;
    QString number;
    QString url;
    QString changeLog;
};

VersionAnswer readVersionAnswer(const QJsonObject& body)
{
    VersionAnswer answer;
    // Returns whether the key exists; a present key with a non-string value leaves *out empty and
    // still counts.
    auto take = [&](const char* key, QString* out) {
        const QString name = QLatin1String(key);
        if (!body.contains(name))
            return false;
        *out = body.value(name).toString();
        return true;
    };
    answer.hasNumber = take("number", &answer.number);
    const bool hasUrl = take("url", &answer.url);
    const bool hasChangeLog = take("changeLog", &answer.changeLog);
    // A full answer needs all three keys, but the app check below can work from "number" alone.
    answer.hasAll = answer.hasNumber && hasUrl && hasChangeLog;
    return answer;
}

} // namespace

ServerZarvo::ServerZarvo()
{
    const Globals* globals = Globals::instance();
    baseUrl = QUrl(globals->chinaVer ? globals->serverZARVOChina : globals->serverZARVO, QUrl::TolerantMode);
}

ServerZarvo::~ServerZarvo() = default;

void ServerZarvo::logCreated(const char* className)
{
    // Logs "Create " followed by the given class name.
    Globals::instance()->logger->info(QStringLiteral("Create ") + QLatin1String(className));
}

void ServerZarvo::checkFirmwareVersion(QString, QString) {}

void ServerZarvo::startQuery(const QString& pathWithQuery, const QString& version, const QString& lang, int id)
{
    // Callers pass paths ending in "?version=". Everything from the '?' on is dropped, so
    // "/x/version?version=" becomes "/x/version", and version and lang are then added as query
    // items.
    const int mark = pathWithQuery.indexOf(QLatin1Char('?'));
    const QString path = mark < 0 ? pathWithQuery : pathWithQuery.left(mark);
    QUrl url(baseUrl.toString() + path, QUrl::TolerantMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("version"), encoded(version));
    query.addQueryItem(QStringLiteral("lang"), encoded(lang));
    url.setQuery(query);
    QNetworkRequest request = makeRequest(url);
    requestId = id;
    // Version checks use GET with the default inactivity interval.
    startGetRequest(request);
}

void ServerZarvo::checkAppVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/app/checkQuorvaConnect2WindowsVersion?version="), version, lang,
               ActionsEnum::ActionCheckAppVersion);
}

void ServerZarvo::checkProductFirmwareVersion(QString product, QString version, QString lang)
{
    int id = 0;
    // Only three product names are known. The id picked decides how the answer is read and which
    // file the follow-up download writes. Any other product returns without a request or a
    // message.
    if (product == QLatin1String("quorvaVela"))
        id = ActionsEnum::ActionCheckVelaFirmwareVersion;
    else if (product == QLatin1String("quorvaVelaX"))
        id = ActionsEnum::ActionCheckVelaXFirmwareVersion;
    else if (product == QLatin1String("tessorBrio2"))
        id = ActionsEnum::ActionCheckBrio2FirmwareVersion;
    else
        return;
    // The product name becomes the first path segment.
    startQuery(QLatin1Char('/') + product + QStringLiteral("/version?version="), version, lang, id);
}

void ServerZarvo::startDownload(const QString& url, const QString& targetPath, int id)
{
    // The url is taken as given by the version answer and parsed leniently.
    QNetworkRequest request = makeRequest(QUrl(url, QUrl::TolerantMode));
    requestId = id;
    // BaseServer opens the file (under a temporary name) and owns it from here.
    startDownloadRequest(request, new QFile(targetPath));
}

void ServerZarvo::downloadFirmware(QString url)
{
    startDownload(url, Globals::instance()->ardaFirmwareZipPath, ActionsEnum::ActionDownloadFirmware);
}

void ServerZarvo::downloadAppUpdate(QString url)
{
    startDownload(url, Globals::instance()->releaseZipPath, ActionsEnum::ActionDownloadAppUpdate);
}

void ServerZarvo::downloadVelaFirmware(QString url)
{
    startDownload(url, Globals::instance()->velaFirmwarePath, ActionsEnum::ActionDownloadVelaFirmware);
}

void ServerZarvo::downloadVelaXFirmware(QString url)
{
    startDownload(url, Globals::instance()->velaXFirmwarePath, ActionsEnum::ActionDownloadVelaXFirmware);
}

void ServerZarvo::downloadBrio2Firmware(QString url)
{
    startDownload(url, Globals::instance()->brio2FirmwareZipPath, ActionsEnum::ActionDownloadBrio2Firmware);
}

void ServerZarvo::handleHttpResponse(EventArgsHttpResponse* response)
{
    const int status = response->status;
    const int servers = ControllersEnum::ControllerServers;
    const int views = ControllersEnum::ControllerViews;
    const int id = requestId;

    // Downloads are handled first: an id found in the table is a download, whatever the status.
    if (const DownloadRow* row = downloadRow(id)) {
        // Status -2 is progress, not an outcome: "length" holds the bytes received and
        // contentLength the announced size.
        if (status == -2) {
            auto* progress = new EventArgsProgress;
            progress->received = response->body.value(QStringLiteral("length")).toInt();
            progress->total = contentLength;
            sendAndRelease(views, row->progress, progress);
            return;
        }
        // 206 counts as success because a resumed download ends with a partial-content answer.
        const int result = (status == 200 || status == 206) ? row->done : row->failed;
        sendAndRelease(views, ActionsEnum::ActionHideProgress, nullptr);
        sendAndRelease(servers, result, nullptr);
        return;
    }

    // A 200 whose body was not a JSON object counts as a failure in every check below.
    const bool ok = status == 200 && !answerMalformed();
    const VersionAnswer answer = readVersionAnswer(response->body);

    switch (id) {
    case ActionsEnum::ActionCheckFirmwareVersion: {
        if (!ok) {
            sendAndRelease(servers, ActionsEnum::ActionFirmwareVersionCheckFailed, nullptr);
            return;
        }
        // A 200 without all three keys means no newer firmware.
        if (!answer.hasAll) {
            sendAndRelease(servers, ActionsEnum::ActionFirmwareVersionLatest, nullptr);
            return;
        }
        auto* result = new EventArgsCheckUpgradeResponse;
        result->number = answer.number;
        result->url = answer.url;
        result->changeLog = answer.changeLog;
        sendAndRelease(servers, ActionsEnum::ActionFirmwareVersionNew, result);
        return;
    }
    case ActionsEnum::ActionCheckAppVersion: {
        // The app check needs at least "number". With url and changeLog as well, a newer version
        // is offered; otherwise the number is reported as the latest.
        if (!ok || !answer.hasNumber) {
            sendAndRelease(servers, ActionsEnum::ActionAppVersionCheckFailed, nullptr);
            return;
        }
        auto* result = new EventArgsCheckUpgradeResponse;
        result->number = answer.number;
        if (answer.hasAll) {
            result->url = answer.url;
            result->changeLog = answer.changeLog;
            sendAndRelease(servers, ActionsEnum::ActionAppVersionNew, result);
        } else {
            sendAndRelease(servers, ActionsEnum::ActionAppVersionLatest, result);
        }
        return;
    }
    case ActionsEnum::ActionCheckVelaFirmwareVersion:
    case ActionsEnum::ActionCheckVelaXFirmwareVersion:
    case ActionsEnum::ActionCheckBrio2FirmwareVersion:
        // A product check must name a url, so an answer missing any key is a failure rather than
        // "latest".
        if (!ok || !answer.hasAll) {
            sendAndRelease(servers, ActionsEnum::ActionProductFirmwareCheckFailed, nullptr);
            return;
        }
        // The download runs on this same client and ends it with its own result.
        if (id == ActionsEnum::ActionCheckVelaFirmwareVersion)
            downloadVelaFirmware(answer.url);
        else if (id == ActionsEnum::ActionCheckVelaXFirmwareVersion)
            downloadVelaXFirmware(answer.url);
        else
            downloadBrio2Firmware(answer.url);
        // The check sends no message of its own; the download's progress and result follow on this
        // client, since requestId now holds the download action.
        return;
    default:
        return;
    }
}

void ServerZarvo::handleHttpResponseInfo(EventArgsHttpResponseInfo*)
{
    // The announced size is not read here; progress messages take the total from contentLength.
    sendAndRelease(ControllersEnum::ControllerViews, ActionsEnum::ActionShowProgress, nullptr);
}
