#include "Globals.h"
#include "LoginWindow.h"
#include "SignInModule.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "ThirdPartyLoginWindow.h"
#include "UiDriver.h"
#include "ViewsController.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

namespace {

const char* const kChildMode = "QUORVA_SIGNIN_TEST_CHILD";

const QString kRootText = QStringLiteral("The sign-in page cannot run as the root user. Please start Quorva CONNECT as "
                                         "a normal user, or sign in with your Quorva account.");
const QString kMissingText = QStringLiteral("The sign-in page cannot open: a part of Quorva CONNECT is missing or "
                                            "damaged. Please install Quorva CONNECT again, or sign in with your "
                                            "Quorva account.");

bool pageHidden(const LoginWindow* login)
{
    return !login->thirdPartyLoginWindow || !login->thirdPartyLoginWindow->isVisible();
}

// Whether the module's file is mapped into this process: a refused module must
// not have been loaded at all, since loading alone runs its code.
bool moduleMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(SignInModule::fileName().toUtf8());
}

// A copy of this program, started from a folder laid out by the test: presses
// the Facebook button and reports what the user got.
int childMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    UiDriver::prepareWindowsTest();
    // Nothing answers here: the page, if it opens, fails at once.
    Globals::instance()->serverQuorvanet = QStringLiteral("https://127.0.0.1:9");
    LoginWindow* login = UiDriver::loginWindowReadyForSocialSignIn();
    BoxAnswerer answerer;
    QTest::mouseClick(login->facebookButton, Qt::LeftButton);
    const bool settled = UiDriver::waitFor(
        [&] { return !answerer.boxes.isEmpty() || !pageHidden(login); }, 60000);
    UiDriver::waitFor([&] { return login->inputsEnabled || !pageHidden(login); }, 5000);
    QTextStream out(stdout);
    out << (!settled ? QStringLiteral("nothing happened")
                     : answerer.boxes.isEmpty() ? QStringLiteral("no box") : answerer.boxes.first().text)
        << "\n"
        << (login->inputsEnabled ? "inputs back" : "inputs off") << "\n"
        << (pageHidden(login) ? "page hidden" : "page shown") << "\n"
        << (moduleMapped() ? "module loaded" : "module not loaded") << "\n";
    out.flush();
    // The web view goes before the application object.
    delete login->thirdPartyLoginWindow;
    login->thirdPartyLoginWindow = nullptr;
    return 0;
}

} // namespace

