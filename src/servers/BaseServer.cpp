/*
 * Base for HTTPS clients that share one network manager and run one request at a time. GET, POST
 * and PUT answers are buffered and parsed as a JSON object; a download is streamed into a file,
 * resumed with a Range request when the line goes quiet, and checked against its announced length
 * before it takes its final name. Redirects are followed by hand, within a count and host rules.
 * Every outcome reaches the virtual handleHttpResponse as a status: the HTTP code, 0 for a
 * transport or local failure, -1 for a timeout, and -2 for download progress.
 */
#include "BaseServer.h"

#include "EventArgs.h"
#include "Globals.h"
#include "QuorvaLogger.h"
#include "TimingProfile.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSet>
#include <QSslConfiguration>
#include <QSslError>

namespace {

// Every client alive, so the shared session is only torn down when no request runs.
QSet<const BaseServer*>& liveClients()
{
    static QSet<const BaseServer*> clients;
    return clients;
}

// Errors below the HTTP layer: no complete HTTP answer arrived, whatever
// headers came before (refused or dropped connection, TLS failure, a body cut short).
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // Qt numbers its connection, TLS and proxy errors below 200. Content errors such as
    // ContentNotFoundError come from 201 on, so those replies keep their HTTP status.
    const int code = error;
    return (code >= 1 && code < 200) || error == QNetworkReply::ProtocolUnknownError
           || error == QNetworkReply::ProtocolFailure;
}

int httpStatus(QNetworkReply* reply)
{
    // A reply without a status attribute gives 0.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

int finalStatus(QNetworkReply* reply)
{
    return isTransportFailure(reply->error()) ? 0 : httpStatus(reply);
}

QuorvaLogger* logger()
{
    return Globals::instance()->logger;
}

// "bytes S-E/T" -> S, or -1.
qint64 contentRangeStart(const QByteArray& header)
{
    const QByteArray text = header.trimmed();
    if (!text.startsWith("bytes "))
        return -1;
    const int dash = text.indexOf('-');
    if (dash < 0)
        return -1;
    bool ok = false;
    const qint64 start = text.mid(6, dash - 6).trimmed().toLongLong(&ok);
    return ok ? start : -1;
}

} // namespace

BaseServer::BaseServer()
    : QObject(nullptr)
{
    networkManager = sharedManager();
    // The shared manager is meant to outlive every client. Should someone
    // delete it anyway, it has deleted its replies before this signal: forget
    // ours, and report the request failed once the deletion is over.
    connect(networkManager, &QObject::destroyed, this, [this]() {
        networkManager = nullptr;
        if (!reply)
            return;
        reply = nullptr;
        timeoutTimer.stop();
        QMetaObject::invokeMethod(this, [this]() { failDownloadNow(QStringLiteral("network manager deleted.")); },
                                  Qt::QueuedConnection);
    });
    timeoutTimer.setInterval(defaultInactivityMs);
    timeoutTimer.setSingleShot(true);
    connect(&timeoutTimer, &QTimer::timeout, this, &BaseServer::httpTimeout);
    connect(&progressWindowTimer, &QTimer::timeout, this, &BaseServer::progressWindowEnded);
    // Registered so that resetSharedSession can see whether this client is busy.
    liveClients().insert(this);
}

BaseServer::~BaseServer()
{
    liveClients().remove(this);
    timeoutTimer.stop();
    if (reply) {
        // Our connections are cut first, because abort() emits finished, which would otherwise
        // reach this half-destroyed object.
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        delete reply;
        reply = nullptr;
    }
    // A download cut short by the client's end leaves nothing behind.
    dropDownloadFile();
}

QByteArray BaseServer::userAgent()
{
    const Globals* globals = Globals::instance();
    // Yields "<display name>/2.0(<version>)".
    return (globals->appDisplayName + QStringLiteral("/2.0(") + globals->appVersion + QLatin1Char(')')).toUtf8();
}

