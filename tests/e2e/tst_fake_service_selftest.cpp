// Checks the stand-in online service itself with a plain QNetworkAccessManager over HTTPS: each
// watch model's version path answers from that model's package folder, the package is served byte
// for byte, and the request log names the model; the activity page the program opens after an
// import shows the uploaded activity.

#include "FakeService.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

namespace {

// Result of one request. The status stays 0 when the reply carries no HTTP status code, because an
// invalid attribute converts to 0. Only get() fills contentType.
struct Answer {
    int status = 0;
    QByteArray body;
    QString contentType;
};

// Sends a GET and spins the event loop for up to 20 s until the reply finishes, then copies its
// status, body and content type. The wait's result is dropped, so a reply that never finishes
// shows up as a failed status comparison in the caller.
Answer get(QNetworkAccessManager& manager, const QString& url)
{
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // The manager owns the reply. deleteLater frees it on a later event-loop turn, after every
    // field has been copied out.
    reply->deleteLater();
    return answer;
}

// Like get(), but posts the object as compact JSON with content type text/json. It does not read
// the reply's content type.
Answer post(QNetworkAccessManager& manager, const QString& url, const QJsonObject& body)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/json"));
    QNetworkReply* reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

} // namespace

// The service is started once and shared by every test function, so packages and folders left by
// one test are still there for the next. For example, packagePerModel fills TS04's folder and
// noNewerPackage then deletes it.
class TstFakeServiceSelftest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void packagePerModel_data();
    void packagePerModel();
    void noNewerPackage();
    void epoFile();
    void activityPage_data();
    void activityPage();

private:
    FakeService service;
    QNetworkAccessManager manager;
};

void TstFakeServiceSelftest::initTestCase()
{
    QString error;
    // On failure start() fills error, and the message is shown before the whole test case stops.
    QVERIFY2(service.start(&error), qPrintable(error));
}

void TstFakeServiceSelftest::packagePerModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("path");
    // Each row pairs a model code with the version path that must answer from that model's folder.
    QTest::newRow("arda") << "arda" << "/app/checkTessorArdaFirmwareVersion";
    QTest::newRow("brio") << "brio" << "/app/checkTessorBrioFirmwareVersion";
    QTest::newRow("civa") << "civa" << "/tessorCiva/version";
    QTest::newRow("civc") << "civc" << "/velaWatch/version";
    QTest::newRow("civp") << "civp" << "/tessorCivaPlus/version";
    QTest::newRow("kav1") << "kav1" << "/kavrelPilot/version";
    QTest::newRow("TS01") << "TS01" << "/ts/001/version";
    QTest::newRow("TS02") << "TS02" << "/ts/002/version";
    QTest::newRow("TS03") << "TS03" << "/ts/003/version";
    QTest::newRow("TS04") << "TS04" << "/ts/004/version";
    QTest::newRow("TS05") << "TS05" << "/ts/005/version";
}

void TstFakeServiceSelftest::packagePerModel()
{
    QFETCH(QString, model);
    QFETCH(QString, path);
    // Every model gets a package of its own, so an answer from the wrong folder shows.
    const QStringList codes = QStringLiteral("arda brio civa civc civp kav1 TS01 TS02 TS03 TS04 TS05").split(' ');
    // Each package has its own version and bytes. For example, i = 2 puts civa at 2.0.3 with
    // pattern(1003).
    for (int i = 0; i < codes.size(); ++i)
        service.putPackage(codes.at(i), QStringLiteral("2.0.%1").arg(i + 1), FakeService::pattern(1001 + i),
                           "Changes of " + codes.at(i));

    const Answer answer = get(manager, service.baseUrl() + path + "?version=1.01.05&lang=en");
    QCOMPARE(answer.status, 200);
    const QJsonObject offer = QJsonDocument::fromJson(answer.body).object();
    QCOMPARE(offer.value("changeLog").toString(), "Changes of " + model);
    QCOMPARE(offer.value("url").toString(), service.baseUrl() + "/packages/" + model + "/fw.zip");
    // This matches the loop's numbering: civa has index 2, so own = 3, giving version 2.0.3 and
    // pattern(1000 + 3).
    const int own = codes.indexOf(model) + 1;
    QCOMPARE(offer.value("number").toString(), QStringLiteral("2.0.%1").arg(own));

    const Answer package = get(manager, offer.value("url").toString());
    QCOMPARE(package.status, 200);
    QVERIFY(package.body == FakeService::pattern(1000 + own));

    // This assumes the last two logged requests are this row's version query and package download,
    // with nothing logged between them.
    const QList<QJsonObject> log = service.requests();
    QVERIFY(log.size() >= 2);
    QCOMPARE(log.at(log.size() - 2).value("path").toString(), path + "?version=1.01.05&lang=en");
    QCOMPARE(log.at(log.size() - 2).value("model").toString(), model);
    QCOMPARE(log.last().value("model").toString(), model);
}

