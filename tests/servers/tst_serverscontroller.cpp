// The servers controller: start and result tables, one client per kind, and
// clients deleted inside their own result emission.
#include "ActionsEnum.h"
#include "ServerQuorvanet.h"
#include "ServerResource.h"
#include "ServerRun.h"
#include "ServerZarvo.h"
#include "ServerZarvoModels.h"
#include "ServersController.h"
#include "ServersTestSupport.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QtTest>
#include <memory>

namespace {

// Pairs a bus message's controller and action so whole message sequences can be compared as lists,
// ignoring the message objects.
struct Sent {
    int controller;
    int action;
};

// QCOMPARE on QList<Sent> needs this equality; two entries match only when both the controller and
// the action agree.
bool operator==(const Sent& a, const Sent& b)
{
    return a.controller == b.controller && a.action == b.action;
}

// QtTest calls this overload to print a Sent when a comparison fails, for example "(2, 20)".
char* toString(const Sent& s)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(s.controller).arg(s.action));
}

// Builds the message object each action expects; the caller owns it, and post deletes it after the
// call. Any action not listed gets nullptr, so actions such as 7, 14, 25, 35, 38, 75 and 114 are
// posted with no object.
QObject* argsFor(int action)
{
    switch (action) {
    case 1:
    case 8: {
        auto* login = new EventArgsLogin;
        login->account = QStringLiteral("demo@quorva.test");
        login->password = QStringLiteral("demo1234");
        return login;
    }
    case 2:
    case 11: {
        auto* social = new EventArgsSocialLogin;
        // Action 2 sends gid "-1" and action 11 sends "10002", the same gid that
        // storedLoginValidation puts in Globals.
        social->gid = action == 2 ? QStringLiteral("-1") : QStringLiteral("10002");
        social->serviceProviderID = QStringLiteral("2");
        social->serviceUID = QStringLiteral("fb-demo");
        social->serviceAccessToken = QStringLiteral("fb-token");
        return social;
    }
    case 17:
    case 21: {
        auto* request = new EventArgsCheckUpgradeRequest;
        // Device type 7 is the one firmwareCheckClientByDeviceType maps to
        // TessorCivaPlusServerZarvo, which is why the busy rows slow "/tessorCivaPlus/version" for
        // action 17.
        request->version = action == 17 ? QStringLiteral("1.00.00") : QStringLiteral("18.05.002");
        request->lang = QStringLiteral("en_US");
        request->deviceType = 7;
        return request;
    }
    case 29:
    case 32:
        // Actions 29 and 32 get a response object with nothing filled in; the table rows call this
        // the empty package address case.
        return new EventArgsCheckUpgradeResponse;
    case 61:
    case 69:
    case 72: {
        // A new record each time, so the service never sees a duplicate.
        static int serial = 0;
        auto* activity = new EventArgsActivity;
        // The serial counts across all actions, so even two posts of the same action differ: the
        // first call for 61 gives 1600000000 + 61000 + 1 = 1600061001.
        activity->record.insert(QStringLiteral("Time"), 1600000000 + action * 1000 + ++serial);
        return activity;
    }
    case 66: {
        auto* list = new EventArgsActivityList;
        list->ids = QJsonArray{5001};
        return list;
    }
    case 65: {
        auto* page = new EventArgsNewActivity;
        // Id 42 is the one pageOpensWhenFree expects at the end of the opened URL
        // "/activity/view/42".
        page->id = 42;
        return page;
    }
    default:
        return nullptr;
    }
}

} // namespace

// Registered in initTestCase as the https URL handler, so every https URL handed to
// QDesktopServices lands in opened instead of a browser.
class PageCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // The slot name must stay "open", because setUrlHandler looks it up by that string.
    void open(const QUrl& url) { opened.append(url); }
};

// The fake service and the page catcher live for the whole run, while init builds a new controller
// and bus recorder for every test function and every data row.
class TestServersController : public QObject
{
    Q_OBJECT

private:
    FakeService service;
    PageCatcher pages;
    std::unique_ptr<ServersController> controller;
    std::unique_ptr<BusRecorder> bus;

    // Reduces the recorded messages to (controller, action) pairs in the order they were emitted,
    // dropping their objects.
    QList<Sent> sent() const
    {
        QList<Sent> list;
        for (const BusMessage& m : bus->messages)
            list.append({m.controller, m.action});
        return list;
    }

    // Sends one message to controller 3, as the hub does, and deletes it after (the sender's rule).
    void post(int action, QObject* args)
    {
        // The object is deleted as soon as this call returns, so anything a client needs later has
        // to be taken out of it during the call.
        controller->handleControllersCommunication(3, action, args);
        delete args;
    }

