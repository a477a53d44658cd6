// The account, activity, version and resource clients against the stand-in service.
#include "ActionsEnum.h"
#include "ServerQuorvanet.h"
#include "ServerResource.h"
#include "ServerRun.h"
#include "ServerZarvo.h"
#include "ServerZarvoModels.h"
#include "ServersTestSupport.h"
#include "TimingProfile.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QtTest>
#include <memory>
#include <zlib.h>

namespace {

const QString kUserAgent = QStringLiteral("Quorva CONNECT/2.0(18.05.002)");

// Decodes a gzip stream held entirely in memory, inflating in 64 KiB chunks until zlib reports
// anything other than Z_OK. It returns an empty array when setup fails or the stream does not
// reach its proper end, so a truncated or corrupt input compares unequal to any non-empty expected
// text.
QByteArray gunzip(const QByteArray& data)
{
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer, so a raw zlib or deflate
    // stream fails here instead of being accepted.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    char buffer[65536];
    // zlib's input pointer is not const, but inflate only reads through it, so casting away const
    // on the QByteArray data is needed only to satisfy the type.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        result = inflate(&stream, Z_NO_FLUSH);
        // The bytes produced in this pass are the buffer size minus what inflate left unused in
        // avail_out.
        out.append(buffer, static_cast<int>(sizeof(buffer) - stream.avail_out));
    } while (result == Z_OK);
    inflateEnd(&stream);
    // Only a stream that ended cleanly counts; running out of input first ends the loop with
    // another code and yields an empty result.
    return result == Z_STREAM_END ? out : QByteArray();
}

// A record whose indented JSON text has exactly the given size.
QJsonObject recordOfSize(int size)
{
    // Measures the serialised size with an empty data string, then pads data with that many fewer
    // 'x' characters. This works because each 'x' adds exactly one byte to the indented JSON. For
    // example, if the empty form is E bytes, a requested size of 500 gets 500 − E x's.
    QJsonObject record;
    record.insert(QStringLiteral("Time"), 1526000000);
    record.insert(QStringLiteral("data"), QString());
    const int empty = QJsonDocument(record).toJson().size();
    record.insert(QStringLiteral("data"), QString(size - empty, QLatin1Char('x')));
    return record;
}

// Sorting makes the comparison independent of the order keys come back in; text that does not
// parse as a JSON object gives an empty list.
QStringList keysOf(const QByteArray& json)
{
    QStringList keys = QJsonDocument::fromJson(json).object().keys();
    keys.sort();
    return keys;
}

} // namespace