QNetworkRequest BaseServer::makeRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent());
    return request;
}

QNetworkAccessManager* BaseServer::sharedManager()
{
    Globals* globals = Globals::instance();
    if (!globals->networkManager)
        globals->networkManager = new QNetworkAccessManager(globals->application);
    return globals->networkManager;
}

void BaseServer::resetSharedSession()
{
    QNetworkAccessManager* manager = sharedManager();
    manager->setCookieJar(new QNetworkCookieJar(manager));
    // Clearing the caches stops the manager's transfer thread, which would strand
    // requests still running; with one in flight only the cookies are renewed.
    for (const BaseServer* client : liveClients()) {
        if (client->isBusy() && client->networkManager == manager)
            return;
    }
    // Reached only when no client is busy on this manager.
    manager->clearAccessCache();
    manager->clearConnectionCache();
}

bool BaseServer::hasActiveTimer() const
{
    return timeoutTimer.isActive() || progressWindowTimer.isActive();
}

void BaseServer::handleHttpResponse(EventArgsHttpResponse*) {}

void BaseServer::handleHttpResponseInfo(EventArgsHttpResponseInfo*) {}

void BaseServer::logBadAnswer(const QString& what) const
{
    logger()->error(QStringLiteral("Request ( %1 ) %2").arg(requestId).arg(what));
}

void BaseServer::sendAndRelease(int controller, int action, QObject* args)
{
    Q_EMIT controllersCommunication(controller, action, args);
    // Deleted later rather than at once, so a receiver connected directly can still read args
    // during the emission.
    if (args)
        args->deleteLater();
}

// ---- starting -------------------------------------------------------------

void BaseServer::startRequest(int kind, QNetworkRequest& request, const QByteArray* body)
{
    // One request at a time; only https ever leaves the program.
    if (reply)
        return;
    // Kept so that a redirect can send the same body again.
    if (body)
        requestBody = *body;
    redirectCount = 0;
    if (request.url().scheme() != QLatin1String("https")) {
        failNow(QStringLiteral("refused: not an https address."));
        return;
    }
    send(kind, request);
}

void BaseServer::startGetRequest(QNetworkRequest& request)
{
    startRequest(KindGet, request, nullptr);
}

void BaseServer::startPostRequest(QNetworkRequest& request, QByteArray body)
{
    startRequest(KindPost, request, &body);
}

void BaseServer::startPostRequest(QNetworkRequest& request, QByteArray body, int timeoutMs)
{
    // The early return is repeated here, so a refused call does not change the timeout of the
    // request that is running.
    if (reply)
        return;
    // restartTimer reads nominalInterval at each start and each chunk, so setting only the timer
    // interval would not last.
    nominalInterval = timeoutMs;
    timeoutTimer.setInterval(timeoutMs);
    startPostRequest(request, body);
}

void BaseServer::startPutRequest(QNetworkRequest& request, QByteArray body)
{
    startRequest(KindPut, request, &body);
}

