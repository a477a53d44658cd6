// The HTTP client base against the stand-in service over real HTTPS.
#include "ServersTestSupport.h"
#include "TempDir.h"
#include "TimingProfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Shared through shared_ptr so that it outlives a client which deletes itself inside its own
// handler.
struct Outcomes {
    QList<int> statuses;         // final outcomes
    QList<QJsonObject> bodies;
    QList<qint64> progress;      // "length" of every -2 report
    QList<qint64> announced;     // every handleHttpResponseInfo
    // Sampled at the final outcome, so it reflects the last outcome only.
    bool malformed = false;
};

// Opens up BaseServer's protected start methods and state, and records every callback into the
// shared Outcomes.
class TestClient : public BaseServer
{
public:
    explicit TestClient(std::shared_ptr<Outcomes> outcomes)
        : log(std::move(outcomes))
    {
    }
    using BaseServer::contentLength;
    using BaseServer::requestId;
    using BaseServer::startDownloadRequest;
    using BaseServer::startGetRequest;
    using BaseServer::startPostRequest;
    using BaseServer::timeoutTimer;

    // Lets a test destroy the client from inside its own outcome callback.
    bool deleteOnOutcome = false;

protected:
    void handleHttpResponse(EventArgsHttpResponse* response) override
    {
        // Status -2 marks a progress report: only its length is kept. It is not an outcome, so
        // waitFor keeps waiting.
        if (response->status == -2) {
            log->progress.append(static_cast<qint64>(response->body.value(QStringLiteral("length")).toDouble()));
            return;
        }
        log->statuses.append(response->status);
        log->bodies.append(response->body);
        log->malformed = answerMalformed();
        // The delete must stay the last statement; after it, no member, not even log, may be
        // touched.
        if (deleteOnOutcome)
            delete this;
    }
    void handleHttpResponseInfo(EventArgsHttpResponseInfo* info) override { log->announced.append(info->contentLength); }

private:
    std::shared_ptr<Outcomes> log;
};

// Polls the event loop in 10 ms steps until a final outcome has been logged. Progress reports do
// not count.
bool waitFor(const std::shared_ptr<Outcomes>& log, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (log->statuses.isEmpty() && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    return !log->statuses.isEmpty();
}

// Fault lists name the running service through a {port} placeholder. Text that is not valid JSON
// gives an empty array, which means no faults.
QJsonArray parseFaults(const QString& text, int port)
{
    QString filled = text;
    filled.replace(QStringLiteral("{port}"), QString::number(port));
    return QJsonDocument::fromJson(filled.toUtf8()).array();
}

// Used with "\n" to count how many log lines a request added.
int countOf(const QByteArray& haystack, const QByteArray& needle)
{
    return haystack.count(needle);
}

} // namespace

class TestBaseServer : public QObject
{
    Q_OBJECT

private:
    FakeService service;
    TestTempDir scratch;
    // 100000 bytes served as /files/blob. A stall at byte 5000 leaves most of it for a resumed
    // request.
    QByteArray blob;
    // 6000 bytes served as /files/steady. At 96 bytes every 0.125 s, that is 768 bytes/s, so the
    // whole file takes about 7.8 s.
    QByteArray steady;

    // untrusted picks the service's second address, whose certificate the client rejects.
    // TolerantMode lets the path be joined as plain text.
    QNetworkRequest requestFor(const QString& path, bool untrusted = false) const
    {
        return BaseServer::makeRequest(
            QUrl((untrusted ? service.untrustedBaseUrl() : service.baseUrl()) + path, QUrl::TolerantMode));
    }

private Q_SLOTS:
    void initTestCase()
    {
        prepareGlobals();
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        blob = FakeService::pattern(100000);
        service.putFile(QStringLiteral("blob"), blob);
        steady = FakeService::pattern(6000);
        service.putFile(QStringLiteral("steady"), steady);
    }