    bool idle() const
    {
        // The four client slots are the only work the controller can have running, so all four
        // being null means nothing is in flight.
        return !controller->accountClient && !controller->runClient && !controller->versionClient
               && !controller->resourceClient;
    }

    // Polls every 10 ms until the controller is idle and at least count results have arrived, or
    // until timeoutMs runs out. It returns the final check, so a timeout fails the caller's
    // QVERIFY. With count 0 it just waits for idle.
    bool waitIdleWith(int count, int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while ((!idle() || bus->results().size() < count) && timer.elapsed() < timeoutMs)
            QTest::qWait(10);
        return idle() && bus->results().size() >= count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Globals must exist before the service is started and before they are pointed at it.
        prepareGlobals();
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        service.pointGlobalsHere();
        Globals::instance()->lang = QStringLiteral("en_US");
        // Qt calls pages.open for every https URL opened through QDesktopServices until
        // cleanupTestCase removes the handler.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");
        // The same 20000-byte pattern is served under both file names, for the image download and
        // for the EPO download.
        const QByteArray image = FakeService::pattern(20000);
        service.putFile(QStringLiteral("vela.hex"), image);
        service.putFile(QStringLiteral("QuorvaEPO.epo"), image);
        QJsonObject catalog;
        // The catalog answers "/quorvaVela/version" with version 2.0.0 and the file vela.hex,
        // which action 35 then fetches.
        catalog.insert(QStringLiteral("/quorvaVela/version"),
                       QJsonObject{{"number", "2.0.0"}, {"file", "vela.hex"}, {"changeLog", ""}});
        service.setCatalog(catalog);
    }

    // The handler points at pages, so it is removed before the test object goes away.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void init()
    {
        controller = std::make_unique<ServersController>();
        bus = std::make_unique<BusRecorder>();
        // The recorder listens before any post, so messages emitted synchronously inside a start
        // are captured too.
        bus->listen(controller.get());
        Globals* globals = Globals::instance();
        // A non-empty gid is the default; failureBeforeStartReturns clears it to force failures at
        // start.
        globals->gid = QStringLiteral("10001");
        globals->account.clear();
        globals->password.clear();
        globals->accessUID.clear();
        globals->accessToken.clear();
        globals->loginType.clear();
    }

    void cleanup()
    {
        // Waits for any delayed request to finish before faults are cleared, so a slow client
        // can't emit into the next test. The bus is then released before the controller it listens
        // to.
        QVERIFY(waitIdleWith(0));
        service.clearFaults();
        bus.reset();
        controller.reset();
    }