void BaseServer::startDownloadRequest(QNetworkRequest& request, QFile* file)
{
    if (!file)
        return;
    if (reply) {
        // The file was handed over to this call, so it is deleted unless it is the one already
        // being written.
        if (file != downloadFile)
            delete file;
        return;
    }
    downloadFile = file;
    responseBuffer.clear();
    requestKind = KindDownload;
    downloadRetryCount = 0;
    redirectCount = 0;
    contentLength = 0;
    resumedReplyPending = false;
    if (!file->isOpen()) {
        // The old package goes at once, and the new one only takes its name
        // when it arrived whole: no partial file is ever where a package is looked for.
        downloadTarget = file->fileName();
        QFile::remove(downloadTarget);
        // For a target "pkg.bin" the bytes go to "pkg.bin.part".
        file->setFileName(downloadTarget + QStringLiteral(".part"));
        if (request.url().scheme() != QLatin1String("https")) {
            failDownloadNow(QStringLiteral("refused: not an https address."));
            return;
        }
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            failDownloadNow(QStringLiteral("cannot open the download file: ") + file->errorString());
            return;
        }
    } else {
        // A file the caller opened is written as it is and never renamed.
        downloadTarget.clear();
        if (request.url().scheme() != QLatin1String("https")) {
            failDownloadNow(QStringLiteral("refused: not an https address."));
            return;
        }
    }
    // The size check at the end compares bytes on the wire with Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    // Every byte restarts the inactivity timer and resets the resume count, so a
    // line that trickles, or a server that answers each resume with a few bytes,
    // is only caught by what it brings over a window. The windows run from this
    // first request to the end, redirects and resumes included; no total limit
    // cuts a slow but honest line.
    const TimingProfile& timing = TimingProfile::current();
    // progressWindowTimer is not single-shot, so progressWindowEnded runs once per window until it
    // is stopped.
    windowBytes = 0;
    windowFloor = timing.downloadProgressFloor;
    progressWindowTimer.start(timing.downloadProgressWindow);
    send(KindDownload, request);
}

void BaseServer::send(int kind, QNetworkRequest request)
{
    requestKind = kind;
    responseBuffer.clear();
    malformedAnswer = false;
    if (!networkManager)
        networkManager = sharedManager();
    // With ManualRedirectPolicy a redirect comes back as a finished reply with
    // RedirectionTargetAttribute, which the finish handlers check against redirectAllowed.
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    switch (kind) {
    case KindPost:
        reply = networkManager->post(request, requestBody);
        break;
    case KindPut:
        reply = networkManager->put(request, requestBody);
        break;
    default:
        reply = networkManager->get(request);
        break;
    }
    // A resumed reply gets no metadata handler, so contentLength keeps the full size from the
    // first answer instead of the length of the remaining part.
    connectReply(kind == KindDownload, !resumedReplyPending);
    restartTimer();
}

void BaseServer::connectReply(bool download, bool withMetaData)
{
    if (download) {
        connect(reply, &QNetworkReply::readyRead, this, &BaseServer::httpReadyReadForDownload);
        connect(reply, &QNetworkReply::finished, this, &BaseServer::httpFinishedForDownload);
        connect(reply, &QNetworkReply::sslErrors, this, &BaseServer::httpSslErrors);
        if (withMetaData)
            connect(reply, &QNetworkReply::metaDataChanged, this, &BaseServer::httpMetaDataChanged);
    } else {
        connect(reply, &QNetworkReply::readyRead, this, &BaseServer::httpReadyRead);
        connect(reply, &QNetworkReply::finished, this, &BaseServer::httpFinished);
        connect(reply, &QNetworkReply::sslErrors, this, &BaseServer::httpSslErrors);
    }
}

QNetworkReply* BaseServer::takeReply()
{
    // reply is cleared before dispose aborts the old one, so a signal raised during the abort
    // finds no current request.
    QNetworkReply* old = reply;
    reply = nullptr;
    return old;
}

void BaseServer::dispose(QNetworkReply* old)
{
    if (!old)
        return;
    // Only our own connections: the reply's internal ones must stay for abort() to work.
    QObject::disconnect(old, nullptr, this, nullptr);
    if (!old->isFinished())
        old->abort();
    old->deleteLater();
}

void BaseServer::restartTimer()
{
    const int override = TimingProfile::current().serviceInactivityOverride;
    // A positive override wins for every request: with 5000, each one waits 5 s whatever
    // nominalInterval says.
    timeoutTimer.start(override > 0 ? override : nominalInterval);
}

bool BaseServer::redirectAllowed(const QUrl& from, const QUrl& to, int kind) const
{
    if (!to.isValid() || to.scheme() != QLatin1String("https") || to.host().isEmpty())
        return false;
    if (kind == KindPost || kind == KindPut) {
        // A body (login, upload) never leaves the host it was meant for.
        return from.scheme() == to.scheme() && from.host().compare(to.host(), Qt::CaseInsensitive) == 0
               && from.port(443) == to.port(443);
    }
    return true;
}