// Registered in initTestCase as the handler for https URLs, so a QDesktopServices::openUrl call
// lands in open() and is recorded instead of starting a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Qt Test runs each private slot in order, calling init before and cleanup after every test
// function and every data row, so per-test state lives in Globals, TimingProfile and the shared
// service.
class TestServerClients : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and shared by every test. Faults, catalog entries and files set
    // by one test stay in place until cleanup clears the faults or a later test replaces them.
    FakeService service;
    UrlCatcher catcher;

    // The recorder is owned by the returned pointer. In each test it is declared after the client,
    // so it is destroyed before the client it listens to.
    template <typename Client>
    std::unique_ptr<BusRecorder> recorderFor(Client* client)
    {
        auto recorder = std::make_unique<BusRecorder>();
        recorder->listen(client);
        return recorder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        prepareGlobals();
        QString error;
        // Startup failure stops the whole run, with the service's error text as the message.
        QVERIFY2(service.start(&error), qPrintable(error));
        service.pointGlobalsHere();
        Globals::instance()->lang = QStringLiteral("en_US");
        // The slot is named as text, and QDesktopServices invokes it by name when an https URL is
        // opened.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    }

    void cleanupTestCase()
    {
        // The handler is unregistered before the checks, so it does not outlive the catcher even
        // if a check fails.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // No password, token or request body ever reaches the log.
        const QByteArray log = logText();
        // The log holds the output of every test in the run. The non-empty check makes sure the
        // absence checks below are looking at real output.
        QVERIFY(!log.isEmpty());
        // These are the passwords, tokens and body marker that the account and activity rows send,
        // so the check covers every row that ran.
        for (const char* secret : {"demo1234", "Pa55-secret-XYZ", "fb-token", "tok-SECRET-123", "BODY-MARKER"})
            QVERIFY2(!log.contains(secret), secret);
    }

    void init()
    {
        // Each test starts signed in as 10001, the id embedded in the userRequests paths.
        Globals::instance()->gid = QStringLiteral("10001");
        Globals::instance()->chinaVer = false;
    }

    void cleanup()
    {
        // Stall rows shorten the inactivity limit, and this reset keeps later tests from timing
        // out early.
        TimingProfile::current().serviceInactivityOverride = 0;
        service.clearFaults();
    }

    // ---- account service ------------------------------------------------------------

    void account_data()
    {
        // operation picks the client call and arguments feeds it. faults is a JSON fault list, or
        // empty for the service's normal answer. gid is the id expected in Globals afterwards, and
        // sessionReset says whether the cookie jar must be replaced.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("faults");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("gid");
        QTest::addColumn<bool>("sessionReset");

        const QStringList demo{QStringLiteral("demo@quorva.test"), QStringLiteral("demo1234")};
        const QStringList wrong{QStringLiteral("demo@quorva.test"), QStringLiteral("Pa55-secret-XYZ")};
        const QString login = QStringLiteral("/pelora/aaa/login");
        // Builds a one-element fault list that answers path with the given status and body. The
        // body is turned into a JSON string literal by serialising a one-element array and
        // stripping its brackets. For example, {"gid": "12345"} becomes ["{\"gid\": \"12345\"}"],
        // which becomes "{\"gid\": \"12345\"}".
        auto answer = [&](const QString& path, int status, const QString& text) {
            return QStringLiteral("[{\"path\": \"%1\", \"status\": %2, \"text\": %3}]")
                .arg(path)
                .arg(status)
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
        };
        // Rows that expect a gid expect no session reset; every login row that fails expects an
        // empty gid and a fresh cookie jar.
        QTest::newRow("login accepted") << "login" << demo << "" << 3 << "10001" << false;
        QTest::newRow("login wrong password") << "login" << wrong << "" << 6 << "" << true;
        QTest::newRow("login not activated")
            << "login" << QStringList{"inactive@quorva.test", "demo1234"} << "" << 4 << "" << true;
        // The empty password must still go out; the keysOf check in account() requires the
        // password key in the body.
        QTest::newRow("login empty password is sent") << "login" << QStringList{"demo@quorva.test", ""} << "" << 6 << "" << true;
        QTest::newRow("gid as decimal text") << "login" << demo << answer(login, 200, "{\"gid\": \"12345\"}") << 3 << "12345" << false;
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the id must be kept
        // as text to come back unchanged.
        QTest::newRow("gid 64-bit text") << "login" << demo << answer(login, 200, "{\"gid\": \"9007199254740993\"}") << 3
                                         << "9007199254740993" << false;
        // The next rows are id answers that must be rejected: text with a letter, a fraction,
        // null, a missing key, a non-JSON body and a server error. Each one expects action 6 and a
        // session reset.
        QTest::newRow("gid not a number") << "login" << demo << answer(login, 200, "{\"gid\": \"12a\"}") << 6 << "" << true;
        QTest::newRow("gid fraction") << "login" << demo << answer(login, 200, "{\"gid\": 1.5}") << 6 << "" << true;
        QTest::newRow("gid null") << "login" << demo << answer(login, 200, "{\"gid\": null}") << 6 << "" << true;
        QTest::newRow("no gid") << "login" << demo << answer(login, 200, "{\"id\": 1}") << 6 << "" << true;
        QTest::newRow("not json") << "login" << demo << answer(login, 200, "<html>") << 6 << "" << true;
        QTest::newRow("server error") << "login" << demo << answer(login, 500, "{}") << 6 << "" << true;
        // Per the row name, the answer is cut short; it expects action 5, the same as the stalled
        // answer below.
        QTest::newRow("answer cut short")
            << "login" << demo
            << "[{\"path\": \"/pelora/aaa/login\", \"status\": 200, \"text\": \"{\\\"gid\\\": 1}\", \"closeAfter\": 3}]" << 5
            << "" << true;
        // stallAfter makes account() lower the inactivity limit to 500, so the client gives up
        // while the service is still stalling.
        QTest::newRow("timeout") << "login" << demo
                                 << "[{\"path\": \"/pelora/aaa/login\", \"status\": 200, \"stallAfter\": 0, \"stallSeconds\": 3}]"
                                 << 5 << "" << true;
        // Social arguments are the stored gid, provider id, user id and access token, in the order
        // the body check in account() expects.
        QTest::newRow("social accepted")
            << "social" << QStringList{"-1", "2", "fb-demo", "fb-token"} << "" << 3 << "10002" << false;
        QTest::newRow("social refused")
            << "social" << QStringList{"-1", "2", "fb-demo", "tok-SECRET-123"} << "" << 6 << "" << true;
        // Validation rows leave the gid empty and keep the session whether they succeed or not.
        QTest::newRow("validate accepted") << "validate" << demo << "" << 9 << "" << false;
        QTest::newRow("validate refused") << "validate" << wrong << "" << 10 << "" << false;
        QTest::newRow("validate social with stored gid")
            << "validateSocial" << QStringList{"10002", "2", "fb-demo", "fb-token"} << "" << 12 << "" << false;
        QTest::newRow("validate social refused")
            << "validateSocial" << QStringList{"10002", "2", "fb-demo", "tok-SECRET-123"} << "" << 13 << "" << false;
    }

    void account()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, arguments);
        QFETCH(QString, faults);
        QFETCH(int, action);
        QFETCH(QString, gid);
        QFETCH(bool, sessionReset);
        // A stall of several seconds would otherwise be waited out, so the limit is cut to 500 for
        // this row only; cleanup restores it.
        if (faults.contains(QLatin1String("stallAfter")))
            TimingProfile::current().serviceInactivityOverride = 500;
        if (!faults.isEmpty())
            service.setFaults(QJsonDocument::fromJson(faults.toUtf8()).array());
        // Clearing first means only a successful sign-in during this row can produce the expected
        // gid.
        Globals::instance()->gid.clear();
        // The manager and its jar are captured before the call, so a replaced jar can be detected
        // afterwards.
        QNetworkAccessManager* manager = BaseServer::sharedManager();
        QNetworkCookieJar* jar = manager->cookieJar();

        ServerQuorvanet client;
        auto recorder = recorderFor(&client);
        // Any operation name not matched above, here validateSocial, goes to the last branch.
        if (operation == QLatin1String("login"))
            client.login(arguments.at(0), arguments.at(1));
        else if (operation == QLatin1String("validate"))
            client.validateAccount(arguments.at(0), arguments.at(1));
        else if (operation == QLatin1String("social"))
            client.loginViaSocialNetwork(arguments.at(0), arguments.at(1), arguments.at(2), arguments.at(3));
        else
            client.validateSocialNetworkLogin(arguments.at(0), arguments.at(1), arguments.at(2), arguments.at(3));
        QVERIFY(recorder->waitForResult());
        // Exactly one action must come out, not a result followed by a second message.
        QCOMPARE(recorder->actions(), QList<int>{action});
        const BusMessage& result = recorder->messages.first();
        QCOMPARE(result.controller, 3);
        QCOMPARE(result.argsClass, QStringLiteral("EventArgsHttpResponse"));
        QCOMPARE(Globals::instance()->gid, gid);
        // The manager is never deleted; a failed sign-in only renews its session.
        QCOMPARE(Globals::instance()->networkManager, manager);
        // The jar pointer changes exactly when the row expects the session to be reset.
        QCOMPARE(manager->cookieJar() != jar, sessionReset);

        const QJsonObject request = service.lastRequest();
        QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(header(request, "content-type"), QStringLiteral("text/json"));
        QCOMPARE(header(request, "user-agent"), kUserAgent);
        // bodyOf gives the request body as the service decoded it.
        const QByteArray body = service.bodyOf(request);
        if (operation == QLatin1String("login")) {
            QCOMPARE(request.value("path").toString(), QStringLiteral("/pelora/aaa/login"));
            // keysOf compares the full key set, so an extra field in the body fails as much as a
            // missing one.
            QCOMPARE(keysOf(body), (QStringList{"password", "username"}));
        } else if (operation == QLatin1String("validate")) {
            QCOMPARE(request.value("path").toString(), QStringLiteral("/api/account/validate"));
            QCOMPARE(keysOf(body), (QStringList{"email", "password"}));
        } else {
            QCOMPARE(request.value("path").toString(), QStringLiteral("/v20141007/aaa/loginViaSocialNetwork"));
            QCOMPARE(keysOf(body), (QStringList{"gid", "serviceAccessToken", "serviceProviderID", "serviceUID"}));
            // For the social operations the first argument is sent unchanged as the gid text, "-1"
            // included.
            QCOMPARE(QJsonDocument::fromJson(body).object().value("gid").toString(), arguments.at(0));
        }
        // Social bodies carry no password key, and reading a missing key gives empty text.
        // validateSocial does not start with "social", so it is named separately.
        QCOMPARE(QJsonDocument::fromJson(body).object().value("password").toString(),
                 operation.startsWith(QLatin1String("social")) || operation == QLatin1String("validateSocial")
                     ? QString()
                     : arguments.at(1));
        // The body goes out in the serialiser's indented form.
        QCOMPARE(body, QJsonDocument(QJsonDocument::fromJson(body).object()).toJson());
    }

    void chinaRegionFixedAtConstruction()
    {
        Globals* globals = Globals::instance();
        // The region flag is true only while the client is constructed and is turned off again
        // before the request is made.
        globals->chinaVer = true;
        globals->serverQuorvanetChina = service.baseUrl() + QStringLiteral("/cn");
        ServerQuorvanet client;
        globals->chinaVer = false;
        auto recorder = recorderFor(&client);
        client.validateAccount(QStringLiteral("demo@quorva.test"), QStringLiteral("demo1234"));
        QVERIFY(recorder->waitForResult());
        // The request still goes to the /cn address, so the region in use is the one seen when the
        // client was constructed.
        QCOMPARE(service.lastRequest().value("path").toString(), QStringLiteral("/cn/api/account/validate"));
        // Restores the global addresses, because serverQuorvanetChina was changed above.
        service.pointGlobalsHere();
    }

    // ---- activity service ------------------------------------------------------------

    void activityUploadSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("compressed");
        // 128000 and 128001 bracket the point where the body stops going out plain and starts
        // going out gzip-compressed.
        QTest::newRow("small") << 500 << false;
        QTest::newRow("128000 plain") << 128000 << false;
        QTest::newRow("128001 gzip") << 128001 << true;
        QTest::newRow("large gzip") << 900000 << true;
    }

    void activityUploadSizes()
    {
        QFETCH(int, size);
        QFETCH(bool, compressed);
        QJsonObject record = recordOfSize(size);
        // Different records each row, so none is a duplicate.
        record.insert(QStringLiteral("Time"), 1526000000 + size);
        // The last two padding characters are replaced by two others, which changes the content
        // while keeping the length that recordOfSize produced.
        record.insert(QStringLiteral("data"), record.value("data").toString().left(record.value("data").toString().size() - 2)
                                                  + QStringLiteral("B1"));
        const QByteArray text = QJsonDocument(record).toJson();
        QCOMPARE(text.size(), size);

        // The log is snapshotted so that only the lines added by this upload are searched below.
        const QByteArray before = logText();
        ServerRun client;
        auto recorder = recorderFor(&client);
        client.uploadActivity(record);
        // The inactivity interval is checked right after the upload starts, before any answer
        // arrives.
        QCOMPARE(client.inactivityInterval(), 90000);
        QVERIFY(recorder->waitForResult());
        QCOMPARE(recorder->actions(), QList<int>{62});
        QCOMPARE(recorder->messages.first().argsClass, QStringLiteral("EventArgsNewActivity"));
        // The service's default answer assigns ids of 5001 or higher.
        QVERIFY(recorder->messages.first().id >= 5001);

        const QJsonObject request = service.lastRequest();
        QCOMPARE(request.value("path").toString(), QStringLiteral("/v20161123/runApp/activity"));
        QCOMPARE(header(request, "content-type"), QStringLiteral("text/json"));
        QCOMPARE(header(request, "user-agent"), kUserAgent);
        QCOMPARE(service.bodyOf(request), text);
        // wireOf gives the bytes as they were sent, which differ from bodyOf only when the body
        // was compressed.
        const QByteArray wire = service.wireOf(request);
        QCOMPARE(header(request, "content-encoding"), compressed ? QStringLiteral("gzip") : QString());
        if (compressed) {
            // The compressed body must start with exactly these ten fixed bytes.
            QCOMPARE(wire.left(10), QByteArray::fromHex("1f8b08000000000000ff"));
            QCOMPARE(gunzip(wire), text);
            // The 'x' padding compresses well, so a compressed body that is not smaller means the
            // compression did not take effect.
            QVERIFY(wire.size() < text.size());
        } else {
            QCOMPARE(wire, text);
        }
        const QByteArray added = logText().mid(before.size());
        // The logged size is the size on the wire, so compressed rows log the smaller number.
        QVERIFY(added.contains(QStringLiteral("Upload size: %1\n").arg(wire.size()).toUtf8()));
    }

    void gzipMemberIsStandard()
    {
        const QByteArray text = QByteArray("{\n    \"a\": \"") + QByteArray(200000, 'q') + "\"\n}\n";
        // The gunzip helper only accepts a full gzip stream, so a clean decode proves the header,
        // deflate data and trailer all fit together.
        const QByteArray member = ServerRun::gzipMember(text);
        QCOMPARE(gunzip(member), text);
        // zlib's CRC-32 is started from crc32(0, Z_NULL, 0), its initial value, and then run over
        // the whole text.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.constData()),
                                static_cast<uInt>(text.size()));
        // A gzip member ends with the CRC-32 and then the input length, each four bytes
        // little-endian; 200011 bytes fit in the 32-bit length field without wrapping.
        const QByteArray tail = member.right(8);
        QCOMPARE(qFromLittleEndian<quint32>(tail.constData()), static_cast<quint32>(crc));
        QCOMPARE(qFromLittleEndian<quint32>(tail.constData() + 4), static_cast<quint32>(text.size()));
    }

    void activityAnswers_data()
    {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("id");
        // An id sent as decimal text is accepted, and the row expects it in the message.
        QTest::newRow("id as text") << "[{\"path\": \"/v20161123/runApp/activity\", \"status\": 200, \"body\": {\"id\": \"77\"}}]"
                                    << 62 << 77;
        QTest::newRow("id not a number")
            << "[{\"path\": \"/v20161123/runApp/activity\", \"status\": 200, \"body\": {\"id\": \"abc\"}}]" << 64 << 0;
        // 3000000000 is above 2147483647, the largest signed 32-bit value, so the answer is
        // treated like a missing id.
        QTest::newRow("id too large")
            << "[{\"path\": \"/v20161123/runApp/activity\", \"status\": 200, \"body\": {\"id\": 3000000000}}]" << 64 << 0;
        QTest::newRow("no id") << "[{\"path\": \"/v20161123/runApp/activity\", \"status\": 200, \"body\": {}}]" << 64 << 0;
        // Status 409 gives action 63, the same action duplicateActivity expects for a repeated
        // record.
        QTest::newRow("duplicate") << "[{\"path\": \"/v20161123/runApp/activity\", \"status\": 409}]" << 63 << 0;
        QTest::newRow("server error") << "[{\"path\": \"/v20161123/runApp/activity\", \"status\": 500}]" << 64 << 0;
        QTest::newRow("timeout")
            << "[{\"path\": \"/v20161123/runApp/activity\", \"status\": 200, \"stallAfter\": 0, \"stallSeconds\": 3}]" << 64
            << 0;
    }

    void activityAnswers()
    {
        QFETCH(QString, faults);
        QFETCH(int, action);
        QFETCH(int, id);
        if (faults.contains(QLatin1String("stallAfter")))
            TimingProfile::current().serviceInactivityOverride = 500;
        service.setFaults(QJsonDocument::fromJson(faults.toUtf8()).array());
        ServerRun client;
        auto recorder = recorderFor(&client);
        QJsonObject record;
        // The marker goes into the request body, so cleanupTestCase can prove that request bodies
        // never reach the log.
        record.insert(QStringLiteral("note"), QStringLiteral("BODY-MARKER"));
        client.uploadActivity(record);
        QVERIFY(recorder->waitForResult());
        QCOMPARE(recorder->actions(), QList<int>{action});
        // Only rows expecting 62 carry event arguments, and the id compared is 0 for every other
        // row.
        QCOMPARE(recorder->messages.first().hasArgs, action == 62);
        QCOMPARE(recorder->messages.first().id, id);
    }

    void duplicateActivity()
    {
        QJsonObject record;
        // This fixed Time is not one that activityUploadSizes uses, so the first upload here is
        // new and the second repeats it.
        record.insert(QStringLiteral("Time"), 1500000001);
        // A fresh client for each upload means the 63 comes from the service seeing the same
        // record again, not from client state.
        for (int expected : {62, 63}) {
            ServerRun client;
            auto recorder = recorderFor(&client);
            client.uploadActivity(record);
            QVERIFY(recorder->waitForResult());
            QCOMPARE(recorder->actions(), QList<int>{expected});
        }
    }

    void userRequests_data()
    {
        // operation reuses the start action number to pick the call. timeout is the inactivity
        // interval expected for it, and the three texts are the log lines for no gid, success and
        // failure.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("success");
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("noGidLine");
        QTest::addColumn<QString>("successLine");
        QTest::addColumn<QString>("failureLine");
        // Every path embeds 10001, the gid that init sets for each row.
        QTest::newRow("daily fitness") << 69 << "/v20150615/fit/10001/vela/activity" << 70 << 71 << 90000
                                       << "Uploading Vela Activity failed due to no gid." << "Upload vela activities successfully."
                                       << "Upload vela activities activities failed.";
        QTest::newRow("sleep") << 72 << "/v20150615/fit/10001/vela/sleep" << 73 << 74 << 90000
                               << "Uploading Vela Sleep failed due to no gid." << "Upload sleep activities successfully."
                               << "Upload sleep activities activities failed.";
        QTest::newRow("broadcast") << 66 << "/v20141216/runApp/activity/10001/broadcast" << 67 << 68 << 60000
                                   << "Broadcast activities failed since no gid." << "Broadcast activities successfully."
                                   << "Broadcast activities failed.";
        QTest::newRow("family member") << 75 << "/v20150615/fit/10001/members/autoCheck" << 76 << 78 << 30000
                                       << "Creating family member failed since no gid." << "Create family member successfully."
                                       << "Creating family member failed.";
    }

    void userRequests()
    {
        QFETCH(int, operation);
        QFETCH(QString, path);
        QFETCH(int, success);
        QFETCH(int, failure);
        QFETCH(int, timeout);
        QFETCH(QString, noGidLine);
        QFETCH(QString, successLine);
        QFETCH(QString, failureLine);
        QJsonObject record;
        record.insert(QStringLiteral("steps"), 1234);
        // The default case covers 75, the family-member creation, which sends no record.
        auto start = [&](ServerRun& client) {
            switch (operation) {
            case 69: client.uploadVelaActivity(record); break;
            case 72: client.uploadVelaSleep(record); break;
            case 66: client.broadcastActivities(QJsonArray{5001, 5002}); break;
            default: client.createFamilyMember(); break;
            }
        };
        // Success, then a server failure.
        for (int round = 0; round < 2; ++round) {
            // The second round makes the service answer this path with 500, so the failure action
            // and failure log line are expected.
            if (round == 1)
                service.setFaults(QJsonArray{fault({{"path", path}, {"status", 500}})});
            const QByteArray before = logText();
            ServerRun client;
            auto recorder = recorderFor(&client);
            start(client);
            // The interval is set when the request starts, so it is read before waiting for the
            // answer.
            QCOMPARE(client.inactivityInterval(), timeout);
            QVERIFY(recorder->waitForResult());
            QCOMPARE(recorder->actions(), QList<int>{round == 0 ? success : failure});
            QVERIFY(!recorder->messages.first().hasArgs);
            // The newline makes the check match the whole logged line rather than a prefix of a
            // longer one.
            QVERIFY(logText().mid(before.size()).contains((round == 0 ? successLine : failureLine).toUtf8() + '\n'));
            const QJsonObject request = service.lastRequest();
            QCOMPARE(request.value("path").toString(), path);
            QCOMPARE(header(request, "content-type"), QStringLiteral("text/json"));
            // The sleep upload sets no User-Agent of its own.
            QCOMPARE(header(request, "user-agent") == kUserAgent, operation != 72);
            // The body is checked only in the first round, because the second round is about the
            // failure answer.
            if (round == 0) {
                const QByteArray body = service.bodyOf(request);
                if (operation == 66)
                    QCOMPARE(QJsonDocument::fromJson(body).array(), (QJsonArray{5001, 5002}));
                else if (operation == 75)
                    QVERIFY(body.isEmpty());
                else
                    QCOMPARE(body, QJsonDocument(record).toJson());
            }
        }
        // The no-gid check must not depend on the 500 fault from the second round.
        service.clearFaults();
        // Without a user id nothing is sent and the failure comes before the call returns.
        Globals::instance()->gid.clear();
        // The request count is taken so the check below can prove nothing new was sent.
        const int requests = service.requests().size();
        const QByteArray before = logText();
        ServerRun client;
        auto recorder = recorderFor(&client);
        start(client);
        // There is no wait here: the failure action is already recorded when the start call
        // returns.
        QCOMPARE(recorder->actions(), QList<int>{failure});
        QCOMPARE(service.requests().size(), requests);
        QVERIFY(logText().mid(before.size()).contains(noGidLine.toUtf8()));
    }

    void familyMemberExists()
    {
        // With gid 10002 the first creation succeeds with 76. The second, on a new client, gets 77
        // because the member now exists.
        Globals::instance()->gid = QStringLiteral("10002");
        QList<int> seen;
        for (int round = 0; round < 2; ++round) {
            ServerRun client;
            auto recorder = recorderFor(&client);
            client.createFamilyMember();
            QVERIFY(recorder->waitForResult());
            seen += recorder->actions();
        }
        QCOMPARE(seen, (QList<int>{76, 77}));
        // This searches the whole run's log rather than a snapshot, so it only proves the line was
        // logged at some point.
        QVERIFY(logText().contains("Creating an existing family member\n"));
    }

    void activityPage()
    {
        catcher.opened.clear();
        ServerRun client;
        // The page is opened through QDesktopServices, so the URL arrives at the https catcher
        // registered in initTestCase.
        client.openActivityPage(1234);
        QCOMPARE(catcher.opened.size(), 1);
        QCOMPARE(catcher.opened.first().toString(), service.baseUrl() + QStringLiteral("/activity/view/1234"));
        // Opening the page must not leave the client busy.
        QVERIFY(!client.isBusy());
    }

    // ---- version service ------------------------------------------------------------

    void firmwareCheckPerModel_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("path");
        const char* rows[][2] = {
            {"TessorArdaServerZarvo", "/app/checkTessorArdaFirmwareVersion"},
            {"TessorBrioServerZarvo", "/app/checkTessorBrioFirmwareVersion"},
            {"TessorCivaServerZarvo", "/tessorCiva/version"},
            {"QuorvaVelaWatchServerZarvo", "/velaWatch/version"},
            {"TessorCivaPlusServerZarvo", "/tessorCivaPlus/version"},
            {"QuorvaKavrelPilotServerZarvo", "/kavrelPilot/version"},
            {"QuorvaBrioGenericServerZarvo", "/ts/003/version"},
            {"QuorvaArdaGenericServerZarvo", "/ts/002/version"},
            {"QuorvaCivaGenericServerZarvo", "/ts/005/version"},
            {"QuorvaCivaPlusGenericServerZarvo", "/ts/001/version"},
            {"QuorvaVelaWatchGenericServerZarvo", "/ts/004/version"},
        };
        // The row index is the model number that firmwareCheckPerModel's switch maps to a class,
        // so rows and cases must stay in the same order.
        int index = 0;
        for (const auto& row : rows)
            QTest::newRow(row[0]) << index++ << row[0] << row[1];
    }

    void firmwareCheckPerModel()
    {
        QFETCH(int, model);
        QFETCH(QString, className);
        QFETCH(QString, path);
        QJsonObject catalog;
        // The catalog entry is keyed by the path the model is expected to query; a request to any
        // other path finds nothing there.
        catalog.insert(path, QJsonObject{{"number", "2.00.00"}, {"file", "fw-new.zip"}, {"changeLog", "Fixes"}});
        service.setCatalog(catalog);
        const QByteArray before = logText();
        std::unique_ptr<ServerZarvo> client;
        switch (model) {
        case 0: client.reset(new TessorArdaServerZarvo); break;
        case 1: client.reset(new TessorBrioServerZarvo); break;
        case 2: client.reset(new TessorCivaServerZarvo); break;
        case 3: client.reset(new QuorvaVelaWatchServerZarvo); break;
        case 4: client.reset(new TessorCivaPlusServerZarvo); break;
        case 5: client.reset(new QuorvaKavrelPilotServerZarvo); break;
        case 6: client.reset(new QuorvaBrioGenericServerZarvo); break;
        case 7: client.reset(new QuorvaArdaGenericServerZarvo); break;
        case 8: client.reset(new QuorvaCivaGenericServerZarvo); break;
        case 9: client.reset(new QuorvaCivaPlusGenericServerZarvo); break;
        default: client.reset(new QuorvaVelaWatchGenericServerZarvo); break;
        }
        // metaObject reports the most derived class only when that class declares Q_OBJECT, so
        // this also checks every subclass declares it.
        QCOMPARE(QString::fromLatin1(client->metaObject()->className()), className);
        // Constructing each model client writes a "Create <class name>" line to the log.
        QVERIFY(logText().mid(before.size()).contains((QStringLiteral("Create ") + className + '\n').toUtf8()));
        auto recorder = recorderFor(client.get());
        client->checkFirmwareVersion(QStringLiteral("1.01.05"), QStringLiteral("ja_JP"));
        QVERIFY(recorder->waitForResult());
        QCOMPARE(recorder->actions(), QList<int>{18});
        const BusMessage& result = recorder->messages.first();
        QCOMPARE(result.number, QStringLiteral("2.00.00"));
        // The download URL is built from the service address, /files/ and the file name in the
        // catalog.
        QCOMPARE(result.url, service.baseUrl() + QStringLiteral("/files/fw-new.zip"));
        QCOMPARE(result.changeLog, QStringLiteral("Fixes"));
        QVERIFY(!result.forceUpgrade);
        const QJsonObject request = service.lastRequest();
        QCOMPARE(request.value("method").toString(), QStringLiteral("GET"));
        // The version and language passed to checkFirmwareVersion appear, in that order, as the
        // version and lang query values.
        QCOMPARE(request.value("path").toString(), path + QStringLiteral("?version=1.01.05&lang=ja_JP"));
        QCOMPARE(header(request, "user-agent"), kUserAgent);
        // The check is a plain GET, so no content type is sent.
        QVERIFY(header(request, "content-type").isEmpty());
    }

    void versionAnswers_data()
    {
        QTest::addColumn<int>("kind");   // 17 firmware, 21 program, 35 product
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("number");
        // A complete answer with all three keys. Rows below drop keys, set them to null or change
        // the status to see which action each check gives.
        const QString all = QStringLiteral("{\"number\": \"2.0\", \"url\": \"https://127.0.0.1:1/x\", \"changeLog\": \"c\"}");
        QTest::newRow("firmware empty") << 17 << "{}" << 200 << 19 << "";
        QTest::newRow("firmware two keys") << 17 << "{\"number\": \"2.0\", \"url\": \"u\"}" << 200 << 19 << "";
        QTest::newRow("firmware all") << 17 << all << 200 << 18 << "2.0";
        // A present key counts whatever its value; a value that is not text reads as empty text.
        QTest::newRow("firmware number not text") << 17 << "{\"number\": 2, \"url\": \"u\", \"changeLog\": \"c\"}" << 200 << 18 << "";
        // A null url still counts as present; versionAnswers checks that it comes through as empty
        // text.
        QTest::newRow("firmware url null") << 17 << "{\"number\": \"2\", \"url\": null, \"changeLog\": \"c\"}" << 200 << 18 << "2";
        QTest::newRow("firmware not json") << 17 << "<html>" << 200 << 20 << "";
        QTest::newRow("firmware 404") << 17 << "{}" << 404 << 20 << "";
        QTest::newRow("program empty") << 21 << "{}" << 200 << 24 << "";
        // A program answer with only a number gets action 23, with an empty url and change log.
        QTest::newRow("program number only") << 21 << "{\"number\": \"18.05.002\"}" << 200 << 23 << "18.05.002";
        QTest::newRow("program no change log") << 21 << "{\"number\": \"19\", \"url\": \"u\"}" << 200 << 23 << "19";
        QTest::newRow("program all") << 21 << all << 200 << 22 << "2.0";
        QTest::newRow("program url null") << 21 << "{\"number\": \"3\", \"url\": null, \"changeLog\": \"c\"}" << 200 << 22 << "3";
        QTest::newRow("program number null") << 21 << "{\"number\": null}" << 200 << 23 << "";
        QTest::newRow("program 500") << 21 << all << 500 << 24 << "";
        QTest::newRow("product empty") << 35 << "{}" << 200 << 28 << "";
        // A 304 status gets the same action as an empty product answer.
        QTest::newRow("product 304") << 35 << all << 304 << 28 << "";
        QTest::newRow("product url null") << 35 << "{\"number\": \"2\", \"url\": null, \"changeLog\": \"c\"}" << 200 << 37 << "";
        // A product answer whose url is plain http gets action 37, the same as a null url.
        QTest::newRow("product http package") << 35
                                              << "{\"number\": \"2\", \"url\": \"http://127.0.0.1:1/x\", \"changeLog\": \"c\"}"
                                              << 200 << 37 << "";
    }

    void versionAnswers()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(int, action);
        QFETCH(QString, number);
        // Each kind queries its own fixed path, and the fault answers that path with the row's
        // status and text.
        const QString path = kind == 17 ? QStringLiteral("/ts/001/version")
                             : kind == 21 ? QStringLiteral("/app/checkQuorvaConnect2WindowsVersion")
                                          : QStringLiteral("/quorvaVela/version");
        service.setFaults(QJsonArray{fault({{"path", path}, {"status", status}, {"text", text}})});
        // Firmware checks use a model subclass; program and product checks use the base class.
        std::unique_ptr<ServerZarvo> client(kind == 17 ? new QuorvaCivaPlusGenericServerZarvo : new ServerZarvo);
        auto recorder = recorderFor(client.get());
        if (kind == 17)
            client->checkFirmwareVersion(QStringLiteral("1.0"), QStringLiteral("en_US"));
        else if (kind == 21)
            client->checkAppVersion(QStringLiteral("18.05.002"), QStringLiteral("en_US"));
        else
            client->checkProductFirmwareVersion(QStringLiteral("quorvaVela"), QStringLiteral("1.01.01"),
                                                QStringLiteral("en_US"));
        QVERIFY(recorder->waitForResult());
        // The last message is read below, since a product check can emit more than one message.
        QCOMPARE(recorder->results(), QList<int>{action});
        const BusMessage& result = recorder->messages.last();
        QCOMPARE(result.number, number);
        // A 23 answer or a null url must leave the url empty, and a 23 answer must also leave the
        // change log empty.
        if (action == 23 || text.contains(QStringLiteral("\"url\": null"))) {
            QVERIFY(result.url.isEmpty());
            QVERIFY(action != 23 || result.changeLog.isEmpty());
        }
    }

    void queryValuesAreEncoded()
    {
        ServerZarvo client;
        auto recorder = recorderFor(&client);
        // The version holds &, =, a space, #, + and %. Unless each is percent-encoded, it would
        // add a second lang value or cut the query short.
        client.checkAppVersion(QStringLiteral("1.0&lang=x #+%"), QStringLiteral("en_US"));
        QVERIFY(recorder->waitForResult());
        QCOMPARE(service.lastRequest().value("path").toString(),
                 QStringLiteral("/app/checkQuorvaConnect2WindowsVersion?version=1.0%26lang%3Dx%20%23%2B%25&lang=en_US"));
    }

    void unknownProductSendsNothing()
    {
        const int before = service.requests().size();
        ServerZarvo client;
        auto recorder = recorderFor(&client);
        // The name differs only in capitalisation from the one productCheckThenDownload uses. It
        // is not recognised, so there is no request and no message.
        client.checkProductFirmwareVersion(QStringLiteral("QuorvaVela"), QStringLiteral("1.01.01"), QStringLiteral("en_US"));
        // With nothing to wait for, a short fixed wait gives any stray asynchronous message time
        // to arrive before the checks.
        QTest::qWait(100);
        QVERIFY(recorder->messages.isEmpty());
        QVERIFY(!client.isBusy());
        QCOMPARE(service.requests().size(), before);
    }

    void productCheckThenDownload_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("done");
        QTest::addColumn<QString>("target");
        // Each row names the action for download progress, the final action, and the file name
        // written in the work directory.
        QTest::newRow("vela") << "quorvaVela" << "1.01.01" << 103 << 36 << "Quorva_VELA_iar.hex";
        QTest::newRow("velaX") << "quorvaVelaX" << "1.01.01" << 104 << 39 << "Quorva_VELAX_iar.hex";
        QTest::newRow("brio2") << "tessorBrio2" << "00.00.01" << 105 << 42 << "fw.zip";
    }

    void productCheckThenDownload()
    {
        QFETCH(QString, product);
        QFETCH(QString, version);
        QFETCH(int, progress);
        QFETCH(int, done);
        QFETCH(QString, target);
        // The image is large enough to arrive in several progress steps.
        const QByteArray image = FakeService::pattern(300000);
        service.putFile(product + QStringLiteral(".bin"), image);
        QJsonObject catalog;
        catalog.insert(QLatin1Char('/') + product + QStringLiteral("/version"),
                       QJsonObject{{"number", "9.9.9"}, {"file", product + ".bin"}, {"changeLog", "new"}});
        service.setCatalog(catalog);
        ServerZarvo client;
        auto recorder = recorderFor(&client);
        client.checkProductFirmwareVersion(product, version, QStringLiteral("en_US"));
        // The check and the download that follows it both have to finish, so the wait is longer
        // than the default.
        QVERIFY(recorder->waitForResult(30000));
        const QList<int> actions = recorder->actions();
        QCOMPARE(actions.first(), 99);
        // A successful check goes straight on to download. The sequence starts with 99 and ends
        // with 100 followed by the product's final action.
        QCOMPARE(actions.mid(actions.size() - 2), (QList<int>{100, done}));
        int last = 0;
        for (const BusMessage& m : recorder->messages) {
            if (m.action == progress) {
                QCOMPARE(m.controller, 1);
                QCOMPARE(m.total, image.size());
                // Progress counts must rise strictly, and the last one must equal the full image
                // size.
                QVERIFY(m.received > last);
                last = m.received;
            }
        }
        QCOMPARE(last, image.size());
        QFile file(QDir(Globals::instance()->workDir).filePath(target));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), image);
        const QList<QJsonObject> seen = service.requests();
        // The second-to-last request is the version check and the last is the file fetch, so the
        // download comes from the URL the check returned.
        QCOMPARE(seen.at(seen.size() - 2).value("path").toString(),
                 QLatin1Char('/') + product + QStringLiteral("/version?version=") + version + QStringLiteral("&lang=en_US"));
        QCOMPARE(seen.last().value("path").toString(), QStringLiteral("/files/") + product + QStringLiteral(".bin"));
    }

    void packageDownloads_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("target");
        QTest::newRow("firmware") << 29 << "pkg.zip" << 101 << 30 << "fw.zip";
        QTest::newRow("firmware missing") << 29 << "none.zip" << 101 << 31 << "fw.zip";
        QTest::newRow("program") << 32 << "pkg.zip" << 102 << 33 << "release.zip";
        QTest::newRow("program missing") << 32 << "none.zip" << 102 << 34 << "release.zip";
        // The http row points at the same file on the same port, but with a plain http URL, and
        // expects the program download to fail.
        QTest::newRow("program over http") << 32 << "http" << 102 << 34 << "release.zip";
    }

    void packageDownloads()
    {
        QFETCH(int, operation);
        QFETCH(QString, file);
        QFETCH(int, progress);
        QFETCH(int, result);
        QFETCH(QString, target);
        const QByteArray package = FakeService::pattern(70000);
        service.putFile(QStringLiteral("pkg.zip"), package);
        const QString url = file == QLatin1String("http")
                                ? QStringLiteral("http://127.0.0.1:%1/files/pkg.zip").arg(service.port())
                                : service.baseUrl() + QStringLiteral("/files/") + file;
        const QString targetPath = QDir(Globals::instance()->workDir).filePath(target);
        {
            QFile stale(targetPath);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("stale");
        }
        ServerZarvo client;
        auto recorder = recorderFor(&client);
        if (operation == 29)
            client.downloadFirmware(url);
        else
            client.downloadAppUpdate(url);
        QVERIFY(recorder->waitForResult());
        const QList<int> actions = recorder->actions();
        QCOMPARE(actions.mid(actions.size() - 2), (QList<int>{100, result}));
        // Only 30 and 33 are treated as successful downloads in this test; only they require a
        // progress action and the written file.
        const bool ok = result == 30 || result == 33;
        if (ok)
            QVERIFY(actions.contains(progress));
        QFile written(targetPath);
        QCOMPARE(written.exists(), ok);
        if (ok) {
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), package);
        }
    }

    // ---- resource service ------------------------------------------------------------

    void epoDownload_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("faults");
        QTest::addColumn<int>("result");
        QTest::newRow("present") << true << "[]" << 115;
        // The service stalls once, after 4000 bytes, for 3 seconds. epoDownload lowers the
        // inactivity limit to 1000, yet the row still expects the full file and 115.
        QTest::newRow("resumed") << true
                                 << "[{\"path\": \"/app/get/res/quorvaresources%252Fepos%252FQuorvaEPO.epo\", \"stallAfter\": 4000,"
                                    " \"stallSeconds\": 3, \"times\": 1}]"
                                 << 115;
        // With the file missing from the service, the download must end in 116 and leave no EPO
        // file.
        QTest::newRow("missing") << false << "[]" << 116;
    }

    void epoDownload()
    {
        QFETCH(bool, present);
        QFETCH(QString, faults);
        QFETCH(int, result);
        if (faults.contains(QLatin1String("stallAfter")))
            TimingProfile::current().serviceInactivityOverride = 1000;
        service.setFaults(QJsonDocument::fromJson(faults.toUtf8()).array());
        const QByteArray epo = FakeService::pattern(50000);
        // Files stay on the service between rows, so the EPO file is removed first to let the
        // missing row really find nothing.
        QFile::remove(QDir(service.dataDir()).filePath(QStringLiteral("files/QuorvaEPO.epo")));
        if (present)
            service.putFile(QStringLiteral("QuorvaEPO.epo"), epo);
        ServerResource client;
        auto recorder = recorderFor(&client);
        client.downloadEpo();
        QVERIFY(recorder->waitForResult());
        const QList<int> actions = recorder->actions();
        QCOMPARE(actions.first(), 99);
        QCOMPARE(actions.mid(actions.size() - 2), (QList<int>{100, result}));
        // The final message comes from controller 3, the same controller as the account results.
        QCOMPARE(recorder->messages.last().controller, 3);
        const QJsonObject request = service.requests().first().isEmpty() ? QJsonObject() : service.lastRequest();
        // The resource name's slashes are sent encoded twice: %2F, then its % encoded again as
        // %25.
        QCOMPARE(request.value("path").toString(), QStringLiteral("/app/get/res/quorvaresources%252Fepos%252FQuorvaEPO.epo"));
        QFile file(Globals::instance()->epoFilePath);
        // The EPO file exists locally exactly when the service had it to send.
        QCOMPARE(file.exists(), present);
        if (present) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), epo);
            int last = 0;
            for (const BusMessage& m : recorder->messages) {
                // Action 101 carries progress, which must rise strictly and finish at the full
                // file size, including in the row where the service stalls.
                if (m.action == 101) {
                    QCOMPARE(m.total, epo.size());
                    QVERIFY(m.received > last);
                    last = m.received;
                }
            }
            QCOMPARE(last, epo.size());
        }
    }
};

// QTEST_MAIN supplies main, creates the application object and runs every private slot of
// TestServerClients; the .moc include is needed because the Q_OBJECT classes are declared in this
// .cpp file.
QTEST_MAIN(TestServerClients)
#include "tst_serverclients.moc"