    void startAndResultTable_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QList<int>>("expected");   // controller*1000 + action, show/hide/progress left out
        QTest::newRow("1 login") << 1 << QList<int>{1003};
        // A social sign-in gives two results, first 1092 and then 1003.
        QTest::newRow("2 social login") << 2 << QList<int>{1092, 1003};
        QTest::newRow("8 validate") << 8 << QList<int>{2009};
        QTest::newRow("11 validate social") << 11 << QList<int>{2012};
        QTest::newRow("17 firmware check") << 17 << QList<int>{2019};
        QTest::newRow("21 program check") << 21 << QList<int>{1023};
        QTest::newRow("29 empty package address") << 29 << QList<int>{2031};
        QTest::newRow("32 empty package address") << 32 << QList<int>{1034};
        QTest::newRow("35 vela image") << 35 << QList<int>{2036};
        QTest::newRow("38 velaX, none offered") << 38 << QList<int>{1028};
        QTest::newRow("61 activity") << 61 << QList<int>{2062};
        QTest::newRow("66 broadcast") << 66 << QList<int>{2067};
        QTest::newRow("69 daily fitness") << 69 << QList<int>{2070};
        QTest::newRow("72 sleep") << 72 << QList<int>{2073};
        QTest::newRow("75 family member") << 75 << QList<int>{1076};
        QTest::newRow("114 epo") << 114 << QList<int>{2115};
        // Empty lists mean that nothing except show, hide or progress may reach the bus.
        QTest::newRow("7 logout has no row") << 7 << QList<int>{};
        QTest::newRow("25 is no bus action") << 25 << QList<int>{};
    }

    void startAndResultTable()
    {
        QFETCH(int, action);
        QFETCH(QList<int>, expected);
        post(action, argsFor(action));
        QVERIFY(waitIdleWith(expected.size()));
        // The extra 20 ms gives any late, unexpected message time to arrive before the comparison.
        QTest::qWait(20);
        QList<int> got;
        for (const BusMessage& m : bus->messages) {
            // Actions 99 to 105 inclusive are the show/hide/progress messages that the expected
            // lists leave out.
            if (m.action < 99 || m.action > 105)
                got.append(m.controller * 1000 + m.action);
        }
        QCOMPARE(got, expected);
        QVERIFY(idle());
    }

    void firmwareCheckClientByDeviceType_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<QString>("className");
        QTest::newRow("1") << 1 << "TessorArdaServerZarvo";
        QTest::newRow("3") << 3 << "TessorBrioServerZarvo";
        QTest::newRow("4") << 4 << "TessorCivaServerZarvo";
        QTest::newRow("6") << 6 << "QuorvaVelaWatchServerZarvo";
        QTest::newRow("7") << 7 << "TessorCivaPlusServerZarvo";
        QTest::newRow("8") << 8 << "QuorvaKavrelPilotServerZarvo";
        QTest::newRow("9") << 9 << "QuorvaBrioGenericServerZarvo";
        QTest::newRow("10") << 10 << "QuorvaArdaGenericServerZarvo";
        QTest::newRow("11") << 11 << "QuorvaCivaGenericServerZarvo";
        QTest::newRow("12") << 12 << "QuorvaCivaPlusGenericServerZarvo";
        QTest::newRow("13") << 13 << "QuorvaVelaWatchGenericServerZarvo";
        QTest::newRow("2 band") << 2 << "";
        QTest::newRow("5 band") << 5 << "";
        QTest::newRow("14 disk watch") << 14 << "";
        QTest::newRow("0") << 0 << "";
    }

    void firmwareCheckClientByDeviceType()
    {
        QFETCH(int, deviceType);
        QFETCH(QString, className);
        // The factory returns a new client or null, and the unique_ptr deletes it. The class name
        // is read through metaObject, so each client class needs its own meta-object.
        std::unique_ptr<ServerZarvo> client(ServersController::createFirmwareServer(deviceType));
        // A null client compares as an empty string, which matches the rows that have no class.
        QCOMPARE(client ? QString::fromLatin1(client->metaObject()->className()) : QString(), className);
        if (className.isEmpty()) {
            // No client: the devices get the check's failure instead of waiting.
            auto* request = new EventArgsCheckUpgradeRequest;
            request->deviceType = deviceType;
            // With no client for the type, action 17 must answer 2/20 before post returns and
            // leave no client behind.
            post(17, request);
            QCOMPARE(sent(), (QList<Sent>{{2, 20}}));
            QVERIFY(idle());
            QVERIFY(logText().contains(QStringLiteral("No firmware version client for device type %1.").arg(deviceType).toUtf8()));
        }
    }

    void storedLoginValidation_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("path");
        // Results: 9 means the account was accepted, 10 means it was refused, 12 means the social
        // path was taken, and 16 means nothing saved is usable.
        QTest::newRow("account") << "demo@quorva.test" << "demo1234" << "" << "" << 9 << "/api/account/validate";
        QTest::newRow("account refused") << "demo@quorva.test" << "bad" << "" << "" << 10 << "/api/account/validate";
        QTest::newRow("social") << "" << "" << "fb-demo" << "fb-token" << 12 << "/v20141007/aaa/loginViaSocialNetwork";
        QTest::newRow("account without password falls to social")
            << "demo@quorva.test" << "" << "fb-demo" << "fb-token" << 12 << "/v20141007/aaa/loginViaSocialNetwork";
        // An account without a password and a uid without a token together give 16, with no
        // request sent.
        QTest::newRow("nothing saved") << "demo@quorva.test" << "" << "fb-demo" << "" << 16 << "";
    }

    void storedLoginValidation()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, uid);
        QFETCH(QString, token);
        QFETCH(int, result);
        QFETCH(QString, path);
        Globals* globals = Globals::instance();
        globals->account = account;
        globals->password = password;
        globals->accessUID = uid;
        globals->accessToken = token;
        globals->loginType = QStringLiteral("2");
        globals->gid = QStringLiteral("10002");
        const int before = service.requests().size();
        // Validation carries no object; the controller works only from the Globals set above.
        post(14, nullptr);
        QVERIFY(waitIdleWith(1));
        QCOMPARE(sent(), (QList<Sent>{{2, result}}));
        // Only the requests made since before belong to this row.
        const QList<QJsonObject> seen = service.requests().mid(before);
        QCOMPARE(seen.size(), path.isEmpty() ? 0 : 1);
        if (!path.isEmpty()) {
            QCOMPARE(seen.first().value("path").toString(), path);
            // On the social path the request body must carry the gid set in Globals, here "10002".
            if (result == 12)
                QCOMPARE(QJsonDocument::fromJson(service.bodyOf(seen.first())).object().value("gid").toString(),
                         QStringLiteral("10002"));
        }
    }

    void busyKindAnswersFailure_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("slowPath");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("busyAnswer");   // controller*1000 + action, 0: ignored
        QTest::addColumn<int>("firstResult");
        // For example, the first 61 is slowed by 0.4 s, the second 61 is refused at once with
        // 2064, and the first then finishes with 2062.
        QTest::newRow("upload while uploading") << 61 << "/v20161123/runApp/activity" << 61 << 2064 << 2062;
        QTest::newRow("sleep while uploading") << 61 << "/v20161123/runApp/activity" << 72 << 2074 << 2062;
        QTest::newRow("family while uploading") << 61 << "/v20161123/runApp/activity" << 75 << 1078 << 2062;
        // A busy answer of 0 means the second action emits nothing; for 65 the page is not opened
        // either.
        QTest::newRow("page while uploading") << 61 << "/v20161123/runApp/activity" << 65 << 0 << 2062;
        QTest::newRow("validation while signing in") << 1 << "/pelora/aaa/login" << 14 << 2016 << 1003;
        QTest::newRow("second sign-in ignored") << 1 << "/pelora/aaa/login" << 1 << 0 << 1003;
        QTest::newRow("social sign-in while signing in") << 1 << "/pelora/aaa/login" << 2 << 0 << 1003;
        QTest::newRow("firmware check while checking") << 21 << "/app/checkQuorvaConnect2WindowsVersion" << 17 << 2020 << 1023;
        QTest::newRow("program check while checking") << 17 << "/tessorCivaPlus/version" << 21 << 1024 << 2019;
        QTest::newRow("band image while checking") << 17 << "/tessorCivaPlus/version" << 35 << 1028 << 2019;
        QTest::newRow("package while checking") << 17 << "/tessorCivaPlus/version" << 29 << 2031 << 2019;
        QTest::newRow("epo while downloading")
            << 114 << "/app/get/res/quorvaresources%252Fepos%252FQuorvaEPO.epo" << 114 << 2116 << 2115;
    }

    void busyKindAnswersFailure()
    {
        QFETCH(int, first);
        QFETCH(QString, slowPath);
        QFETCH(int, second);
        QFETCH(int, busyAnswer);
        QFETCH(int, firstResult);
        // The 0.4 s delay on the first action's path keeps its client busy while the second action
        // is posted.
        service.setFaults(QJsonArray{fault({{"path", slowPath}, {"delay", 0.4}})});
        QNetworkCookieJar* jar = BaseServer::sharedManager()->cookieJar();
        pages.opened.clear();
        const int before = service.requests().size();
        post(first, argsFor(first));
        // A sign-in replaces the shared manager's cookie jar when it starts.
        if (first == 1)
            QVERIFY(BaseServer::sharedManager()->cookieJar() != jar);
        jar = BaseServer::sharedManager()->cookieJar();
        post(second, argsFor(second));
        QList<int> immediate;
        // These messages are unfiltered, so the first start must have emitted nothing
        // synchronously; only the busy answer may be here.
        for (const BusMessage& m : bus->messages)
            immediate.append(m.controller * 1000 + m.action);
        QCOMPARE(immediate, busyAnswer ? QList<int>{busyAnswer} : QList<int>{});
        // A second sign-in does not renew the session under the running one.
        QCOMPARE(BaseServer::sharedManager()->cookieJar(), jar);
        QVERIFY(pages.opened.isEmpty());
        // The busy answer counts as one of the results, so the wait needs two results when there
        // is one.
        QVERIFY(waitIdleWith(busyAnswer ? 2 : 1));
        const BusMessage& last = bus->messages.last();
        QCOMPARE(last.controller * 1000 + last.action, firstResult);
        // Exactly one request reached the service, so the refused or ignored second action never
        // went out.
        QCOMPARE(service.requests().size() - before, 1);
    }

    void productChecksUseFixedVersions_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("path");
        // Each product check must send its own fixed version and the Globals language, ja_JP here,
        // whatever the request object holds.
        QTest::newRow("35") << 35 << "/quorvaVela/version?version=1.01.01&lang=ja_JP";
        QTest::newRow("38") << 38 << "/quorvaVelaX/version?version=1.01.01&lang=ja_JP";
        QTest::newRow("41") << 41 << "/tessorBrio2/version?version=00.00.01&lang=ja_JP";
    }

    void productChecksUseFixedVersions()
    {
        QFETCH(int, action);
        QFETCH(QString, path);
        Globals::instance()->lang = QStringLiteral("ja_JP");
        // Whatever the message carries, the product check asks with its constants.
        auto* request = new EventArgsCheckUpgradeRequest;
        request->version = QStringLiteral("7.7.7");
        request->lang = QStringLiteral("zh_TW");
        const int before = service.requests().size();
        post(action, request);
        QVERIFY(waitIdleWith(1));
        Globals::instance()->lang = QStringLiteral("en_US");
        const QList<QJsonObject> seen = service.requests().mid(before);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().value("path").toString(), path);
    }

    void pageOpensWhenFree()
    {
        pages.opened.clear();
        // Opening the page needs no client and no bus message; the URL reaches pages before post
        // returns.
        post(65, argsFor(65));
        QCOMPARE(pages.opened.size(), 1);
        QCOMPARE(pages.opened.first().toString(), service.baseUrl() + QStringLiteral("/activity/view/42"));
        QVERIFY(idle());
        QVERIFY(bus->messages.isEmpty());
    }

    void resultHandOverStartsNextRequest()
    {
        // The devices answer each upload result with the next upload, from inside the hand-over.
        int remaining = 3;
        // This runs during the result emission, so post re-enters the controller while it is still
        // handing over the previous result.
        bus->onMessage = [&](const BusMessage& m) {
            if (m.controller == 2 && m.action == 62 && remaining > 0) {
                // The run client is already cleared when its result is emitted, which lets a new
                // upload start inside the handler.
                QVERIFY(!controller->runClient);
                --remaining;
                post(61, argsFor(61));
                QVERIFY(controller->runClient);
            }
        };
        post(61, argsFor(61));
        // Four results are expected: the first upload plus the three started from the handler.
        QVERIFY(waitIdleWith(4));
        bus->onMessage = nullptr;
        QCOMPARE(bus->results(), (QList<int>{62, 62, 62, 62}));
    }

    void failureBeforeStartReturns()
    {
        // Without a user id the result comes from inside the start: the client is gone when it returns.
        Globals::instance()->gid.clear();
        // Without a gid, each of these fails during its start, emitting one result and leaving no
        // client.
        for (int action : {66, 69, 72, 75}) {
            bus->clear();
            post(action, argsFor(action));
            QVERIFY(idle());
            QCOMPARE(bus->results().size(), 1);
        }
    }

    // Signing out drops the session's cookies, so nothing of this user reaches the next one.
    void logoutEndsTheSession()
    {
        const QUrl site(service.baseUrl());
        // The cookie is scoped to the fake service's host and root path, so cookiesForUrl finds it
        // there.
        QNetworkCookie cookie("session", "user-one");
        cookie.setDomain(site.host());
        cookie.setPath(QStringLiteral("/"));
        BaseServer::sharedManager()->cookieJar()->setCookiesFromUrl({cookie}, site);
        QCOMPARE(BaseServer::sharedManager()->cookieJar()->cookiesForUrl(site).size(), 1);
        // Logout carries no object, sends nothing on the bus, and clears the jar before post
        // returns.
        post(7, nullptr);
        QVERIFY(BaseServer::sharedManager()->cookieJar()->cookiesForUrl(site).isEmpty());
        QVERIFY(bus->messages.isEmpty());
        QVERIFY(idle());
    }

    void otherControllersRelayedUnchanged()
    {
        EventArgsProgress progress;
        // Messages for controllers 1 and 2 go back out with the same object pointer, not a copy.
        controller->handleControllersCommunication(1, 101, &progress);
        controller->handleControllersCommunication(2, 57, nullptr);
        QCOMPARE(sent(), (QList<Sent>{{1, 101}, {2, 57}}));
        QCOMPARE(bus->messages.first().args, &progress);
    }

    void resultWithoutClientIsPassedOn()
    {
        EventArgsHttpResponse response;
        // Action 4 with no client running is forwarded to controller 1 as action 4, with the same
        // object.
        controller->handleControllersCommunication(3, 4, &response);
        QCOMPARE(sent(), (QList<Sent>{{1, 4}}));
        QCOMPARE(bus->messages.first().args, &response);
    }

    void wrongMessageClassIsDropped()
    {
        // Action 61 expects an EventArgsActivity; any other class is dropped with a log line and
        // starts no client.
        post(61, new EventArgsLogin);
        QVERIFY(bus->messages.isEmpty());
        QVERIFY(idle());
        QVERIFY(logText().contains("Servers action 61 arrived without its message object."));
    }
};

// The moc include is needed because PageCatcher and the test class are Q_OBJECT classes declared
// in this .cpp.
QTEST_MAIN(TestServersController)
#include "tst_serverscontroller.moc"