// ---- GET, POST, PUT -----------------------------------------------------------

void BaseServer::httpReadyRead()
{
    if (!reply)
        return;
    restartTimer();
    const QByteArray data = reply->readAll();
    // Checked before appending, so the buffer never grows past maxAnswerBytes.
    if (responseBuffer.size() + data.size() > maxAnswerBytes) {
        failNow(QStringLiteral("answer is larger than %1 bytes.").arg(maxAnswerBytes));
        return;
    }
    responseBuffer.append(data);
}

void BaseServer::httpFinished()
{
    timeoutTimer.stop();
    QNetworkReply* finished = reply;
    if (!finished)
        return;
    const bool transport = isTransportFailure(finished->error());
    const int status = finalStatus(finished);
    const QUrl target = finished->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // A transport failure ignores any redirect target.
    if (!transport && !target.isEmpty()) {
        const QUrl next = finished->url().resolved(target);
        int kind = KindNone;
        switch (finished->operation()) {
        case QNetworkAccessManager::GetOperation: kind = KindGet; break;
        case QNetworkAccessManager::PostOperation: kind = KindPost; break;
        case QNetworkAccessManager::PutOperation: kind = KindPut; break;
        default: break;
        }
        // Only GET, POST and PUT are followed; any other operation ends with the answer it has.
        if (kind != KindNone && redirectCount < maxRedirects && redirectAllowed(finished->url(), next, kind)) {
            ++redirectCount;
            QNetworkRequest request = makeRequest(next);
            if (kind != KindGet) {
                // The body goes again as it is, so it keeps what describes it:
                // without them a compressed upload would arrive unlabelled.
                const QNetworkRequest& first = finished->request();
                request.setHeader(QNetworkRequest::ContentTypeHeader,
                                  first.header(QNetworkRequest::ContentTypeHeader));
                if (first.hasRawHeader("Content-Encoding"))
                    request.setRawHeader("Content-Encoding", first.rawHeader("Content-Encoding"));
            }
            // The old reply goes before send, because send overwrites reply.
            dispose(takeReply());
            send(kind, request);
            return;
        }
        logger()->error(QStringLiteral("Request ( %1 ) redirect not followed.").arg(requestId));
    }
    if (status != 200 && status != 206 && status != 304 && status != 409)
        logger()->error(QStringLiteral("Request ( %1 ) status : %2").arg(requestId).arg(status));

    auto* response = new EventArgsHttpResponse;
    response->status = status;
    QJsonParseError parseError;
    // A 200 answer of "[1,2]" parses, but it is not an object, so the body stays empty and
    // malformedAnswer is set. An empty 200 answer is not counted as malformed.
    const QJsonDocument document = QJsonDocument::fromJson(responseBuffer, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject())
        response->body = document.object();
    malformedAnswer = status == 200 && !responseBuffer.trimmed().isEmpty() && !document.isObject();
    if (malformedAnswer)
        logBadAnswer(QStringLiteral("answer is not a JSON object."));
    // Disposed before the handler runs, so a subclass can start its next request from inside
    // handleHttpResponse.
    dispose(takeReply());
    handleHttpResponse(response);
    response->deleteLater();
}

// ---- downloads ------------------------------------------------------------------