void TstFakeServiceSelftest::noNewerPackage()
{
    // The installed version equals the offered one, so the expected answer is an empty object with
    // status 200, not an error.
    service.putPackage("brio", "1.02.04", FakeService::pattern(10));
    const Answer same = get(manager, service.baseUrl() + "/app/checkTessorBrioFirmwareVersion?version=1.02.04&lang=en");
    QCOMPARE(same.status, 200);
    QCOMPARE(QJsonDocument::fromJson(same.body).object(), QJsonObject());
    // A model with no package folder at all is up to date too.
    QDir(service.packagesDir() + "/TS04").removeRecursively();
    const Answer none = get(manager, service.baseUrl() + "/ts/004/version?version=&lang=en");
    QCOMPARE(none.status, 200);
    QCOMPARE(QJsonDocument::fromJson(none.body).object(), QJsonObject());
    // Nothing outside a package folder is served.
    QCOMPARE(get(manager, service.baseUrl() + "/packages/brio/..%2Fbrio%2Ffw.zip").status, 404);
    QCOMPARE(get(manager, service.baseUrl() + "/packages/brio/version.json/x").status, 404);
}

void TstFakeServiceSelftest::epoFile()
{
    const QByteArray epo = FakeService::pattern(4096);
    service.putFile("QuorvaEPO.epo", epo);
    // The resource name's slashes are percent-encoded twice (%252F). The file put as QuorvaEPO.epo
    // must still come back byte for byte.
    const Answer answer = get(manager, service.baseUrl() + "/app/get/res/quorvaresources%252Fepos%252FQuorvaEPO.epo");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body == epo);
}

void TstFakeServiceSelftest::activityPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("shows");
    // "ID" stands for the id the service gave the activity uploaded just before.
    QTest::newRow("uploaded") << "ID" << 200
                              << QStringList{"<h1>Activity ID</h1>", "user 10001", "-activity.json", "TestWatch",
                                             "<th>laps</th><td>2 items</td>", "href=\"/activity/view/ID\""};
    QTest::newRow("never uploaded") << "4" << 404 << QStringList{"No activity 4"};
    QTest::newRow("not a number") << "IDx" << 404 << QStringList{"No activity IDx"};
    // The service must HTML-escape the page name it echoes, so "<b>" comes back as text.
    QTest::newRow("markup in the address") << "%3Cb%3E" << 404 << QStringList{"No activity &lt;b&gt;"};
}

void TstFakeServiceSelftest::activityPage()
{
    QFETCH(QString, page);
    QFETCH(int, status);
    QFETCH(QStringList, shows);
    // A record of its own each time: the service answers the same record again with 409.
    static int uploads = 0;
    const QJsonObject activity{{"ownerGID", 10001}, {"sourceName", "TestWatch"}, {"startTime", ++uploads},
                               {"laps", QJsonArray{1, 2}}};
    const Answer upload = post(manager, service.baseUrl() + "/v20161123/runApp/activity", activity);
    QCOMPARE(upload.status, 200);
    // The id the service gave this upload; it is substituted for "ID" below.
    const QString id = QString::number(QJsonDocument::fromJson(upload.body).object().value("id").toInt());

    // The copy keeps the row's text intact for the shows check. For example, with id 5 "IDx"
    // becomes "5x", which must give 404 and "No activity 5x".
    const Answer answer = get(manager, service.baseUrl() + "/activity/view/" + QString(page).replace("ID", id));
    QCOMPARE(answer.status, status);
    // Error pages must be HTML too, not only the 200 page.
    QVERIFY2(answer.contentType.startsWith("text/html"), qPrintable(answer.contentType));
    const QString text = QString::fromUtf8(answer.body);
    // Taken by value so the replacement does not touch the fetched list.
    for (QString shown : shows) {
        shown.replace("ID", id);
        QVERIFY2(text.contains(shown), qPrintable(shown + " not in " + text));
    }
}

// This runs a QCoreApplication whose event loop drives the network replies while qWaitFor waits.
QTEST_GUILESS_MAIN(TstFakeServiceSelftest)
#include "tst_fake_service_selftest.moc"
