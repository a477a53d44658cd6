/*
 * Drives the LoginWindow singleton with real clicks and key presses under Qt Test, then checks
 * three things: the shared Globals fields, the message pairs that BusLog records from
 * ViewsController, and the message boxes that BoxAnswerer answers and records. initTestCase
 * shortens the login check interval and shows the window once. init then resets the Globals
 * fields, the window's inputs and check timer, and both recorders before every test, so no test
 * depends on the ones before it. The constructor copies each login message's fields as it goes
 * out, because the window deletes its messages after sending. The _data functions feed table rows
 * to the test of the same name.
 */
#include "ActionsEnum.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "LoginWindow.h"
#include "QuorvaLineEdit.h"
#include "QuorvaPushButton.h"
#include "TestSupport.h"
#include "TimingProfile.h"
#include "UiDriver.h"
#include "ViewsController.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {
using A = ActionsEnum;
}

// The login window: no login leaves before the detection has settled, the
// boxes of its decisions, the automatic login, region, placeholders and links.
class TestLoginWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A one-unit check interval makes the window's check timer tick fast enough for the
        // 41-look rounds of noWatchBox to finish inside UiDriver::waitFor.
        TimingProfile::current().loginCheckInterval = 1;
        // The bus must watch before any test runs, so that every message the window sends shows up
        // in bus.pairs().
        bus.watch(ViewsController::instance());
        login = LoginWindow::instance();
        login->showWindow();
        // Mouse clicks, key clicks and focus changes below need a window that is already exposed.
        QVERIFY(QTest::qWaitForWindowExposed(login));
    }

    void init()
    {
        Globals* g = Globals::instance();
        // Detection starts unfinished, so any test that expects a login to leave must set
        // deviceCheckDone itself.
        g->deviceCheckDone = false;
        g->loginWithoutCheck = false;
        g->chinaVer = false;
        g->account.clear();
        g->password.clear();
        g->accessToken.clear();
        g->accessUID.clear();
        g->loginType.clear();
        login->clearInputs();
        login->setInputsEnabled(true);
        // Stopping the timer keeps a check left running by an earlier test from ticking into this
        // one.
        login->checkTimer.stop();
        // Restores the label texts after tests that change developmentMode or chinaVer.
        login->refreshTexts();
        // Emptied so that each comparison sees only this test's messages and boxes.
        bus.clear();
        answerer.clear();
    }

    void emptyPasswordShowsLogin403()
    {
        // A preset type shows whether the refused click overwrites loginType; the last compare
        // proves it does not.
        Globals::instance()->loginType = QStringLiteral("5");
        QTest::keyClicks(login->accountEdit, QStringLiteral("demo@quorva.test"));
        QTest::mouseClick(login->loginButton, Qt::LeftButton);
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().icon, int(QMessageBox::Critical));
        QCOMPARE(answerer.boxes.first().text, QStringLiteral("User does not exist or password is incorrect."));
        QCOMPARE(answerer.boxes.first().parentClass, QStringLiteral("LoginWindow"));
        // The device reset is recorded even though the login is refused, and nothing else is sent.
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{2, A::ActionResetDevices}}));
        QVERIFY(login->inputsEnabled);
        QVERIFY(!login->checkTimer.isActive());
        QCOMPARE(Globals::instance()->loginType, QStringLiteral("5"));
    }

    // Development mode's "LoginWithoutCheck": the login leaves once detection is done, with no watch.
    void accountLoginAfterDetection()
    {
        Globals* g = Globals::instance();
        g->loginWithoutCheck = true;
        QTest::keyClicks(login->accountEdit, QStringLiteral("demo@quorva.test"));
        QTest::keyClicks(login->passwordEdit, QStringLiteral("demo1234"));
        QTest::mouseClick(login->loginButton, Qt::LeftButton);
        // The click disables the inputs, shows the wait cursor and sets loginType to "1" for an
        // account login.
        QVERIFY(!login->inputsEnabled);
        QCOMPARE(login->cursor().shape(), Qt::WaitCursor);
        QCOMPARE(g->loginType, QStringLiteral("1"));
        // Detection still running (whatever the click's own search found): the check waits.
        g->deviceSearchTimer->stop();
        g->deviceCheckDone = false;
        QTest::qWait(30);
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{2, A::ActionResetDevices}}));
        g->deviceCheckDone = true;
        // Once detection is done, a later tick sends the login as the second entry.
        QVERIFY(UiDriver::waitFor([&] { return bus.entries.size() == 2; }));
        QCOMPARE(bus.pairs().last(), qMakePair(3, int(A::ActionLogin)));
        QCOMPARE(loginSeen.account, QStringLiteral("demo@quorva.test"));
        QCOMPARE(loginSeen.password, QStringLiteral("demo1234"));
        QVERIFY(!login->inputsEnabled); // until the answer comes
        // checkTries reads 0 once the login has left.
        QCOMPARE(login->checkTries, 0);
        QVERIFY(answerer.boxes.isEmpty());
    }

    void returnInThePasswordFieldLogsIn()
    {
        Globals* g = Globals::instance();
        g->loginWithoutCheck = true;
        g->deviceCheckDone = true;
        QTest::keyClicks(login->accountEdit, QStringLiteral("demo@quorva.test"));
        QTest::keyClicks(login->passwordEdit, QStringLiteral("demo1234"));
        // Return in the password field takes the same path as the button, so the same two entries
        // are expected.
        QTest::keyClick(login->passwordEdit, Qt::Key_Return);
        QVERIFY(UiDriver::waitFor([&] { return bus.entries.size() == 2; }));
        QCOMPARE(bus.pairs().last(), qMakePair(3, int(A::ActionLogin)));
    }

    // Detection that never finishes (a port is listed and no driver is here to
    // answer for it): after the first tick and 40 more, the no-watch box.
    // Return retries: it neither opens the download page nor ends the program.
    void noWatchBox_data()
    {
        QTest::addColumn<int>("answer"); // NoButton: the Return key
        QTest::addColumn<bool>("retried");
        QTest::newRow("close") << int(QMessageBox::Close) << false;
        QTest::newRow("retry") << int(QMessageBox::Yes) << true;
        QTest::newRow("Return") << int(QMessageBox::NoButton) << true;
    }
    void noWatchBox()
    {
        QFETCH(int, answer);
        QFETCH(bool, retried);
        UrlRecorder browser;
        QTest::keyClicks(login->accountEdit, QStringLiteral("demo@quorva.test"));
        QTest::keyClicks(login->passwordEdit, QStringLiteral("demo1234"));
        const auto pressReturn = [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); };
        // The first plan answers the no-watch box. For the Return row, the hook presses Return on
        // the box instead of choosing a button. The second plan closes the box that a retry leads
        // to, so every row ends.
        answerer.plan(answer, answer == QMessageBox::NoButton ? BoxAnswerer::BoxHook(pressReturn) : nullptr);
        answerer.plan(QMessageBox::Close); // the box a retry leads to
        // While the test runs, the lister returns one port that nothing answers, so detection
        // never finishes. The destructor restores the default lister even when a failed check
        // returns early.
        struct QuietPort
        {
            QuietPort()
            {
                DevicesController::instance()->setPortLister([] {
                    Platform::SerialPortEntry entry;
                    entry.portName = entry.systemLocation = QStringLiteral("/dev/quorva-quiet");
                    entry.description = QStringLiteral("USB to UART");
                    return QList<Platform::SerialPortEntry>{entry};
                });
            }
            ~QuietPort() { DevicesController::instance()->setPortLister(nullptr); }
        } quiet;
        int looks = 0;
        // Counts the check timer's ticks; the connection is dropped before the compare so that
        // later ticks cannot change the count.
        const QMetaObject::Connection counting =
            connect(&login->checkTimer, &QTimer::timeout, [&looks] { ++looks; });
        QTest::mouseClick(login->loginButton, Qt::LeftButton);
        // Waits for one box when the first box is closed, or two when it is retried.
        QVERIFY(UiDriver::waitFor([&] { return answerer.boxes.size() == (retried ? 2 : 1); }));
        disconnect(counting);
        // Each box comes after a full round of 41 looks: a retry starts counting afresh.
        QCOMPARE(looks, retried ? 82 : 41);
        const BoxAnswerer::Box& box = answerer.boxes.first();
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QCOMPARE(box.format, Qt::RichText);
        QVERIFY(box.text.startsWith(QStringLiteral("System is unable to detect Quorva devices.")));
        QVERIFY(box.text.contains(QStringLiteral("If your device is Quorva Brio 2,Plese click<a href=")));
        QCOMPARE(box.labels.value(QMessageBox::Open), QStringLiteral("Download"));
        QCOMPARE(box.labels.value(QMessageBox::Yes), QStringLiteral("Retry"));
        QCOMPARE(box.labels.value(QMessageBox::Close), QStringLiteral("Close"));
        // Retry is the default button, which is why the Return row counts as a retry.
        QCOMPARE(box.defaultButton, int(QMessageBox::Yes));
        // Neither Close nor Retry nor Return opens the download page.
        QVERIFY(browser.urls.isEmpty());
        // Every round begins with a device reset, so a retry adds a second reset pair.
        QList<QPair<int, int>> expected{{2, A::ActionResetDevices}};
        if (retried)
            expected.append({2, A::ActionResetDevices});
        QCOMPARE(bus.pairs(), expected);
        // After the final Close, the window hands its inputs back and its timer is stopped.
        QVERIFY(login->inputsEnabled);
        QVERIFY(!login->checkTimer.isActive());
    }

    // "Download" opens the download page and ends the program.
    void noWatchBoxDownload()
    {
        UrlRecorder browser;
        answerer.plan(QMessageBox::Open);
        QTest::keyClicks(login->accountEdit, QStringLiteral("demo@quorva.test"));
        QTest::keyClicks(login->passwordEdit, QStringLiteral("demo1234"));
        // The click is queued so it runs inside QCoreApplication::exec; only there can the
        // window's exit end the loop and return a code.
        QTimer::singleShot(0, [&] { QTest::mouseClick(login->loginButton, Qt::LeftButton); });
        QTimer guard;
        guard.setSingleShot(true);
        // If the program does not end within 20000 ms, the guard exits with 1, so the compare
        // fails instead of hanging.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        // Download opens exactly one address, the download page from Globals.
        QCOMPARE(browser.urls, (QList<QUrl>{QUrl(Globals::instance()->downloadPageUrl)}));
    }

    // Only a secret read back from the credential store signs in on its own.
    void automaticLogin_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("sent");     // action sent to the servers, 0 none
        QTest::addColumn<bool>("starts");
        // An account without a password, or a user id without a token, does not start: nothing is
        // sent and the inputs stay enabled.
        QTest::newRow("account only") << "demo@quorva.test" << "" << "" << "" << "1" << 0 << false;
        QTest::newRow("user id only") << "" << "" << "fb-demo" << "" << "2" << 0 << false;
        QTest::newRow("account and password") << "demo@quorva.test" << "demo1234" << "" << "" << "1"
                                               << int(A::ActionLogin) << true;
        QTest::newRow("saved token pair, Facebook") << "" << "" << "fb-demo" << "fb-token" << "2"
                                                    << int(A::ActionSocialLogin) << true;
        // Type "1" sends an account login even when a token pair is also saved.
        QTest::newRow("type 1 wins over a token pair") << "demo@quorva.test" << "demo1234" << "fb-demo"
                                                       << "fb-token" << "1" << int(A::ActionLogin) << true;
        // Type "9" starts the wait but sends nothing and later enables the inputs again.
        QTest::newRow("unknown type hands the window back") << "" << "" << "" << "tok" << "9" << 0 << true;
    }
    void automaticLogin()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, uid);
        QFETCH(QString, token);
        QFETCH(QString, type);
        QFETCH(int, sent);
        QFETCH(bool, starts);
        Globals* g = Globals::instance();
        g->account = account;
        g->password = password;
        g->accessUID = uid;
        g->accessToken = token;
        g->loginType = type;
        g->loginWithoutCheck = true;
        g->deviceCheckDone = true;
        // autoLogin reads only the Globals fields set above; both detection flags are set so that
        // a started login can leave at once.
        login->autoLogin();
        if (!starts) {
            QVERIFY(login->inputsEnabled);
            QVERIFY(!login->checkTimer.isActive());
            QVERIFY(bus.entries.isEmpty());
            return;
        }
        if (sent) {
            // The login goes out from a timer tick, so the test waits for it.
            QVERIFY(UiDriver::waitFor([&] { return !bus.entries.isEmpty(); }));
            QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{3, sent}}));
            QVERIFY(!login->inputsEnabled);
            if (sent == A::ActionSocialLogin) {
                // A saved pair is sent with gid "-1", and the row's type, user id and token are
                // passed through unchanged.
                QCOMPARE(socialSeen.gid, QStringLiteral("-1"));
                QCOMPARE(socialSeen.serviceProviderID, type);
                QCOMPARE(socialSeen.serviceUID, uid);
                QCOMPARE(socialSeen.serviceAccessToken, token);
                QVERIFY(!login->thirdPartyLoginWindow); // no web page for a saved pair
            }
        } else {
            // With nothing sent, the window's own wait ends by enabling the inputs.
            QVERIFY(UiDriver::waitFor([&] { return login->inputsEnabled; }));
            QVERIFY(bus.entries.isEmpty());
        }
    }

    void regionSwitch()
    {
        Globals* g = Globals::instance();
        // init leaves chinaVer false, so the first click always switches to China: the setting is
        // stored as "True", the Facebook button is hidden, the button shows the international
        // image, and the label is 77 wide. The second click reverses each of these, and the label
        // is 142 wide.
        QTest::mouseClick(login->regionButton, Qt::LeftButton);
        QVERIFY(g->chinaVer);
        QCOMPARE(g->settings->value(QStringLiteral("chinaVer")).toString(), QStringLiteral("True"));
        QVERIFY(login->facebookButton->isHidden());
        QVERIFY(login->regionButton->styleSheet().contains(QStringLiteral(":/resources/en_US/bn_international.png")));
        QCOMPARE(login->regionLabel->geometry(), QRect(288, 120, 77, 45));
        QTest::mouseClick(login->regionButton, Qt::LeftButton);
        QVERIFY(!g->chinaVer);
        QCOMPARE(g->settings->value(QStringLiteral("chinaVer")).toString(), QStringLiteral("False"));
        QVERIFY(!login->facebookButton->isHidden());
        QVERIFY(login->regionButton->styleSheet().contains(QStringLiteral(":/resources/en_US/bn_china.png")));
        QCOMPARE(login->regionLabel->geometry(), QRect(288, 120, 142, 45));
    }

    // A field shows its placeholder picture exactly while it is empty and unfocused.
    void placeholders()
    {
        // Both fields were emptied by init and have no focus yet, so both must show their
        // pictures.
        login->showWindow();
        const QString email = QStringLiteral("QLineEdit{border-image: url(:/resources/en_US/email.png);}");
        const QString password = QStringLiteral("QLineEdit{border-image: url(:/resources/en_US/password.png);}");
        QCOMPARE(login->accountEdit->styleSheet(), email);
        QCOMPARE(login->passwordEdit->styleSheet(), password);
        // The window is activated so that setFocus delivers focus-in events. Activation may lag,
        // hence the 5000 ms waits.
        login->activateWindow();
        login->accountEdit->setFocus(Qt::MouseFocusReason);
        QVERIFY(UiDriver::waitFor([&] { return login->accountEdit->styleSheet().isEmpty(); }, 5000));
        QTest::keyClicks(login->accountEdit, QStringLiteral("x"));
        login->passwordEdit->setFocus(Qt::MouseFocusReason);
        QVERIFY(UiDriver::waitFor([&] { return login->passwordEdit->styleSheet().isEmpty(); }, 5000));
        // The account field now holds text, so losing focus does not bring its picture back.
        QVERIFY(login->accountEdit->styleSheet().isEmpty()); // it has text now
        login->accountEdit->setFocus(Qt::MouseFocusReason);
        // The password field is empty and unfocused again, so its picture returns.
        QVERIFY(UiDriver::waitFor([&] { return login->passwordEdit->styleSheet() == password; }, 5000));
    }

    void links_data()
    {
        QTest::addColumn<bool>("china");
        QTest::newRow("international") << false;
        QTest::newRow("china") << true;
    }
    void links()
    {
        QFETCH(bool, china);
        Globals* g = Globals::instance();
        g->chinaVer = china;
        UrlRecorder browser;
        // Starting from the arrow shows which link changes the cursor: the register link leaves it
        // alone, and the forgot-password link sets a pointing hand.
        login->setCursor(Qt::ArrowCursor);
        Q_EMIT login->registerLabel->linkActivated(QStringLiteral("registerRight"));
        QCOMPARE(login->cursor().shape(), Qt::ArrowCursor);
        Q_EMIT login->forgetPasswordLabel->linkActivated(QStringLiteral("forgetPassword"));
        QCOMPARE(login->cursor().shape(), Qt::PointingHandCursor);
        Q_EMIT login->runSiteLabel->linkActivated(QStringLiteral("toQuorva"));
        // The chinaVer set above picks which servers the three links open.
        const QString account = china ? g->serverQuorvanetChina : g->serverQuorvanet;
        const QString run = china ? g->serverRunChina : g->serverRun;
        // The links open in the order emitted; register and forget append their paths to the
        // account server.
        QCOMPARE(browser.urls, (QList<QUrl>{QUrl(account + "/register"), QUrl(account + "/forget"), QUrl(run)}));
        QCOMPARE(login->registerLabel->text(),
                 QStringLiteral("<a href=registerRight style=\"color: white;\">Register right now</a>"));
        QCOMPARE(login->forgetPasswordLabel->text(),
                 QStringLiteral("<a href=forgetPassword style=\"color: white;\">Forget Password</a>"));
        // Outside development mode, the version shows without its date.
        QCOMPARE(login->versionLabel->text(), QStringLiteral("Ver. 18.05.002"));
    }

    // The development build's version, date included, shows whole at the layout's place.
    void versionLabelShowsTheBuildDate()
    {
        Globals* g = Globals::instance();
        // refreshTexts reads developmentMode. Text and width are taken first, and the mode is
        // switched back before any compare, so that a failing compare cannot leave development
        // mode on for later tests.
        g->developmentMode = true;
        login->refreshTexts();
        const QString text = login->versionLabel->text();
        const int needed = login->versionLabel->fontMetrics().horizontalAdvance(text);
        g->developmentMode = false;
        login->refreshTexts();
        QCOMPARE(text, QStringLiteral("Ver. 18.05.002.20180529"));
        // The full text must fit the label's contents width; on failure, the needed width is
        // printed.
        QVERIFY2(needed <= login->versionLabel->contentsRect().width(), qPrintable(QString::number(needed)));
        QCOMPARE(login->versionLabel->pos(), QPoint(11, 9));
    }

    // The close button shows the arrow while hovered, also while the window waits.
    void closeButtonCursor()
    {
        // Disabling the inputs puts the wait cursor on the whole window.
        login->setInputsEnabled(false);
        QCOMPARE(login->cursor().shape(), Qt::WaitCursor);
        QEvent enter(QEvent::Enter);
        // Entering the close button switches the window cursor to the arrow, and leaving restores
        // the wait cursor.
        QApplication::sendEvent(login->closeButton, &enter);
        QCOMPARE(login->cursor().shape(), Qt::ArrowCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(login->closeButton, &leave);
        QCOMPARE(login->cursor().shape(), Qt::WaitCursor);
    }

    // Each login click starts a fresh wait, whatever an earlier wait used up.
    void everyClickStartsAFreshWait()
    {
        // A used-up count stands for an earlier wait. The QQ click must reset it to 0, set
        // loginType "4" and start the timer.
        login->checkTries = login->maxCheckTries;
        Globals::instance()->loginType.clear();
        QTest::mouseClick(login->qqButton, Qt::LeftButton);
        QCOMPARE(login->checkTries, 0);
        QCOMPARE(Globals::instance()->loginType, QStringLiteral("4"));
        QVERIFY(login->checkTimer.isActive());
        // Stopped here so that its ticks cannot run into the next test.
        login->checkTimer.stop();
    }

private:
    // Records each message the window sends through ViewsController as a pair, in order.
    BusLog bus;
    // Answers each message box with the next planned button (and hook), and records what the box
    // showed.
    BoxAnswerer answerer;
    LoginWindow* login = nullptr;
    // Copies of the last login and social login message fields, filled by the constructor's
    // connection.
    EventArgsLogin loginSeen;
    EventArgsSocialLogin socialSeen;

public:
    // Connected at construction, before initTestCase, so that no message goes uncopied.
    TestLoginWindow()
    {
        // Copies of what the window sends; the window deletes its messages after sending.
        connect(ViewsController::instance(), &ViewsController::controllersCommunication, this,
                [this](int, int, QObject* args) {
                    // qobject_cast picks the message type; any other argument object is ignored.
                    if (auto* l = qobject_cast<EventArgsLogin*>(args)) {
                        loginSeen.account = l->account;
                        loginSeen.password = l->password;
                    } else if (auto* s = qobject_cast<EventArgsSocialLogin*>(args)) {
                        socialSeen.gid = s->gid;
                        socialSeen.serviceProviderID = s->serviceProviderID;
                        socialSeen.serviceUID = s->serviceUID;
                        socialSeen.serviceAccessToken = s->serviceAccessToken;
                    }
                });
    }
};

QUORVA_WINDOWS_TEST_MAIN(TestLoginWindow)

#include "tst_loginwindow.moc"