void BaseServer::httpMetaDataChanged()
{
    if (!reply)
        return;
    // 64-bit: a length of 4 GiB and more must not wrap into a small or negative one.
    contentLength = qMax<qint64>(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    auto* info = new EventArgsHttpResponseInfo;
    info->contentLength = contentLength;
    handleHttpResponseInfo(info);
    info->deleteLater();
}

bool BaseServer::checkResumedReply()
{
    // Cleared first, so each resumed reply is checked only once.
    resumedReplyPending = false;
    const int status = httpStatus(reply);
    if (status == 200) {
        // The server sent the whole file again: start it afresh.
        downloadFile->seek(0);
        return downloadFile->resize(0);
    }
    if (status == 206)
        return contentRangeStart(reply->rawHeader("Content-Range")) == downloadFile->size();
    return false;
}

void BaseServer::httpReadyReadForDownload()
{
    if (!reply)
        return;
    restartTimer();
    // Any arriving data gives the download its full count of resumes again.
    downloadRetryCount = 0;
    if (!downloadFile)
        return;
    if (resumedReplyPending) {
        const int status = httpStatus(reply);
        if (status < 200 || status >= 300) {
            // An error page; the end of the reply reports it.
            reply->readAll();
            return;
        }
        if (!checkResumedReply()) {
            failDownloadNow(QStringLiteral("the resumed answer does not continue the file."));
            return;
        }
    }
    const QByteArray data = reply->readAll();
    if (data.isEmpty())
        return;
    // A short write fails the whole download rather than leaving a gap in the file.
    if (downloadFile->write(data) != data.size()) {
        failDownloadNow(QStringLiteral("cannot write the download file: ") + downloadFile->errorString());
        return;
    }
    windowBytes += data.size();
    const qint64 size = downloadFile->size();
    // A contentLength of 0 means unknown and skips the check.
    if (contentLength > 0 && size > contentLength) {
        failDownloadNow(QStringLiteral("more data than the announced %1 bytes.").arg(contentLength));
        return;
    }
    auto* response = new EventArgsHttpResponse;
    response->status = -2;
    // A JSON number is a double, which is exact for any file size up to 2^53 bytes.
    response->body.insert(QStringLiteral("length"), static_cast<double>(size));
    handleHttpResponse(response);
    response->deleteLater();
}

void BaseServer::httpFinishedForDownload()
{
    timeoutTimer.stop();
    QNetworkReply* finished = reply;
    if (!finished)
        return;
    if (downloadFile)
        downloadFile->flush();
    const int status = finalStatus(finished);
    // QNetworkReply also sets an error for HTTP answers such as 404, so these drop the file as
    // well and report their status.
    if (finished->error() != QNetworkReply::NoError) {
        dispose(takeReply());
        dropDownloadFile();
        auto* response = new EventArgsHttpResponse;
        response->status = status;
        handleHttpResponse(response);
        response->deleteLater();
        return;
    }
    const QUrl target = finished->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!target.isEmpty()) {
        const QUrl next = finished->url().resolved(target);
        if (downloadFile && redirectCount < maxRedirects && redirectAllowed(finished->url(), next, KindDownload)) {
            ++redirectCount;
            dispose(takeReply());
            downloadFile->seek(0);
            // The bytes written so far came from the redirecting answer, so the file starts again
            // empty.
            downloadFile->resize(0);
            downloadRetryCount = 0;
            resumedReplyPending = false;
            QNetworkRequest request = makeRequest(next);
            request.setRawHeader("Accept-Encoding", "identity");
            send(KindDownload, request);
            return;
        }
        logger()->error(QStringLiteral("Request ( %1 ) redirect not followed.").arg(requestId));
    }
    // A resumed reply that ended before any readyRead has not been checked yet.
    if (resumedReplyPending && (status == 200 || status == 206) && downloadFile && !checkResumedReply()) {
        failDownloadNow(QStringLiteral("the resumed answer does not continue the file."));
        return;
    }
    dispose(takeReply());
    if ((status == 200 || status == 206) && downloadFile) {
        const qint64 size = downloadFile->size();
        if (contentLength > 0 && size != contentLength) {
            failDownloadNow(QStringLiteral("received %1 of %2 bytes.").arg(size).arg(contentLength));
            return;
        }
        downloadFile->close();
        // QFile::rename does not overwrite, so the old target is removed first.
        if (!downloadTarget.isEmpty()) {
            QFile::remove(downloadTarget);
            if (!downloadFile->rename(downloadTarget)) {
                failDownloadNow(QStringLiteral("cannot put the download in place: ") + downloadFile->errorString());
                return;
            }
        }
        delete downloadFile;
        downloadFile = nullptr;
        progressWindowTimer.stop();
    } else {
        // Only a complete file is kept.
        dropDownloadFile();
    }
    auto* response = new EventArgsHttpResponse;
    response->status = status;
    handleHttpResponse(response);
    response->deleteLater();
}

