#include "ActionsEnum.h"
#include "EventArgs.h"
#include "FakeService.h"
#include "Globals.h"
#include "LoginWindow.h"
#include "SocialSignInAddress.h"
#include "TestSupport.h"
#include "ThirdPartyLoginWindow.h"
#include "UiDriver.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QtTest>

namespace {
using A = ActionsEnum;
const QString kBase = QStringLiteral("https://account.example.test:8443");
} // namespace

// Social sign-in: which addresses end a sign-in, and the web view through a page
// of the stand-in service.
class TestSocialLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY2(service.start(&why), qPrintable(why));
        service.pointGlobalsHere();
        Globals::instance()->chinaVer = false;
    }

    void address_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("token");
        const QString b = kBase;
        QTest::newRow("plain") << b + "/serviceUID/u1/serviceAccessToken/t1" << true << "u1" << "t1";
        QTest::newRow("below a path") << b + "/account/x/serviceUID/u1/serviceAccessToken/t1" << true << "u1" << "t1";
        QTest::newRow("query and fragment are not the token")
            << b + "/serviceUID/u1/serviceAccessToken/t1?next=1#frag" << true << "u1" << "t1";
        QTest::newRow("decoded") << b + "/serviceUID/a%20b/serviceAccessToken/x%2Fy" << true << "a b" << "x/y";
        QTest::newRow("first marker counts") << b + "/serviceUID/u1/serviceAccessToken/t1/serviceUID/u2" << true
                                             << "u1" << "t1";
        QTest::newRow("markers in the other order") << b + "/serviceAccessToken/t1/serviceUID/u1" << false << "" << "";
        QTest::newRow("only the user id") << b + "/serviceUID/u1" << false << "" << "";
        QTest::newRow("only the token") << b + "/serviceAccessToken/t1" << false << "" << "";
        QTest::newRow("empty token") << b + "/serviceUID/u1/serviceAccessToken/" << false << "" << "";
        QTest::newRow("empty user id") << b + "/serviceUID//serviceAccessToken/t1" << false << "" << "";
        QTest::newRow("letter case") << b + "/serviceuid/u1/serviceAccessToken/t1" << false << "" << "";
        QTest::newRow("markers in the query") << b + "/done?x=/serviceUID/u1/serviceAccessToken/t1" << false << ""
                                              << "";
        QTest::newRow("http") << "http://account.example.test:8443/serviceUID/u1/serviceAccessToken/t1" << false << ""
                              << "";
        QTest::newRow("another host") << "https://evil.example.test:8443/serviceUID/u1/serviceAccessToken/t1" << false
                                      << "" << "";
        QTest::newRow("a host ending alike") << "https://xaccount.example.test:8443/serviceUID/u1/serviceAccessToken/t1"
                                             << false << "" << "";
        QTest::newRow("another port") << "https://account.example.test/serviceUID/u1/serviceAccessToken/t1" << false
                                      << "" << "";
        QTest::newRow("user info trick") << "https://account.example.test:8443@evil.example.test/serviceUID/u1/"
                                            "serviceAccessToken/t1"
                                         << false << "" << "";
    }
    void address()
    {
        QFETCH(QString, address);
        QFETCH(bool, ok);
        QFETCH(QString, uid);
        QFETCH(QString, token);
        const SocialSignInAddress::Result result = SocialSignInAddress::parse(QUrl(address), kBase);
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.uid, uid);
        QCOMPARE(result.token, token);
    }

    // The window reads the address, closes (views 91) and then asks the servers (servers 2).
    void addressEndsTheSignIn()
    {
        QWidget owner;
        ThirdPartyLoginWindow window(&owner);
        BusLog bus;
        bus.watch(&window);
        EventArgsSocialLogin seen;
        connect(&window, &BaseWindow::controllersCommunication, this, [&](int, int, QObject* args) {
            if (auto* s = qobject_cast<EventArgsSocialLogin*>(args)) {
                seen.gid = s->gid;
                seen.serviceProviderID = s->serviceProviderID;
                seen.serviceUID = s->serviceUID;
                seen.serviceAccessToken = s->serviceAccessToken;
            }
        });
        Globals* g = Globals::instance();
        g->account = QStringLiteral("someone@quorva.test");
        g->password = QStringLiteral("pw");
        g->accessUID.clear();
        g->accessToken.clear();
        g->loginType = QStringLiteral("4");
        window.show();
        // One marker only, plain http, or another host: nobody is signed in, the window stays.
        QString plain = service.baseUrl();
        plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        for (const QString& address :
             {service.baseUrl() + "/serviceAccessToken/t1", service.baseUrl() + "/serviceUID/u1",
              plain + "/serviceUID/u1/serviceAccessToken/t1",
              QStringLiteral("https://evil.example.test/serviceUID/u1/serviceAccessToken/t1")}) {
            window.handleURLChange(QUrl(address));
            QVERIFY2(bus.entries.isEmpty(), qPrintable(address));
            QVERIFY(window.isVisible());
            QVERIFY(g->accessUID.isEmpty() && g->accessToken.isEmpty());
            QCOMPARE(g->account, QStringLiteral("someone@quorva.test"));
        }
        window.handleURLChange(QUrl(service.baseUrl() + "/serviceUID/qq-user/serviceAccessToken/qq-token"));
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{1, A::ActionSocialLoginClosed}, {3, A::ActionSocialLogin}}));
        QVERIFY(!window.isVisible());
        QCOMPARE(g->accessUID, QStringLiteral("qq-user"));
        QCOMPARE(g->accessToken, QStringLiteral("qq-token"));
        QVERIFY(g->account.isEmpty() && g->password.isEmpty());
        QCOMPARE(seen.gid, QStringLiteral("-1"));
        QCOMPARE(seen.serviceProviderID, QStringLiteral("4"));
        QCOMPARE(seen.serviceUID, QStringLiteral("qq-user"));
        QCOMPARE(seen.serviceAccessToken, QStringLiteral("qq-token"));
        // Closing by the frame: views 91 only.
        bus.clear();
        window.show();
        window.close();
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{1, A::ActionSocialLoginClosed}}));
    }

    // Through the web view: the stand-in's page redirects to the token address.
    // A second sign-in starts with no cookie of the first; a page that sends the
    // browser to another host signs nobody in.
    void signInThroughThePage()
    {
        QWidget owner;
        ThirdPartyLoginWindow window(&owner);
        window.resize(500, 350);
        BusLog bus;
        bus.watch(&window);
        Globals* g = Globals::instance();
        g->loginType = QStringLiteral("2");
        const QString page = service.baseUrl() + "/account/facebook/quorvaConnectLogin";
        for (int round = 0; round < 2; ++round) {
            bus.clear();
            g->accessUID.clear();
            g->accessToken.clear();
            QVERIFY(window.loadLoginPage(page));
            window.show();
            QVERIFY(UiDriver::waitFor([&] { return bus.entries.size() == 2; }, 60000));
            QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{1, A::ActionSocialLoginClosed}, {3, A::ActionSocialLogin}}));
            QCOMPARE(g->accessUID, QStringLiteral("fb-demo"));
            QCOMPARE(g->accessToken, QStringLiteral("fb-token"));
        }
        QList<QJsonObject> visits;
        for (const QJsonObject& request : service.requests()) {
            if (request.value("path").toString() == "/account/facebook/quorvaConnectLogin")
                visits.append(request);
        }
        QCOMPARE(visits.size(), 2);
        QVERIFY(!visits.at(0).value("headers").toObject().contains("cookie"));
        QVERIFY(!visits.at(1).value("headers").toObject().contains("cookie"));
        // Within one sign-in the cookie does travel, so its absence above means something.
        bool cookieWithinOneSignIn = false;
        for (const QJsonObject& request : service.requests()) {
            if (request.value("path").toString().startsWith("/serviceUID/"))
                cookieWithinOneSignIn = cookieWithinOneSignIn
                    || request.value("headers").toObject().value("cookie").toString().startsWith("signin=");
        }
        QVERIFY(cookieWithinOneSignIn);

        // Sent to another host (same certificate, same service): nobody signs in.
        service.setFaults(QJsonArray{QJsonObject{
            {"path", "/account/facebook/quorvaConnectLogin"},
            {"redirect", "https://localhost:{port}/serviceUID/fb-demo/serviceAccessToken/fb-token"}}});
        bus.clear();
        g->accessUID.clear();
        g->accessToken.clear();
        QVERIFY(window.loadLoginPage(page));
        window.show();
        QVERIFY(UiDriver::waitFor(
            [&] {
                for (const QJsonObject& request : service.requests()) {
                    if (request.value("path").toString().startsWith("/serviceUID/")
                        && request.value("headers").toObject().value("host").toString().startsWith("localhost"))
                        return true;
                }
                return false;
            },
            60000));
        QTest::qWait(300);
        QVERIFY(bus.entries.isEmpty());
        QVERIFY(g->accessUID.isEmpty() && g->accessToken.isEmpty());
        QVERIFY(window.isVisible());
        service.clearFaults();
    }

    // From the login window's button: the page opens in the web view module found
    // beside the program, and its sign-in ends as above.
    void buttonOpensThePage()
    {
        LoginWindow* login = UiDriver::loginWindowReadyForSocialSignIn();
        const Globals* g = Globals::instance();
        BoxAnswerer answerer;
        bool pageShown = false;
        QTest::mouseClick(login->facebookButton, Qt::LeftButton);
        QVERIFY(UiDriver::waitFor(
            [&] {
                pageShown = pageShown || (login->thirdPartyLoginWindow && login->thirdPartyLoginWindow->isVisible());
                return pageShown && g->accessUID == QLatin1String("fb-demo");
            },
            60000));
        QVERIFY(answerer.boxes.isEmpty());
        QCOMPARE(g->loginType, QStringLiteral("2"));
        QCOMPARE(g->accessToken, QStringLiteral("fb-token"));
        QVERIFY(!login->thirdPartyLoginWindow->isVisible());
        login->hide();
        // The program never ends its application object; this test does, and the
        // web engine must not outlive it with a page still open.
        delete login->thirdPartyLoginWindow;
        login->thirdPartyLoginWindow = nullptr;
    }

    // A server whose certificate no trusted authority signed shows nothing and signs nobody in.
    void untrustedPageIsRefused()
    {
        QWidget owner;
        ThirdPartyLoginWindow window(&owner);
        BusLog bus;
        bus.watch(&window);
        QVERIFY(window.loadLoginPage(service.untrustedBaseUrl() + "/account/facebook/quorvaConnectLogin"));
        window.show();
        QVERIFY(UiDriver::waitFor(
            [&] {
                return TestSupport::logLines(Globals::instance()->logFilePath)
                           .filter("The sign-in page was refused: certificate error")
                           .size()
                    > 0;
            },
            60000));
        QTest::qWait(300);
        QVERIFY(bus.entries.isEmpty());
        for (const QJsonObject& request : service.requests())
            QVERIFY(!request.value("headers").toObject().value("host").toString().endsWith(
                QString::number(service.untrustedPort())));
    }

private:
    FakeService service;
};

int main(int argc, char** argv)
{
    // The web engine under a test runner: no GPU, no sandbox (the CI runs as root).
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("LANG", "en_US.UTF-8");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    UiDriver::prepareWindowsTest();
    TestSocialLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sociallogin.moc"
