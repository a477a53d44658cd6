/*
 * Feeds login outcomes and window actions straight into ViewsController's handler and watches what
 * follows. It checks the controller and action pairs the handler emits (recorded by BusLog), the
 * message boxes BoxAnswerer records and answers, the settings and secret store, the log file, and
 * which windows are visible. All tests share one LoginWindow and one MainWindow made on first
 * entry, so they depend on their order. Any test that shows the main window hides it again and
 * shows the login window.
 */
#include "ActionsEnum.h"
#include "BootloaderDeviceWindow.h"
#include "Clock.h"
#include "ControllersEnum.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "LoginWindow.h"
#include "MainWindow.h"
#include "QuorvaLineEdit.h"
#include "SettingsScrambler.h"
#include "SingleObject.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "ViewsController.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {
using A = ActionsEnum;
// The in-memory secret store handed to UiDriver in main. Tests read its values map to see which
// secrets were saved, and init empties it.
TestSupport::MemorySecretStore g_store;

// Returns a setting as plain text. Non-empty values are stored scrambled as Base64 and unscrambled
// here; a missing key gives the empty string unchanged.
QString savedSetting(const QString& key)
{
    const QString stored = Globals::instance()->settings->value(key).toString();
    if (stored.isEmpty())
        return stored;
    return Globals::instance()->scrambler->unscrambleFromBase64(stored);
}
} // namespace

