// The online-service clients against a stand-in network layer whose every
// answer (status, headers, redirect, body, transport error, silence) comes from
// the input. Promises: only https requests ever leave; every request ends in
// exactly one result; a client is idle after it.
#include "EventArgs.h"
#include "FuzzSupport.h"
#include "Globals.h"
#include "ServerQuorvanet.h"
#include "ServerResource.h"
#include "ServerRun.h"
#include "ServerZarvo.h"
#include "ServerZarvoModels.h"
#include "TimingProfile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// The provider of the current run; StandInReply reads its whole answer from it, so it must be set
// before any request goes out and cleared before the local provider goes away.
FuzzedDataProvider* g_input = nullptr;
int g_requests = 0;

// One answer, delivered from the event loop like a real one.
class StandInReply : public QNetworkReply
{
public:
    // Decides the whole answer at construction time, reading from g_input, and queues its delivery
    // unless the reply stays silent.
    StandInReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        // The body is served by readData from data, so nothing is buffered in the base QIODevice.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        FuzzedDataProvider& in = *g_input;
        static const int statuses[] = {200, 200, 200, 206, 301, 302, 304, 400, 401, 404, 409, 500};
        // Half the time a common status is used, otherwise any value from 0 to 999; a status of 0
        // sets no status attribute at all.
        const int status = in.ConsumeBool() ? in.PickValueInArray(statuses) : in.ConsumeIntegralInRange<int>(0, 999);
        if (status > 0)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        // About one reply in six carries a redirect, to a listed target or to up to 60 raw bytes,
        // set both as the Location header and as the redirect attribute.
        if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
            static const char* const targets[] = {"https://zarvo.quorva.com/moved", "http://zarvo.quorva.com/x",
                                                  "https://elsewhere.example/x", "/relative", "ftp://x/y", ""};
            const QByteArray target = in.ConsumeBool() ? QByteArray(in.PickValueInArray(targets))
                                                       : Fuzz::takeBytes(in, 60);
            setRawHeader("Location", target);
            setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl(QString::fromLatin1(target)));
        }
        // The body is a JSON object with up to five keys from the list, raw bytes, up to 70000 'x'
        // bytes, or empty; inserting a repeated key overwrites the earlier value.
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            QJsonObject body;
            static const char* const keys[] = {"number", "url", "changeLog", "gid", "id", "forceUpgrade", "status"};
            const int n = in.ConsumeIntegralInRange<int>(0, 5);
            for (int i = 0; i < n; ++i) {
                const QString key = QLatin1String(in.PickValueInArray(keys));
                switch (in.ConsumeIntegralInRange<int>(0, 3)) {
                case 0:
                    body.insert(key, QString::fromUtf8(Fuzz::takeBytes(in, 40)));
                    break;
                case 1:
                    body.insert(key, in.ConsumeFloatingPoint<double>());
                    break;
                case 2:
                    body.insert(key, QStringLiteral("https://zarvo.quorva.com/fw.zip"));
                    break;
                default:
                    body.insert(key, QJsonArray{1, 2});
                    break;
                }
            }
            data = QJsonDocument(body).toJson(QJsonDocument::Compact);
            break;
        }
        case 1:
            data = Fuzz::takeBytes(in, 400);
            break;
        case 2:
            data = QByteArray(in.ConsumeIntegralInRange<int>(0, 70000), 'x');
            break;
        default:
            break;
        }
        if (in.ConsumeBool())
            setHeader(QNetworkRequest::ContentLengthHeader, in.ConsumeBool() ? data.size() : in.ConsumeIntegral<int>());
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            setRawHeader("Content-Range", Fuzz::takeBytes(in, 30));
        // About one reply in seven fails with one of the listed errors, after its body has been
        // offered.
        failure = in.ConsumeIntegralInRange<int>(0, 6) == 0 ? in.PickValueInArray(kErrors) : NoError;
        // About one reply in sixteen is silent: no delivery is queued, and only abort() can finish
        // it.
        silent = in.ConsumeIntegralInRange<int>(0, 15) == 0;
        if (!silent)
            QMetaObject::invokeMethod(this, [this]() { deliver(); }, Qt::QueuedConnection);
    }

    // Returns early once the reply is finished, so it never emits finished twice; setting silent
    // turns a delivery that is still queued into a no-op.
    void abort() override
    {
        if (isFinished())
            return;
        silent = true;
        setError(OperationCanceledError, QStringLiteral("aborted"));
        setFinished(true);
        emit finished();
    }
    bool isSequential() const override { return true; }
    // Counts the bytes of data not yet read plus anything in the base buffer.
    qint64 bytesAvailable() const override { return data.size() - position + QIODevice::bytesAvailable(); }

protected:
    // Copies from position onward, never past the end of data; it returns 0 once everything has
    // been read.
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, data.size() - position);
        memcpy(out, data.constData() + position, size_t(n));
        position += n;
        return n;
    }

private:
    static constexpr NetworkError kErrors[] = {ConnectionRefusedError, RemoteHostClosedError, SslHandshakeFailedError,
                                               ContentNotFoundError, ProtocolFailure, UnknownContentError};

    // Emits, in this order: metaDataChanged, readyRead when there is a body, errorOccurred on
    // failure, then finished.
    void deliver()
    {
        if (silent || isFinished())
            return;
        emit metaDataChanged();
        if (!data.isEmpty())
            emit readyRead();
        if (failure != NoError) {
            setError(failure, QStringLiteral("stand-in failure"));
            emit errorOccurred(failure);
        }
        setFinished(true);
        emit finished();
    }

    QByteArray data;
    qint64 position = 0;
    NetworkError failure = NoError;
    bool silent = false;
};