    // Runs after every row: it restores default timings and drops scripted faults, so that no
    // stall or window leaks into the next row.
    void cleanup()
    {
        TimingProfile::current() = TimingProfile();
        service.clearFaults();
    }

    // A body that parses to a JSON object is passed on. Arrays, text and truncated JSON give an
    // empty body with malformed set, while an empty 200 body is empty but not malformed. Only 401
    // and 500 write a status line.
    void getOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bodyKey");
        QTest::addColumn<bool>("statusLine");
        QTest::addColumn<bool>("malformed");
        QTest::newRow("200 object") << 200 << "{\"gid\": 5}" << "gid" << false << false;
        QTest::newRow("200 array") << 200 << "[1, 2]" << "" << false << true;
        QTest::newRow("200 text") << 200 << "hello" << "" << false << true;
        QTest::newRow("200 truncated json") << 200 << "{\"gid\": " << "" << false << true;
        QTest::newRow("200 empty") << 200 << "" << "" << false << false;
        QTest::newRow("409") << 409 << "{}" << "" << false << false;
        QTest::newRow("401 logged") << 401 << "{\"error\": 1}" << "error" << true << false;
        QTest::newRow("500 logged") << 500 << "oops" << "" << true << false;
    }

    void getOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, bodyKey);
        QFETCH(bool, statusLine);
        QFETCH(bool, malformed);
        service.setFaults(QJsonArray{fault({{"path", "/t/get"}, {"status", status}, {"text", text}})});
        auto log = std::make_shared<Outcomes>();
        auto* client = new TestClient(log);
        // The id appears in the log lines, so the expected status line can be matched exactly.
        client->requestId = 7;
        QNetworkRequest request = requestFor(QStringLiteral("/t/get"));
        const QByteArray before = logText();
        client->startGetRequest(request);
        // The client is busy as soon as the start returns, before any answer arrives.
        QVERIFY(client->isBusy());
        QVERIFY(waitFor(log));
        QCOMPARE(log->statuses, QList<int>{status});
        QCOMPARE(log->bodies.first().isEmpty(), bodyKey.isEmpty());
        if (!bodyKey.isEmpty())
            QVERIFY(log->bodies.first().contains(bodyKey));
        QCOMPARE(log->malformed, malformed);
        QVERIFY(!client->isBusy());
        // Only text appended after the start is examined. For example, "200 text" adds 0 + 1 = 1
        // line and "500 logged" adds 1 + 0 = 1 line.
        const QByteArray added = logText().mid(before.size());
        QCOMPARE(added.contains(QStringLiteral("Request ( 7 ) status : %1").arg(status).toUtf8()), statusLine);
        // Malformed answers get one line of their own, nothing else is logged.
        QCOMPARE(countOf(added, "\n"), (statusLine ? 1 : 0) + (malformed ? 1 : 0));
        delete client;
    }

    // A start made while a request is running is dropped: the service sees only the first path,
    // and only one outcome arrives.
    void secondStartIsIgnored()
    {
        // The 0.3 s delay keeps the client busy while the second start is tried.
        service.setFaults(QJsonArray{fault({{"path", "/t/slow"}, {"delay", 0.3}, {"status", 200}})});
        const int before = service.requests().size();
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        QNetworkRequest first = requestFor(QStringLiteral("/t/slow"));
        QNetworkRequest second = requestFor(QStringLiteral("/t/other"));
        client.startGetRequest(first);
        client.startGetRequest(second);
        QVERIFY(waitFor(log));
        // Gives any second request time to reach the service before the requests are counted.
        QTest::qWait(100);
        QCOMPARE(log->statuses, QList<int>{200});
        const QList<QJsonObject> seen = service.requests().mid(before);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().value("path").toString(), QStringLiteral("/t/slow"));
    }

    // A POST is repeated only for a relative, same-origin Location. A GET follows an HTTPS move to
    // the localhost name. A step down to http is not followed and ends with the 302 itself. A loop
    // stops after 11 requests: the first plus ten follow-ups.
    void redirects_data()
    {
        QTest::addColumn<bool>("post");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::newRow("post relative, same origin") << true << "/t/target" << 200 << 2;
        QTest::newRow("post other host") << true << "https://localhost:{port}/t/target" << 302 << 1;
        QTest::newRow("get other host") << false << "https://localhost:{port}/t/target" << 200 << 2;
        QTest::newRow("get down to http") << false << "http://127.0.0.1:{port}/t/target" << 302 << 1;
        QTest::newRow("get endless loop") << false << "/t/start" << 302 << 11;
    }

    void redirects()
    {
        QFETCH(bool, post);
        QFETCH(QString, location);
        QFETCH(int, status);
        QFETCH(int, requests);
        // %1 puts the Location into /t/start's fault, and parseFaults then fills {port}.
        service.setFaults(parseFaults(QStringLiteral("[{\"path\": \"/t/start\", \"redirect\": \"%1\"},"
                                                     " {\"path\": \"/t/target\", \"status\": 200, \"body\": {\"ok\": true}}]")
                                          .arg(location),
                                      service.port()));
        const int before = service.requests().size();
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        client.requestId = 61;
        QNetworkRequest request = requestFor(QStringLiteral("/t/start"));
        // The content type and body are set so that the repeated POST can be checked for both.
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/json"));
        const QByteArray body("{\n    \"a\": 1\n}\n");
        if (post)
            client.startPostRequest(request, body, 90000);
        else
            client.startGetRequest(request);
        QVERIFY(waitFor(log));
        QCOMPARE(log->statuses, QList<int>{status});
        const QList<QJsonObject> seen = service.requests().mid(before);
        QCOMPARE(seen.size(), requests);
        // Only the followed POST row repeats the request.
        if (post && requests == 2) {
            const QJsonObject repeated = seen.last();
            QCOMPARE(repeated.value("method").toString(), QStringLiteral("POST"));
            QCOMPARE(repeated.value("path").toString(), QStringLiteral("/t/target"));
            QCOMPARE(service.bodyOf(repeated), body);
            QCOMPARE(header(repeated, "user-agent"), QStringLiteral("Quorva CONNECT/2.0(18.05.002)"));
            // Only what describes the body goes along with it.
            QCOMPARE(header(repeated, "content-type"), QStringLiteral("text/json"));
            // The repeated POST keeps the client's own timeout.
            QCOMPARE(client.inactivityInterval(), 90000);
            QCOMPARE(client.timeoutTimer.interval(), 90000);
        }
        // An unfollowed redirect is logged along with its outcome.
        if (status == 302)
            QVERIFY(logText().contains("Request ( 61 ) redirect not followed."));
    }

    // Both rows fail after a 200 status: one body is cut after 5 bytes, and the other is larger
    // than maxAnswerBytes.
    void answerProblems_data()
    {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<QString>("logged");
        QTest::newRow("body cut short") << "[{\"path\": \"/t/get\", \"status\": 200, \"text\": \"{\\\"gid\\\": 12345}\", \"closeAfter\": 5}]"
                                        << "Request ( 8 ) status : 0";
        QTest::newRow("oversized") << QString() << "answer is larger than";
    }

    void answerProblems()
    {
        QFETCH(QString, faults);
        QFETCH(QString, logged);
        // An empty fault string selects the oversized row, whose body is built here instead of in
        // the table.
        if (faults.isEmpty()) {
            // maxAnswerBytes + 10 letters, plus the 8 characters wrapping them, exceed the limit
            // by 18 bytes.
            const QString big = QStringLiteral("{\"x\": \"") + QString(BaseServer::maxAnswerBytes + 10, QLatin1Char('a'))
                                 + QStringLiteral("\"}");
            QJsonObject f = fault({{"path", "/t/get"}, {"status", 200}, {"text", big}});
            service.setFaults(QJsonArray{f});
        } else {
            service.setFaults(parseFaults(faults, service.port()));
        }
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        client.requestId = 8;
        QNetworkRequest request = requestFor(QStringLiteral("/t/get"));
        client.startGetRequest(request);
        QVERIFY(waitFor(log));
        // Both problems end with status 0 and an empty body, not with the 200 the server sent.
        QCOMPARE(log->statuses, QList<int>{0});
        QVERIFY(log->bodies.first().isEmpty());
        QVERIFY(logText().contains(logged.toUtf8()));
    }

    // No fault is scripted: the untrusted address alone makes the handshake fail.
    void untrustedCertificateFails()
    {
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        client.requestId = 21;
        QNetworkRequest request = requestFor(QStringLiteral("/t/get"), true);
        client.startGetRequest(request);
        QVERIFY(waitFor(log));
        QCOMPARE(log->statuses, QList<int>{0});
        QVERIFY(logText().contains("Request ( 21 ) certificate not accepted"));
        QVERIFY(logText().contains("Request ( 21 ) status : 0"));
    }

    // Refused before anything is sent: the outcome is already logged when startGetRequest returns,
    // without any wait, and the service records nothing.
    void plainHttpIsRefused()
    {
        const int before = service.requests().size();
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        QNetworkRequest request =
            BaseServer::makeRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/t/get").arg(service.port())));
        client.startGetRequest(request);
        QCOMPARE(log->statuses, QList<int>{0});
        QCOMPARE(service.requests().size(), before);
    }

    // A 300 ms inactivity limit meets a server that stalls for 3 s before sending any body byte.
    // The -1 outcome is the timeout.
    void timeoutEndsRequest()
    {
        TimingProfile::current().serviceInactivityOverride = 300;
        service.setFaults(QJsonArray{fault({{"path", "/t/get"}, {"status", 200}, {"stallAfter", 0}, {"stallSeconds", 3}})});
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        client.requestId = 75;
        QNetworkRequest request = requestFor(QStringLiteral("/t/get"));
        client.startPostRequest(request, QByteArray());
        QVERIFY(waitFor(log));
        QCOMPARE(log->statuses, QList<int>{-1});
        QVERIFY(logText().contains("Request Timout: 75"));
        // The override leaves the client's own interval reading 30000 even while the override is
        // still set.
        QCOMPARE(client.inactivityInterval(), 30000);
    }

    // A resume sends Range bytes=5000- and completes with 206. If the range is ignored, a whole
    // 200 answer replaces the partial file. A shifted range fails with 0. Endless stalls end with
    // -1 after the first request and three resumes. A refused certificate never reaches the
    // request log.
    void downloads_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("faults");
        QTest::addColumn<bool>("untrusted");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("secondRange");

        QTest::newRow("whole") << "/files/blob" << "[]" << false << 200 << 1 << "";
        QTest::newRow("stall then resume") << "/files/blob"
                                           << "[{\"path\": \"/files/blob\", \"stallAfter\": 5000, \"stallSeconds\": 3, \"times\": 1}]"
                                           << false << 206 << 2 << "bytes=5000-";
        QTest::newRow("stall, range ignored, restart")
            << "/files/blob"
            << "[{\"path\": \"/files/blob\", \"stallAfter\": 5000, \"stallSeconds\": 3, \"times\": 1},"
               " {\"path\": \"/files/blob\", \"ignoreRange\": true, \"times\": 1}]"
            << false << 200 << 2 << "bytes=5000-";
        QTest::newRow("stall, range from elsewhere")
            << "/files/blob"
            << "[{\"path\": \"/files/blob\", \"stallAfter\": 5000, \"stallSeconds\": 3, \"times\": 1},"
               " {\"path\": \"/files/blob\", \"rangeShift\": 10, \"times\": 1}]"
            << false << 0 << 2 << "bytes=5000-";
        QTest::newRow("stalls for ever") << "/files/blob"
                                         << "[{\"path\": \"/files/blob\", \"stallAfter\": 5000, \"stallSeconds\": 3, \"times\": 1},"
                                            " {\"path\": \"/files/blob\", \"stallAfter\": 0, \"stallSeconds\": 3}]"
                                         << false << -1 << 4 << "bytes=5000-";
        QTest::newRow("404") << "/files/missing" << "[]" << false << 404 << 1 << "";
        QTest::newRow("closed mid-body") << "/files/blob" << "[{\"path\": \"/files/blob\", \"closeAfter\": 3000}]"
                                         << false << 0 << 1 << "";
        QTest::newRow("redirected") << "/files/old"
                                    << "[{\"path\": \"/files/old\", \"redirect\": \"https://localhost:{port}/files/blob\"}]"
                                    << false << 200 << 2 << "";
        QTest::newRow("redirect down to http")
            << "/files/old" << "[{\"path\": \"/files/old\", \"redirect\": \"http://127.0.0.1:{port}/files/blob\"}]"
            << false << 302 << 1 << "";
        QTest::newRow("untrusted certificate") << "/files/blob" << "[]" << true << 0 << 0 << "";
    }

    void downloads()
    {
        QFETCH(QString, path);
        QFETCH(QString, faults);
        QFETCH(bool, untrusted);
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(QString, secondRange);
        // Short inactivity only where a stall is scripted; elsewhere a slow
        // machine must not turn into a resumption.
        if (faults.contains(QLatin1String("stallAfter")))
            TimingProfile::current().serviceInactivityOverride = 1000;
        // An empty list "[]" scripts no faults.
        service.setFaults(parseFaults(faults, service.port()));
        const QString target = QDir(scratch.path()).filePath(QStringLiteral("fw.zip"));
        {
            // An older package already sits at the target, to check what happens to it.
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older package");
        }
        const int before = service.requests().size();
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        client.requestId = 29;
        QNetworkRequest request = requestFor(path, untrusted);
        client.startDownloadRequest(request, new QFile(target));
        // Checked straight after the start: the .part file is created and the old target removed
        // synchronously.
        QVERIFY(QFile::exists(target + QStringLiteral(".part")));
        QVERIFY(!QFile::exists(target));
        // 30 s covers several 3 s stalls plus the shortened inactivity waits.
        QVERIFY(waitFor(log, 30000));
        QCOMPARE(log->statuses, QList<int>{status});
        const bool success = status == 200 || status == 206;
        // On failure no target remains, not even the older package. The .part file is gone in
        // every case.
        QCOMPARE(QFile::exists(target), success);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        if (success) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), blob);
            // Even after a resume from byte 5000, progress, contentLength and the announced length
            // all give the full 100000 bytes.
            QCOMPARE(log->progress.last(), qint64(blob.size()));
            QCOMPARE(client.contentLength, qint64(blob.size()));
            QCOMPARE(log->announced.last(), blob.size());
        }
        const QList<QJsonObject> seen = service.requests().mid(before);
        QCOMPARE(seen.size(), requests);
        // The second request is the resume, or the followed redirect.
        if (!secondRange.isEmpty())
            QCOMPARE(header(seen.at(1), "range"), secondRange);
        if (status == -1)
            QVERIFY(logText().contains("Request Timout: 29"));
        // Resumes and followed redirects carry the same user agent as the first request.
        for (const QJsonObject& r : seen)
            QCOMPARE(header(r, "user-agent"), QStringLiteral("Quorva CONNECT/2.0(18.05.002)"));
    }

    // Every byte restarts the inactivity timer and resets the resume count, so a
    // download that trickles, or whose server answers each resume with a few
    // bytes, is ended by what it brings in a window: as timed out, from its first
    // request on. One whose windows each bring the floor goes on to the end.
    void downloadLimits_data()
    {
        // Column window is the progress window in ms. inactivity is the value set as
        // serviceInactivityOverride. firstWindow says whether the first window already ends the
        // download.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("faults");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("inactivity");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("firstWindow");
        // 40 bytes a window where 1 KiB is due: over at the first window's end.
        QTest::newRow("trickles below the floor")
            << "blob" << "[{\"path\": \"/files/blob\", \"trickleSeconds\": 0.05}]" << 2000 << 0 << -1 << true;
        // Each resume brings 5 bytes and then stalls for 120 s. The 300 ms inactivity limit would
        // keep resuming, so only the 2.5 s windows can end the download.
        QTest::newRow("resumes bring a few bytes")
            << "blob" << "[{\"path\": \"/files/blob\", \"stallAfter\": 5000, \"resumeBytes\": 5, \"stallSeconds\": 120}]"
            << 2500 << 300 << -1 << false;
        // After one stall, the resumed answer brings 4000 bytes every 0.1 s, far above 1024 bytes
        // per 1.5 s window, and completes with 206.
        QTest::newRow("resumes bring enough")
            << "blob"
            << "[{\"path\": \"/files/blob\", \"stallAfter\": 5000, \"stallSeconds\": 120, \"times\": 1},"
               " {\"path\": \"/files/blob\", \"trickleSeconds\": 0.1, \"trickleBytes\": 4000}]"
            << 1500 << 1000 << 206 << false;
        // About 1.5 KiB in each 2 s window, for four windows: slow, never too slow.
        QTest::newRow("steady just above the floor")
            << "steady" << "[{\"path\": \"/files/steady\", \"trickleSeconds\": 0.125, \"trickleBytes\": 96}]"
            << 2000 << 0 << 200 << false;
    }

    void downloadLimits()
    {
        QFETCH(QString, file);
        QFETCH(QString, faults);
        QFETCH(int, window);
        QFETCH(int, inactivity);
        QFETCH(int, status);
        QFETCH(bool, firstWindow);
        TimingProfile& timing = TimingProfile::current();
        timing.downloadProgressWindow = window;
        // Each window must bring at least 1024 bytes.
        timing.downloadProgressFloor = 1024;
        timing.serviceInactivityOverride = inactivity;
        service.setFaults(parseFaults(faults, service.port()));
        // The expected content, chosen by which file the row downloads.
        const QByteArray served = file == QLatin1String("blob") ? blob : steady;
        const QString target = QDir(scratch.path()).filePath(QStringLiteral("limits.zip"));
        const int before = service.requests().size();
        const QByteArray logBefore = logText();
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        client.requestId = 29;
        QNetworkRequest request = requestFor(QStringLiteral("/files/") + file);
        client.startDownloadRequest(request, new QFile(target));
        // Far beyond the limits; without them neither server would let the download end.
        QVERIFY(waitFor(log, 60000));
        QCOMPARE(log->statuses, QList<int>{status});
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        const bool success = status == 200 || status == 206;
        QCOMPARE(QFile::exists(target), success);
        const QByteArray added = logText().mid(logBefore.size());
        if (!success) {
            QVERIFY(!log->progress.isEmpty());
            QVERIFY(log->progress.last() < served.size());
            // The window is printed in seconds through arg(double): 2000 gives "2" and 2500 gives
            // "2.5".
            const QRegularExpression cause(QStringLiteral(
                "Request \\( 29 \\) download brought (\\d+) bytes in %1 s, less than 1024\\.").arg(window / 1000.0));
            const QRegularExpressionMatch match = cause.match(QString::fromUtf8(added));
            QVERIFY2(match.hasMatch(), added.constData());
            QVERIFY(added.contains("Request Timout: 29"));
            // Ended by the first window: it brought everything the file had received.
            if (firstWindow)
                QCOMPARE(match.captured(1).toLongLong(), log->progress.last());
        } else {
            QFile result(target);
            QVERIFY(result.open(QIODevice::ReadOnly));
            QCOMPARE(result.readAll(), served);
            // A download that stays above the floor adds nothing to the log.
            QVERIFY2(added.isEmpty(), added.constData());
        }
        // A trickle is never resumed: only the windows end it.
        QCOMPARE(service.requests().mid(before).size() > 1, faults.contains(QLatin1String("stallAfter")));
        // Nothing more happens after the outcome: no timer of the client runs.
        QVERIFY(!client.isBusy());
        // After the outcome neither a request nor a timer may remain, so no second outcome can
        // follow.
        QVERIFY(!client.hasActiveTimer());
        QCOMPARE(log->statuses.size(), 1);
    }

    // Content-Length is a 64-bit number: read as an int, 2^32 + 10 became 10 (a
    // good download refused after 10 bytes) and 3 GB a negative length (the check
    // against more data than announced off). A header that is absent or no
    // number announces nothing, and the body runs to the end of the connection.
    void contentLengthIs64Bit_data()
    {
        // header is what the fake sends as Content-Length, and size is how many bytes it really
        // sends.
        QTest::addColumn<QJsonValue>("header");
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("status");
        QTest::newRow("10") << QJsonValue("10") << 10 << qint64(10) << 200;
        // From here on, 2000 bytes are sent against a larger announced length, so each of these
        // rows ends with 0.
        QTest::newRow("2^31 - 1") << QJsonValue("2147483647") << 2000 << qint64(2147483647) << 0;
        QTest::newRow("2^31") << QJsonValue("2147483648") << 2000 << qint64(2147483648LL) << 0;
        QTest::newRow("3 GB") << QJsonValue("3000000000") << 2000 << qint64(3000000000LL) << 0;
        QTest::newRow("2^32 + 10") << QJsonValue("4294967306") << 2000 << qint64(4294967306LL) << 0;
        // Null, non-numeric and negative headers all count as announcing nothing (0), and the 2000
        // bytes complete with 200.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Null) << 2000 << qint64(0) << 200;
        QTest::newRow("garbage") << QJsonValue("12abc") << 2000 << qint64(0) << 200;
        QTest::newRow("negative") << QJsonValue("-5") << 2000 << qint64(0) << 200;
    }

    void contentLengthIs64Bit()
    {
        QFETCH(QJsonValue, header);
        QFETCH(int, size);
        QFETCH(qint64, announced);
        QFETCH(int, status);
        const QByteArray data = FakeService::pattern(size);
        service.putFile(QStringLiteral("sized"), data);
        // The header value is scripted per row. The file content comes from putFile just above.
        service.setFaults(QJsonArray{fault({{"path", "/files/sized"}, {"contentLength", header}})});
        const QString target = QDir(scratch.path()).filePath(QStringLiteral("sized.bin"));
        const QByteArray logBefore = logText();
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        client.requestId = 29;
        QNetworkRequest request = requestFor(QStringLiteral("/files/sized"));
        client.startDownloadRequest(request, new QFile(target));
        QVERIFY(waitFor(log));
        // Exactly one announcement per download.
        QCOMPARE(log->announced, QList<qint64>{announced});
        QCOMPARE(client.contentLength, announced);
        // Every byte sent was taken: none was refused as more than announced.
        QVERIFY(!log->progress.isEmpty());
        // All bytes sent were counted, for example 2000 even when 2^32 + 10 was announced.
        QCOMPARE(log->progress.last(), qint64(size));
        QVERIFY(!logText().mid(logBefore.size()).contains("more data than"));
        // A body shorter than announced is a failed download; the rest are whole.
        QCOMPARE(log->statuses, QList<int>{status});
        // Only a whole download leaves the target file behind.
        QCOMPARE(QFile::exists(target), status == 200);
        if (status == 200) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), data);
        }
    }

    void unwritableTargetFails()
    {
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        client.requestId = 114;
        QNetworkRequest request = requestFor(QStringLiteral("/files/blob"));
        // A folder in the way of the temporary file.
        const QString target = QDir(scratch.path()).filePath(QStringLiteral("blocked.epo"));
        // A directory with the .part name blocks the temporary file, so the download cannot start.
        QVERIFY(QDir().mkpath(target + QStringLiteral(".part")));
        const int before = service.requests().size();
        client.startDownloadRequest(request, new QFile(target));
        // The failure is synchronous: the outcome exists as soon as the start returns, and no
        // request reaches the service.
        QCOMPARE(log->statuses, QList<int>{0});
        QCOMPARE(service.requests().size(), before);
        QVERIFY(logText().contains("Request ( 114 ) cannot open the download file"));
    }

    void managerDeletedUnderRequest()
    {
        // Nobody should delete the shared manager; if it happens, the request
        // fails cleanly and the next client gets a fresh manager.
        service.setFaults(QJsonArray{fault({{"path", "/t/slow"}, {"delay", 0.5}, {"status", 200}})});
        auto log = std::make_shared<Outcomes>();
        TestClient client(log);
        QNetworkRequest request = requestFor(QStringLiteral("/t/slow"));
        client.startGetRequest(request);
        // The pointer is cleared as well, so that a later client can tell that no manager exists.
        delete Globals::instance()->networkManager;
        Globals::instance()->networkManager = nullptr;
        // Deleting the manager does not deliver the outcome on the spot; it arrives later from the
        // event loop.
        QVERIFY(log->statuses.isEmpty());
        QVERIFY(waitFor(log));
        QCOMPARE(log->statuses, QList<int>{0});

        auto next = std::make_shared<Outcomes>();
        TestClient second(next);
        // Constructing the second client is enough to bring back a manager, before any request is
        // made.
        QVERIFY(Globals::instance()->networkManager);
        QNetworkRequest again = requestFor(QStringLiteral("/t/slow"));
        second.startGetRequest(again);
        QVERIFY(waitFor(next));
        QCOMPARE(next->statuses, QList<int>{200});
    }

    void clientDeletedByItsHandler_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("get") << "get";
        QTest::newRow("download") << "download";
        QTest::newRow("download timeout") << "timeout";
        QTest::newRow("download too slow") << "slow";
        QTest::newRow("refused at start") << "refused";
    }

    // Each mode reaches a different outcome path (answer, download, timeout, too slow, refused at
    // start), and in each one the handler deletes the client.
    void clientDeletedByItsHandler()
    {
        QFETCH(QString, mode);
        if (mode == QLatin1String("timeout")) {
            // The server stalls for 3 s before the first body byte while inactivity is 200 ms, so
            // the download times out.
            TimingProfile::current().serviceInactivityOverride = 200;
            service.setFaults(QJsonArray{fault({{"path", "/files/blob"}, {"stallAfter", 0}, {"stallSeconds", 3}})});
        } else if (mode == QLatin1String("slow")) {
            // A 500 ms window against a trickle makes the download too slow.
            TimingProfile::current().downloadProgressWindow = 500;
            service.setFaults(QJsonArray{fault({{"path", "/files/blob"}, {"trickleSeconds", 0.05}})});
        }
        auto log = std::make_shared<Outcomes>();
        auto* client = new TestClient(log);
        client->deleteOnOutcome = true;
        // The QPointer turns null when the client is destroyed.
        QPointer<TestClient> watch(client);
        if (mode == QLatin1String("get")) {
            QNetworkRequest request = requestFor(QStringLiteral("/t/none"));
            client->startGetRequest(request);
        } else if (mode == QLatin1String("refused")) {
            // Plain http is refused inside startGetRequest, so the client is deleted before the
            // start call returns.
            QNetworkRequest request = BaseServer::makeRequest(QUrl(QStringLiteral("http://127.0.0.1:1/x")));
            client->startGetRequest(request);
        } else {
            QNetworkRequest request = requestFor(QStringLiteral("/files/blob"));
            client->startDownloadRequest(request, new QFile(QDir(scratch.path()).filePath(QStringLiteral("del.bin"))));
        }
        QVERIFY(waitFor(log, 30000));
        // Gives any leftover timer or reply of the deleted client a chance to fire. A second
        // outcome would show up in statuses.
        QTest::qWait(50);
        QVERIFY(watch.isNull());
        QCOMPARE(log->statuses.size(), 1);
    }
};

QTEST_MAIN(TestBaseServer)
#include "tst_baseserver.moc"