// From the login result to the main window and back: what is stored, what is
// logged, the boxes of a failed login, the window flow and the one-time notice.
class TestLoginFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Only ViewsController's own emissions go into bus; messages sent by other objects are not
        // recorded here.
        bus.watch(ViewsController::instance());
        login = LoginWindow::instance();
        login->move(200, 150);
        // Shown once here, this login window is the one every test acts on.
        login->showWindow();
    }

    void init()
    {
        bus.clear();
        answerer.clear();
        g_store.values.clear();
        TestSupport::clearSettings();
        Globals* g = Globals::instance();
        g->account.clear();
        g->password.clear();
        g->accessToken.clear();
        g->accessUID.clear();
        g->loggedIn = false;
    }

    void loginSucceeded_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("logLines");
        // Rows: a Quorva account with password logs in as type 1 and a social UID with token as
        // type 2. With both pairs set, the account line is logged first. An account without a
        // password writes no log line.
        QTest::newRow("account") << "demo@quorva.test" << "demo1234" << "" << "" << "1"
                                 << QStringList{"Login with Quorva account(demo@quorva.test)."};
        QTest::newRow("social") << "" << "" << "fb-demo" << "fb-token" << "2"
                                << QStringList{"Login with Social Network account."};
        QTest::newRow("both, account first") << "demo@quorva.test" << "demo1234" << "fb-demo" << "fb-token" << "1"
                                             << QStringList{"Login with Quorva account(demo@quorva.test).",
                                                            "Login with Social Network account."};
        QTest::newRow("account without password") << "demo@quorva.test" << "" << "" << "" << "1" << QStringList{};
    }
    void loginSucceeded()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, uid);
        QFETCH(QString, token);
        QFETCH(QString, type);
        QFETCH(QStringList, logLines);
        Globals* g = Globals::instance();
        g->account = account;
        g->password = password;
        g->accessUID = uid;
        g->accessToken = token;
        g->loginType = type;
        // Typed text and disabled inputs make it visible whether the handler clears the field and
        // re-enables input.
        login->accountEdit->setText(QStringLiteral("typed"));
        login->setInputsEnabled(false);
        const int linesBefore = TestSupport::logLines(g->logFilePath).size();

        ViewsController::instance()->handleControllersCommunication(1, A::ActionLoginSucceeded, nullptr);

        QVERIFY(login->inputsEnabled);
        QVERIFY(g->loggedIn);
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{3, A::ActionCreateFamilyMember}}));
        // A pair counts only when both halves are non-empty. The "account without password" row
        // therefore saves no account, yet still saves loginType "1" and clears the typed text.
        const bool accountPair = !account.isEmpty() && !password.isEmpty();
        const bool socialPair = !uid.isEmpty() && !token.isEmpty();
        QCOMPARE(savedSetting(QStringLiteral("account")), accountPair ? account : QString());
        QCOMPARE(savedSetting(QStringLiteral("accessUID")), socialPair ? uid : QString());
        QCOMPARE(savedSetting(QStringLiteral("loginType")), type);
        // Secrets go to the secret store and never into settings, as the next two checks confirm.
        QCOMPARE(g_store.values.value(QStringLiteral("password")), accountPair ? password : QString());
        QCOMPARE(g_store.values.value(QStringLiteral("accessToken")), socialPair ? token : QString());
        QVERIFY(!g->settings->contains(QStringLiteral("password")));
        QVERIFY(!g->settings->contains(QStringLiteral("accessToken")));
        // Without an account pair the typed fields are cleared.
        QCOMPARE(login->accountEdit->text().isEmpty(), !accountPair);
        // Only lines written by this call are compared, counted from linesBefore.
        QStringList written = TestSupport::logLines(g->logFilePath).mid(linesBefore);
        for (QString& line : written)
            line = line.section(QLatin1Char(':'), 3); // drop "[Info] yyyy-MM-dd hh:mm:ss:"
        QCOMPARE(written, logLines);
    }

    void loginFailed_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("text");
        QTest::newRow("401") << int(A::ActionLoginUnauthorized) << "Login failed according to authentication error."
                             << "Quorva account already exists ,\nBut it is not activated yet, please check your email.";
        QTest::newRow("no answer") << int(A::ActionLoginNoResponse) << "Login failed according to server timeout."
                                   << "Connect to Quorva RUN! server timeout, please try again";
        QTest::newRow("rejected") << int(A::ActionLoginRejected) << "Login failed according to internal server error."
                                  << "User does not exist or password is incorrect.";
    }
    void loginFailed()
    {
        QFETCH(int, action);
        QFETCH(QString, logLine);
        QFETCH(QString, text);
        login->setInputsEnabled(false);
        // Each failure action re-enables the inputs, shows one critical box over the login window,
        // writes one Error line and sends nothing onward.
        ViewsController::instance()->handleControllersCommunication(1, action, nullptr);
        QVERIFY(login->inputsEnabled);
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().icon, int(QMessageBox::Critical));
        QCOMPARE(answerer.boxes.first().text, text);
        QCOMPARE(answerer.boxes.first().parentClass, QStringLiteral("LoginWindow"));
        QCOMPARE(TestSupport::logLines(Globals::instance()->logFilePath).last().section(QLatin1Char(':'), 3),
                 logLine);
        QVERIFY(TestSupport::logLines(Globals::instance()->logFilePath).last().startsWith(QStringLiteral("[Error]")));
        QVERIFY(bus.entries.isEmpty());
        // init cleared the settings, so this shows that a failed login saves no account.
        QVERIFY(!Globals::instance()->settings->contains(QStringLiteral("account")));
    }

    void familyMemberAnswerEntersTheMainWindow()
    {
        // Success, an existing member and failure alike lead on to entering the main window, sent
        // to controller 1.
        for (int action : {A::ActionCreateFamilyMemberSucceeded, A::ActionFamilyMemberExists,
                           A::ActionCreateFamilyMemberFailed})
            ViewsController::instance()->handleControllersCommunication(1, action, nullptr);
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{1, A::ActionEnterMainWindow},
                                                       {1, A::ActionEnterMainWindow},
                                                       {1, A::ActionEnterMainWindow}}));
    }

    // Several watches in their bootloaders when the login ends: the login window
    // stays, and neither the model choice nor the main window shows.
    void severalBootloaderWatchesKeepTheLoginWindow()
    {
        DevicesController* devices = DevicesController::instance();
        for (const char* port : {"/dev/ttyA", "/dev/ttyB"}) {
            // Two records for two different ports; the count of 2 shows that both watches were
            // kept.
            auto* record = new EventArgsDevice;
            record->portName = QString::fromLatin1(port);
            devices->handleControllersCommunication(ControllersEnum::ControllerDevices,
                                                    A::ActionBootloaderDeviceFound, record);
        }
        QCOMPARE(devices->bootloaderDeviceCount(), 2);
        ViewsController::instance()->handleControllersCommunication(1, A::ActionEnterMainWindow, nullptr);
        QVERIFY(login->isVisible());
        // Each window is checked for existence before visibility, so nothing here creates
        // MainWindow ahead of the next test.
        QVERIFY(!SingleObject<BootloaderDeviceWindow>::exists() || !BootloaderDeviceWindow::instance()->isVisible());
        QVERIFY(!SingleObject<MainWindow>::exists() || !MainWindow::instance()->isVisible());
        QVERIFY(bus.entries.isEmpty());
        // Emptying the list puts the devices controller back for the tests that follow.
        devices->handleControllersCommunication(ControllersEnum::ControllerDevices,
                                                A::ActionClearBootloaderDevices, nullptr);
        QCOMPARE(devices->bootloaderDeviceCount(), 0);
    }

    // No watch in bootloader mode: the main window takes the login window's place.
    // Its first creation asks for the program version; logout brings the login window back.
    void enterAndLeaveTheMainWindow()
    {
        QVERIFY(!SingleObject<MainWindow>::exists());
        // The fixed time appears in the log line checked below. It lies past the notice's last
        // second, so no notice box comes up.
        Clock::setFixedNow(1700000000);
        Globals::instance()->currentDeviceType = 1;
        ViewsController::instance()->handleControllersCommunication(1, A::ActionEnterMainWindow, nullptr);
        Clock::clearFixedNow();
        MainWindow* window = MainWindow::instance();
        // The version check goes to controller 3 on the window's first creation only.
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{3, A::ActionCheckAppVersion}}));
        QVERIFY(window->isVisible());
        QVERIFY(!login->isVisible());
        // The main window opens where the login window stood.
        QCOMPARE(window->pos(), login->pos());
        QVERIFY(answerer.boxes.isEmpty()); // the notice is long over
        QVERIFY(TestSupport::logLines(Globals::instance()->logFilePath)
                    .last()
                    .endsWith(QStringLiteral("device=1 , current timestamp=1700000000")));

        // Secrets are put in so that the logout can be seen removing them.
        g_store.values.insert(QStringLiteral("password"), QStringLiteral("demo1234"));
        g_store.values.insert(QStringLiteral("accessToken"), QStringLiteral("fb-token"));
        // The controls wait for the version check's end.
        QVERIFY(!window->logoutButton->isEnabled());
        // Enabling the controls stands in for the end of the version check, so the logout button
        // can be clicked.
        ViewsController::instance()->handleControllersCommunication(1, A::ActionEnableAllComponents, nullptr);
        window->move(260, 170);
        BusLog sentByWindow;
        sentByWindow.watch(window);
        QTest::mouseClick(window->logoutButton, Qt::LeftButton);
        // One logout click sends three messages in this order: clear the bootloader devices to
        // controller 2, logout to 3, then logout to 1.
        QCOMPARE(sentByWindow.pairs(),
                 (QList<QPair<int, int>>{
                     {2, A::ActionClearBootloaderDevices}, {3, A::ActionLogout}, {1, A::ActionLogout}}));
        QVERIFY(!Globals::instance()->loggedIn);
        QVERIFY(login->isVisible());
        QVERIFY(!window->isVisible());
        // The login window comes back where the main window had been moved.
        QCOMPARE(login->pos(), QPoint(260, 170));
        QVERIFY(window->importButton->isEnabled());
        QVERIFY(g_store.values.isEmpty()); // signing out forgets the saved secrets

        // The next entry reuses the window without a second version check.
        bus.clear();
        ViewsController::instance()->handleControllersCommunication(1, A::ActionEnterMainWindow, nullptr);
        QVERIFY(bus.entries.isEmpty());
        QVERIFY(window->isVisible());
        // Puts the shared windows back as the next test expects them.
        window->hide();
        login->show();
    }

    // Signing out takes the password along: the field is empty, so the next
    // click signs nobody in, and the next user's social sign-in saves nothing
    // of this user.
    void logoutForgetsThePassword_data()
    {
        QTest::addColumn<bool>("socialNext");
        QTest::newRow("login click") << false;
        QTest::newRow("social sign-in") << true;
    }
    void logoutForgetsThePassword()
    {
        QFETCH(bool, socialNext);
        Globals* g = Globals::instance();
        ViewsController* views = ViewsController::instance();
        login->accountEdit->setText(QStringLiteral("demo@quorva.test"));
        login->passwordEdit->setText(QStringLiteral("demo1234"));
        g->account = QStringLiteral("demo@quorva.test");
        g->password = QStringLiteral("demo1234");
        g->loginType = QStringLiteral("1");
        // This login saves the password, so the later checks can show the logout removing it.
        views->handleControllersCommunication(1, A::ActionLoginSucceeded, nullptr);
        QCOMPARE(g_store.values.value(QStringLiteral("password")), QStringLiteral("demo1234"));
        views->handleControllersCommunication(1, A::ActionEnterMainWindow, nullptr);
        views->handleControllersCommunication(1, A::ActionEnableAllComponents, nullptr);
        MainWindow* window = MainWindow::instance();
        QVERIFY(window->isVisible());

        QTest::mouseClick(window->logoutButton, Qt::LeftButton);
        QVERIFY(login->isVisible());
        // Logout keeps the typed account but empties the password field.
        QCOMPARE(login->accountEdit->text(), QStringLiteral("demo@quorva.test"));
        QVERIFY(login->passwordEdit->text().isEmpty());

        if (socialNext) {
            g->loginType = QStringLiteral("2");
            g->accessUID = QStringLiteral("fb-demo");
            g->accessToken = QStringLiteral("fb-token");
            views->handleControllersCommunication(1, A::ActionLoginSucceeded, nullptr);
            QCOMPARE(g_store.values.value(QStringLiteral("accessToken")), QStringLiteral("fb-token"));
            QCOMPARE(g_store.values.value(QStringLiteral("password")), QString());
            // g->account is still set here, so an empty saved account means the account-pair rule
            // found no password left after the logout.
            QCOMPARE(savedSetting(QStringLiteral("account")), QString());
        } else {
            QTest::mouseClick(login->loginButton, Qt::LeftButton);
            // Read before stopping: an active check timer would mean the click had started waiting
            // for a login. Both timers are then stopped so that nothing they drive runs during
            // later tests.
            const bool waiting = login->checkTimer.isActive();
            login->checkTimer.stop();
            g->deviceSearchTimer->stop();
            QVERIFY(!waiting);
            QCOMPARE(answerer.boxes.size(), 1);
            // With the empty password, the click ends in the rejection box rather than a sign-in.
            QCOMPARE(answerer.boxes.first().text, QStringLiteral("User does not exist or password is incorrect."));
        }
        window->hide();
        login->show();
    }

    // The phone-app notice: a model-1 watch, up to the end of July 2017, until ticked away.
    void notice_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("shown");
        // The boundary: at 1501545599 the notice still shows, and one second later it does not.
        // Another model, or an earlier tick, suppresses it at any time.
        QTest::newRow("last second") << 1 << qint64(1501545599) << false << true;
        QTest::newRow("a second later") << 1 << qint64(1501545600) << false << false;
        QTest::newRow("another model") << 3 << qint64(1500000000) << false << false;
        QTest::newRow("ticked away before") << 1 << qint64(1500000000) << true << false;
    }
    void notice()
    {
        QFETCH(int, deviceType);
        QFETCH(qint64, now);
        QFETCH(bool, hidden);
        QFETCH(bool, shown);
        Globals* g = Globals::instance();
        g->currentDeviceType = deviceType;
        g->hideArdaInfoDialog = hidden;
        Clock::setFixedNow(now);
        // The result depends on currentDeviceType, hideArdaInfoDialog and the fixed clock set just
        // above.
        ViewsController::instance()->showStridioUpdateInfo();
        Clock::clearFixedNow();
        QCOMPARE(answerer.boxes.size(), shown ? 1 : 0);
        if (!shown)
            return;
        const BoxAnswerer::Box& box = answerer.boxes.first();
        QCOMPARE(box.format, Qt::RichText);
        QVERIFY(box.text.startsWith(QStringLiteral("Dear users,<br>Quorva RUN app has been upgraded to")));
        // This single check box is the one that noticeTickedAway ticks.
        QCOMPARE(box.checkBoxes, QStringList{QStringLiteral("Don't show this message again.")});
        QCOMPARE(box.defaultButton, int(QMessageBox::Ok));
        QCOMPARE(box.parentClass, QStringLiteral("MainWindow"));
    }

    void noticeTickedAway()
    {
        Globals* g = Globals::instance();
        g->currentDeviceType = 1;
        g->hideArdaInfoDialog = false;
        Clock::setFixedNow(1500000000);
        // OK without the tick: shown again next time.
        ViewsController::instance()->showStridioUpdateInfo();
        // The box was answered without ticking, so the flag stays false.
        QVERIFY(!g->hideArdaInfoDialog);
        // The next box is answered with OK after every check box in it is ticked.
        answerer.plan(QMessageBox::Ok, [](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons()) {
                if (auto* tick = qobject_cast<QCheckBox*>(button))
                    tick->setChecked(true);
            }
        });
        ViewsController::instance()->showStridioUpdateInfo();
        // This third call shows no box because the tick set the flag, so only two boxes are
        // counted.
        ViewsController::instance()->showStridioUpdateInfo();
        Clock::clearFixedNow();
        QCOMPARE(answerer.boxes.size(), 2);
        QVERIFY(g->hideArdaInfoDialog);
        // The flag is saved in settings as the string "True".
        QCOMPARE(g->settings->value(QStringLiteral("hideArdaInfoDialog")).toString(), QStringLiteral("True"));
    }

private:
    // Holds the (controller, action) pairs ViewsController emits, watched from initTestCase and
    // cleared before each test.
    BusLog bus;
    // Records every message box shown and answers it, with OK unless a plan says otherwise.
    BoxAnswerer answerer;
    LoginWindow* login = nullptr;
};

int main(int argc, char** argv)
{
    // The test compares English texts, so the locale is set to en_US before the application
    // starts.
    qputenv("LANG", "en_US.UTF-8");
    QApplication app(argc, argv);
    UiDriver::prepareWindowsTest(&g_store); // its saved secrets are looked at
    TestLoginFlow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_loginflow.moc"
