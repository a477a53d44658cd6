// Takes the README's pictures of the program as the demo runs it, in the
// language of the settings. docs/screenshots.sh starts the watch emulator and
// the stand-in service as scripts/demo.sh does and runs this once per scene:
//   take-screenshots <folder> <suffix> import
//     the login window; the main window while the demo watch's activities are
//     imported; the import's result
//   take-screenshots <folder> <suffix> model-choice
//     the model choice of a watch that answers only in its bootloader
// The program runs whole (controllers, drivers, service clients); the script
// below clicks its widgets as a user would and answers the firmware offer after
// sign-in with No.
#include "BootloaderDeviceWindow.h"
#include "Composition.h"
#include "DevicesController.h"
#include "LoginWindow.h"
#include "MainWindow.h"
#include "MyCheckBtn.h"
#include "QuorvaLineEdit.h"
#include "SingleObject.h"
#include "Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// The real waits of the program apply: identification, sign-in and the
// version checks take seconds, the import some more.
constexpr int kStepTimeout = 120000;

QString g_folder;
QString g_suffix;
QString g_scene;
int g_failures = 0;
// Set while the import runs: the next box is its result.
bool g_resultExpected = false;
bool g_resultTaken = false;

void fail(const QString& what)
{
    std::fprintf(stderr, "take-screenshots (%s, %s): %s\n", qPrintable(g_scene), qPrintable(g_suffix),
                 qPrintable(what));
    ++g_failures;
}

void save(QWidget* widget, const QString& name)
{
    const QString path = QDir(g_folder).filePath(name + QLatin1Char('-') + g_suffix + QStringLiteral(".png"));
    if (!widget->grab().save(path))
        fail(QStringLiteral("cannot write ") + path);
}

// Waits until a window is shown and drawn, then takes it.
void saveSettled(QWidget* widget, const QString& name)
{
    if (!QTest::qWaitForWindowExposed(widget))
        fail(name + QStringLiteral(": the window was not shown in time"));
    QTest::qWait(300);
    save(widget, name);
}

bool waitFor(const std::function<bool()>& done, const QString& what)
{
    if (QTest::qWaitFor(done, kStepTimeout))
        return true;
    fail(QStringLiteral("no ") + what + QStringLiteral(" in time"));
    return false;
}

bool shown(QWidget* widget)
{
    return widget && widget->isVisible();
}

// Message boxes run their own event loop, so a timer answers them wherever the
// script waits: the firmware offer gets No, the import's result is taken, any
// other box (the bootloader warning) gets its OK.
void answerBoxes()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (QAbstractButton* no = box->button(QMessageBox::No)) {
            no->click();
            return;
        }
        if (g_resultExpected) {
            if (!QTest::qWaitForWindowExposed(box))
                fail(QStringLiteral("the result box was not shown in time"));
            save(box, QStringLiteral("result"));
            g_resultExpected = false;
            g_resultTaken = true;
        }
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
    timer->start(50);
}

void signIn(LoginWindow* login)
{
    login->accountEdit->clear();
    QTest::keyClicks(login->accountEdit, QStringLiteral("demo@quorva.test"));
    QTest::keyClicks(login->passwordEdit, QStringLiteral("demo1234"));
    QTest::mouseClick(login->loginButton, Qt::LeftButton);
}

void importScene()
{
    LoginWindow* login = LoginWindow::instance();
    if (!waitFor([] { return DevicesController::instance()->connectedDeviceCount() == 1; },
                 QStringLiteral("watch found")))
        return;
    saveSettled(login, QStringLiteral("login"));
    signIn(login);
    if (!waitFor([] { return SingleObject<MainWindow>::exists() && shown(MainWindow::instance()); },
                 QStringLiteral("main window")))
        return;
    MainWindow* window = MainWindow::instance();
    // After sign-in the version checks run and the firmware offer comes (answered No).
    if (!waitFor([&] { return window->importButton->isEnabled() && !QApplication::activeModalWidget(); },
                 QStringLiteral("import button enabled")))
        return;
    QTest::qWait(300);
    // Taken at the first step half way through an activity, once the views have
    // written the status line of that step too (they do it right after the bar;
    // the emulator paces its answers like a real line, so no step comes between).
    bool taken = false;
    const QMetaObject::Connection halfWay =
        QObject::connect(window->progressBar, &QProgressBar::valueChanged, [&](int value) {
            const int maximum = window->progressBar->maximum();
            if (taken || value * 2 < maximum || value >= maximum)
                return;
            taken = true;
            QTimer::singleShot(0, window, [window] { save(window, QStringLiteral("main-import")); });
        });
    g_resultExpected = true;
    QTest::mouseClick(window->importButton, Qt::LeftButton);
    waitFor([&] { return taken; }, QStringLiteral("import in progress"));
    QObject::disconnect(halfWay);
    waitFor([] { return g_resultTaken; }, QStringLiteral("import result"));
}

void modelChoiceScene()
{
    LoginWindow* login = LoginWindow::instance();
    if (!waitFor([] { return DevicesController::instance()->bootloaderDeviceCount() == 1; },
                 QStringLiteral("watch in its bootloader found")))
        return;
    signIn(login);
    if (!waitFor([] { return SingleObject<BootloaderDeviceWindow>::exists() && shown(BootloaderDeviceWindow::instance())
                             && !QApplication::activeModalWidget(); },
                 QStringLiteral("model choice")))
        return;
    BootloaderDeviceWindow* choice = BootloaderDeviceWindow::instance();
    // The demo's watch is a Tessor Arda.
    QTest::mouseClick(choice->checkButtons.at(0), Qt::LeftButton);
    saveSettled(choice, QStringLiteral("model-choice"));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4 || (qstrcmp(argv[3], "import") != 0 && qstrcmp(argv[3], "model-choice") != 0)) {
        std::fprintf(stderr, "usage: take-screenshots <folder> <suffix> import|model-choice\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    g_suffix = QString::fromLocal8Bit(argv[2]);
    g_scene = QString::fromLatin1(argv[3]);
    QDir().mkpath(g_folder);

    registerComponents();
    // The program makes its application object itself: the script starts from
    // its constructor, once the login window is up.
    qAddPreRoutine([] {
        answerBoxes();
        auto* start = new QTimer(qApp);
        QObject::connect(start, &QTimer::timeout, [start] {
            if (!SingleObject<LoginWindow>::exists() || !shown(LoginWindow::instance()))
                return;
            start->stop();
            if (g_scene == QLatin1String("import"))
                importScene();
            else
                modelChoiceScene();
            QApplication::quit();
        });
        start->start(50);
    });
    char program[] = "QuorvaCONNECT";
    char* programArgv[] = {program, nullptr};
    const int code = quorvaMain(1, programArgv);
    return code == 0 && g_failures == 0 ? 0 : 1;
}