class StandInNetwork : public QNetworkAccessManager
{
protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice*) override
    {
        // The scheme is checked before a reply exists, so any non-https URL that reaches the
        // manager fails the run.
        Fuzz::check(request.url().scheme() == QLatin1String("https"), "only https requests leave the program");
        ++g_requests;
        return new StandInReply(op, request, this);
    }
};

// Actions from 99 to 105 do not count as results; every other action does.
bool isResult(int action)
{
    return action < 99 || action > 105;
}

} // namespace

// Every client reaches the network through the shared manager: the stand-in takes its place.
void installStandIn()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    Globals::instance()->networkManager = new StandInNetwork();
    TimingProfile::current().serviceInactivityOverride = 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    installStandIn();
    FuzzedDataProvider input(data, size);
    g_input = &input;
    g_requests = 0;
    // Runs both with a gid of "4242" and with an empty one.
    Globals::instance()->gid = input.ConsumeBool() ? QStringLiteral("4242") : QString();

    // The client owns the object, while each call lambda keeps a raw pointer to it that stays
    // valid until client.reset().
    std::unique_ptr<BaseServer> client;
    std::function<void()> call;
    const QString text = QString::fromUtf8(Fuzz::takeBytes(input, 30));
    switch (input.ConsumeIntegralInRange<int>(0, 11)) {
    case 0: {
        auto* c = new ServerQuorvanet();
        call = [c, text]() { c->login(text, QStringLiteral("pw")); };
        client.reset(c);
        break;
    }
    case 1: {
        auto* c = new ServerQuorvanet();
        call = [c, text]() { c->validateSocialNetworkLogin(QStringLiteral("1"), QStringLiteral("2"), text, text); };
        client.reset(c);
        break;
    }
    case 2: {
        auto* c = new ServerRun();
        QJsonObject record{{QStringLiteral("Time"), 1}, {QStringLiteral("title"), text}};
        call = [c, record]() { c->uploadActivity(record); };
        client.reset(c);
        break;
    }
    case 3: {
        auto* c = new ServerRun();
        call = [c]() { c->broadcastActivities(QJsonArray{1, 2}); };
        client.reset(c);
        break;
    }
    case 4: {
        auto* c = new ServerRun();
        call = [c]() { c->createFamilyMember(); };
        client.reset(c);
        break;
    }
    case 5: {
        auto* c = new ServerRun();
        call = [c]() { c->uploadVelaSleep(QJsonObject{{QStringLiteral("a"), 1}}); };
        client.reset(c);
        break;
    }
    case 6: {
        auto* c = new ServerZarvo();
        call = [c, text]() { c->checkAppVersion(text, QStringLiteral("en")); };
        client.reset(c);
        break;
    }
    case 7: {
        auto* c = new TessorCivaServerZarvo();
        call = [c, text]() { c->checkFirmwareVersion(text, QStringLiteral("en")); };
        client.reset(c);
        break;
    }
    case 8: {
        auto* c = new ServerZarvo();
        static const char* const products[] = {"quorvaVela", "quorvaVelaX", "tessorBrio2"};
        const QString product = QLatin1String(input.PickValueInArray(products));
        call = [c, product, text]() { c->checkProductFirmwareVersion(product, text, QStringLiteral("en")); };
        client.reset(c);
        break;
    }
    case 9: {
        auto* c = new ServerZarvo();
        static const char* const urls[] = {"https://zarvo.quorva.com/fw.zip", "http://zarvo.quorva.com/fw.zip", "fw.zip"};
        // Half the time this is one of the listed URLs, two of which are not https, otherwise the
        // raw text; createRequest fails the run if any non-https URL reaches it.
        const QString url = input.ConsumeBool() ? QLatin1String(input.PickValueInArray(urls)) : text;
        call = [c, url]() { c->downloadFirmware(url); };
        client.reset(c);
        break;
    }
    case 10: {
        auto* c = new ServerResource();
        call = [c]() { c->downloadEpo(); };
        client.reset(c);
        break;
    }
    default: {
        auto* c = new ServerQuorvanet();
        call = [c, text]() { c->validateAccount(text, QStringLiteral("pw")); };
        client.reset(c);
        break;
    }
    }

    int results = 0;
    // Using the client as the connection's context removes this connection when the client is
    // destroyed.
    QObject::connect(client.get(), &BaseServer::controllersCommunication, client.get(),
                     [&results](int, int action, QObject*) {
                         if (isResult(action))
                             ++results;
                     });
    call();
    // Waits on the event loop, not on a clock: the requests' own timers end a silent answer.
    bool gaveUp = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&gaveUp]() { gaveUp = true; });
    // The 5000 ms single-shot guard ends the wait when nothing arrives, and the checks below then
    // fail.
    guard.start(5000);
    // Waits until at least one result has come and the client is idle, so a second result emitted
    // before that point is still counted.
    while ((results == 0 || client->isBusy()) && !gaveUp)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Fuzz::check(results == 1, "every request ends in exactly one result");
    Fuzz::check(!client->isBusy(), "a client is idle after its result");
    client.reset();
    // Runs pending deleteLater deletions now, before g_input is cleared and before the next run
    // starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_input = nullptr;
    return 0;
}