void BaseServer::dropDownloadFile()
{
    progressWindowTimer.stop();
    if (!downloadFile)
        return;
    downloadFile->close();
    // This deletes the .part file, or the caller's own file when it arrived already open.
    downloadFile->remove();
    delete downloadFile;
    downloadFile = nullptr;
}

// ---- failures -----------------------------------------------------------------

void BaseServer::httpSslErrors(const QList<QSslError>& errors)
{
    // None is accepted: the reply ends with a network error like any other.
    const QString first = errors.isEmpty() ? QString() : errors.first().errorString();
    logger()->error(QStringLiteral("Request ( %1 ) certificate not accepted: %2").arg(requestId).arg(first));
}

void BaseServer::httpTimeout()
{
    // A timeout during a download resumes it up to maxResumes times; every other timeout ends the
    // request.
    if (requestKind == KindDownload && reply && downloadFile && downloadFile->isOpen()
        && downloadRetryCount < maxResumes) {
        ++downloadRetryCount;
        resumeDownload();
        return;
    }
    endAsTimeout();
}

void BaseServer::endAsTimeout()
{
    timeoutTimer.stop();
    logger()->error(QStringLiteral("Request Timout: %1").arg(requestId));
    dispose(takeReply());
    dropDownloadFile();
    auto* response = new EventArgsHttpResponse;
    response->status = -1;
    handleHttpResponse(response);
    response->deleteLater();
}

void BaseServer::progressWindowEnded()
{
    if (!reply || !downloadFile) {
        progressWindowTimer.stop();
        return;
    }
    // With a floor of 10000, a window that brought 12000 bytes starts a new window, while one that
    // brought 8000 ends the download.
    if (windowBytes >= windowFloor) {
        windowBytes = 0;
        return;
    }
    logBadAnswer(QStringLiteral("download brought %1 bytes in %2 s, less than %3.")
                     .arg(windowBytes)
                     .arg(progressWindowTimer.interval() / 1000.0)
                     .arg(windowFloor));
    // This ends the download whatever resumes are left.
    endAsTimeout();
}

void BaseServer::resumeDownload()
{
    if (!reply || !downloadFile)
        return;
    downloadFile->flush();
    // The resume goes to the URL of the current reply, which is the last redirect target.
    QNetworkRequest request = makeRequest(reply->url());
    request.setRawHeader("Accept-Encoding", "identity");
    // A file of 1000 bytes asks for "bytes=1000-".
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(downloadFile->size()) + '-');
    dispose(takeReply());
    responseBuffer.clear();
    requestKind = KindDownload;
    // Set before send, so connectReply leaves the metadata handler off.
    resumedReplyPending = true;
    send(KindDownload, request);
}

void BaseServer::failNow(const QString& why)
{
    timeoutTimer.stop();
    logBadAnswer(why);
    dispose(takeReply());
    auto* response = new EventArgsHttpResponse;
    // Status 0 is the same value that a transport failure reports.
    response->status = 0;
    handleHttpResponse(response);
    response->deleteLater();
}

void BaseServer::failDownloadNow(const QString& why)
{
    timeoutTimer.stop();
    logBadAnswer(why);
    dispose(takeReply());
    dropDownloadFile();
    auto* response = new EventArgsHttpResponse;
    response->status = 0;
    handleHttpResponse(response);
    response->deleteLater();
}