// A social sign-in whose page cannot run: a box says why, the login window
// takes input again and the program goes on.
class TestSignInRefused : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ViewsController::instance();
        login = UiDriver::loginWindowReadyForSocialSignIn();
        QVERIFY(QTest::qWaitForWindowExposed(login));
    }

    // As root, with the web engine's sandbox on, the engine would end the whole
    // program at its first page. Every network's button gets the box, each time.
    void rootWithTheSandboxOn_data()
    {
        QTest::addColumn<QString>("network");
        QTest::newRow("Facebook") << "facebook";
        QTest::newRow("QQ") << "qq";
        QTest::newRow("Weibo") << "weibo";
    }
    void rootWithTheSandboxOn()
    {
        if (::geteuid() != 0)
            QSKIP("the web engine refuses only the root user");
        QFETCH(QString, network);
        QPushButton* button = network == QLatin1String("facebook") ? login->facebookButton
            : network == QLatin1String("qq")                      ? login->qqButton
                                                                  : login->weiboButton;
        for (int press = 0; press < 2; ++press) {
            answerer.clear();
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(UiDriver::waitFor([&] { return !answerer.boxes.isEmpty(); }));
            QVERIFY(UiDriver::waitFor([&] { return login->inputsEnabled; }, 5000));
            QCOMPARE(answerer.boxes.size(), 1);
            const BoxAnswerer::Box box = answerer.boxes.first();
            QCOMPARE(box.icon, int(QMessageBox::Critical));
            QCOMPARE(box.title, QStringLiteral("Quorva CONNECT"));
            QCOMPARE(box.text, kRootText);
            QCOMPARE(box.parentClass, QStringLiteral("LoginWindow"));
            QCOMPARE(box.buttons, QList<int>{QMessageBox::Ok});
            QVERIFY(pageHidden(login));
            QVERIFY(login->isVisible());
        }
        QVERIFY(TestSupport::logLines(Globals::instance()->logFilePath)
                    .filter(QStringLiteral("[Error]"))
                    .filter(QStringLiteral("cannot run as the root user"))
                    .size()
                >= 2);
    }

    // A copy of this test in a folder of its own, with the module where an
    // installation puts it, or nowhere, or one of another version of the program
    // (an older installation's): without a module of its own build the press
    // gets a box, the log says why, the other module is never loaded and the
    // program goes on.
    void moduleBesideTheProgram_data()
    {
        QTest::addColumn<QString>("modulePlace");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QString>("logged"); // after "The sign-in page cannot open: ", %1 the folder
        const QString name = SignInModule::fileName();
        const QString built = SignInModule::locate(QCoreApplication::applicationDirPath());
        const QString otherBuild =
            QStringLiteral(QUORVA_OTHER_WEBVIEW_VERSION "+") + SignInModule::programBuild().section(QLatin1Char('+'), 1);
        const QStringList working{"no box", "inputs off", "page shown", "module loaded"};
        const QStringList refused{kMissingText, "inputs back", "page hidden", "module not loaded"};
        QTest::newRow("installed") << "lib/quorva-connect" << built << working << "";
        QTest::newRow("next to the program") << "bin" << built << working << "";
        QTest::newRow("missing") << "" << "" << refused
                                 << name + " is in none of %1/bin/" + name + ", %1/lib/quorva-connect/" + name;
        QTest::newRow("another version, installed")
            << "lib/quorva-connect" << QUORVA_OTHER_WEBVIEW << refused
            << QStringLiteral("%1/lib/quorva-connect/%2 is from another version of the program (built with %3; "
                              "this program is %4)")
                   .arg(QStringLiteral("%1"), name, otherBuild, SignInModule::programBuild());
    }
    void moduleBesideTheProgram()
    {
        QFETCH(QString, modulePlace);
        QFETCH(QString, module);
        QFETCH(QStringList, seen);
        QFETCH(QString, logged);
        TestTempDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("bin")));
        const QString copy =
            folder.filePath(QStringLiteral("bin/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        if (!modulePlace.isEmpty()) {
            QVERIFY(QFileInfo(module).isFile());
            QVERIFY(QDir(folder.path()).mkpath(modulePlace));
            QVERIFY(QFile::copy(module, folder.filePath(modulePlace + "/" + SignInModule::fileName())));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kChildMode), QStringLiteral("1"));
        // The sandbox question is settled, so only the module is in question; the
        // engine runs without a GPU here, as in every test.
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        child.setProcessEnvironment(env);
        const int before = cannotOpenLines().size();
        child.start(copy, QStringList());
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
        QCOMPARE(lines, seen);
        const QStringList added = cannotOpenLines().mid(before);
        if (logged.isEmpty()) {
            QCOMPARE(added, QStringList());
        } else {
            QCOMPARE(added.size(), 1);
            const QString reason = QStringLiteral("The sign-in page cannot open: ") + logged.arg(folder.path());
            QVERIFY2(added.first().endsWith(reason), qPrintable(added.first()));
        }
    }

private:
    static QStringList cannotOpenLines()
    {
        return TestSupport::logLines(Globals::instance()->logFilePath)
            .filter(QStringLiteral("[Error]"))
            .filter(QStringLiteral("The sign-in page cannot open: "));
    }

    BoxAnswerer answerer;
    LoginWindow* login = nullptr;
};

int main(int argc, char** argv)
{
    qputenv("LANG", "en_US.UTF-8");
    if (qEnvironmentVariableIsSet(kChildMode))
        return childMain(argc, argv);
    // The web engine's sandbox on, as nobody switched it off.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    UiDriver::prepareWindowsTest();
    TestSignInRefused test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signinrefused.moc"
