/*
 * Downloads one resource file into the path Globals gives for it and turns the base's download
 * events into view and server messages. downloadEpo sets the action and hands a new QFile to the
 * base, which owns it from then on. handleHttpResponseInfo shows the progress view once the size
 * is announced. handleHttpResponse reports progress (status -2) until the final outcome hides the
 * view and posts success or failure.
 */
#include "ServerResource.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Globals.h"

#include <QFile>

ServerResource::ServerResource()
{
    baseUrl = QUrl(Globals::instance()->serverResource, QUrl::TolerantMode);
}

ServerResource::~ServerResource() = default;

void ServerResource::downloadEpo()
{
    // The folder separators stay percent-encoded on the wire: the service sees
    // one path segment "quorvaresources%2Fepos%2FQuorvaEPO.epo".
    QNetworkRequest request = makeRequest(
        QUrl(baseUrl.toString() + QStringLiteral("/app/get/res/quorvaresources%252Fepos%252FQuorvaEPO.epo"),
             QUrl::TolerantMode));
    requestId = ActionsEnum::ActionDownloadEpo;
    startDownloadRequest(request, new QFile(Globals::instance()->epoFilePath));
}

void ServerResource::handleHttpResponse(EventArgsHttpResponse* response)
{
    // Any other action yields no message.
    if (requestId != ActionsEnum::ActionDownloadEpo)
        return;
    const int status = response->status;
    if (status == -2) {
        auto* progress = new EventArgsProgress;
        // "length" holds the bytes received so far, and contentLength the announced total.
        progress->received = response->body.value(QStringLiteral("length")).toInt();
        progress->total = contentLength;
        sendAndRelease(ControllersEnum::ControllerViews, ActionsEnum::ActionFirmwareDownloadProgress, progress);
        return;
    }
    sendAndRelease(ControllersEnum::ControllerViews, ActionsEnum::ActionHideProgress, nullptr);
    // 206 counts as success because a resumed download ends with a partial-content answer.
    sendAndRelease(ControllersEnum::ControllerServers,
                   (status == 200 || status == 206) ? ActionsEnum::ActionDownloadEpoSucceeded
                                                    : ActionsEnum::ActionDownloadEpoFailed,
                   nullptr);
}

void ServerResource::handleHttpResponseInfo(EventArgsHttpResponseInfo*)
{
    sendAndRelease(ControllersEnum::ControllerViews, ActionsEnum::ActionShowProgress, nullptr);
}
