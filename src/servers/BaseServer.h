#pragma once
#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class EventArgsHttpResponse;
class EventArgsHttpResponseInfo;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QSslError;

// Base of every online-service client: one request at a time on the shared
// network access manager, an inactivity timer, redirects followed by hand, a
// stalled download resumed with a byte range (and ended when it brings too
// little in a progress window), and every outcome handed to the subclass as one
// EventArgsHttpResponse.
//
// The subclass's handler may delete the client while it handles an outcome, so
// handing over an outcome is always the last thing a slot does.
class BaseServer : public QObject
{
    Q_OBJECT
public:
    BaseServer();
    ~BaseServer() override;

    enum RequestKind { KindNone = 0, KindGet = 1, KindDownload = 2, KindPost = 3, KindPut = 4 };

    static constexpr int defaultInactivityMs = 30000;
    static constexpr int maxRedirects = 10;
    static constexpr int maxResumes = 3;
    // The services answer small JSON texts; anything bigger is not an answer of theirs.
    static constexpr int maxAnswerBytes = 1024 * 1024;

    // "Quorva CONNECT/2.0(18.05.002)"
    static QByteArray userAgent();
    // A request on the URL carrying the User-Agent header of every client request.
    static QNetworkRequest makeRequest(const QUrl& url);
    // The shared manager of Globals, created when there is none.
    static QNetworkAccessManager* sharedManager();
    // Where a sign-in or logout starts afresh: the shared manager stays (other
    // clients may have requests on it), but cookies, credentials and open
    // connections go.
    static void resetSharedSession();

    // The nominal inactivity interval in force (30000 ms unless a POST set its own).
    int inactivityInterval() const { return nominalInterval; }
    bool isBusy() const { return reply != nullptr; }
    // Once the outcome is handed over none may run: nothing more can happen.
    bool hasActiveTimer() const;
    int currentRequestId() const { return requestId; }

Q_SIGNALS:
    void controllersCommunication(int controller, int action, QObject* args);

protected Q_SLOTS:
    void httpFinished();
    void httpReadyRead();
    void httpFinishedForDownload();
    void httpReadyReadForDownload();
    void httpMetaDataChanged();
    void httpSslErrors(const QList<QSslError>& errors);
    void httpTimeout();

protected:
    // The outcome of a request, or the progress of a download (status -2). The
    // base owns the object and releases it after the call.
    virtual void handleHttpResponse(EventArgsHttpResponse* response);
    // A download reply announced its size.
    virtual void handleHttpResponseInfo(EventArgsHttpResponseInfo* info);

    void startGetRequest(QNetworkRequest& request);
    // Takes charge of the file: it is written under a temporary name beside its
    // own and only renamed into place when the whole file arrived.
    void startDownloadRequest(QNetworkRequest& request, QFile* file);
    void startPostRequest(QNetworkRequest& request, QByteArray body);
    void startPostRequest(QNetworkRequest& request, QByteArray body, int timeoutMs);
    void startPutRequest(QNetworkRequest& request, QByteArray body);
    void resumeDownload();

    // The last answer had a body that was not a JSON object (already logged).
    bool answerMalformed() const { return malformedAnswer; }
    // One Error line naming this request, for answers a subclass cannot use.
    void logBadAnswer(const QString& what) const;
    // Emits a message and releases the message object afterwards (the sender
    // owns it). May be the client's last act: touches nothing of it after the emission.
    void sendAndRelease(int controller, int action, QObject* args);

    QNetworkAccessManager* networkManager = nullptr;
    QNetworkReply* reply = nullptr;
    QFile* downloadFile = nullptr;
    QByteArray responseBuffer;
    QByteArray requestBody;
    QUrl baseUrl;
    QTimer timeoutTimer;
    qint64 contentLength = 0;
    int requestKind = KindNone;
    int downloadRetryCount = 0;
    int requestId = 0;

private:
    void startRequest(int kind, QNetworkRequest& request, const QByteArray* body);
    void send(int kind, QNetworkRequest request);
    void connectReply(bool download, bool withMetaData);
    QNetworkReply* takeReply();
    void dispose(QNetworkReply* old);
    void restartTimer();
    bool redirectAllowed(const QUrl& from, const QUrl& to, int kind) const;
    bool checkResumedReply();
    void dropDownloadFile();
    // Ends the current request as failed without an HTTP answer (status 0).
    // The caller returns right after: the handler may delete the client.
    void failNow(const QString& why);
    void failDownloadNow(const QString& why);
    // Ends the current request with status -1, as an inactivity timeout does.
    void endAsTimeout();
    // Besides the inactivity timer: what a download must bring in each window.
    void progressWindowEnded();

    int nominalInterval = defaultInactivityMs;
    QTimer progressWindowTimer;
    qint64 windowBytes = 0;
    qint64 windowFloor = 0;
    int redirectCount = 0;
    QString downloadTarget;
    bool resumedReplyPending = false;
    bool malformedAnswer = false;
};
