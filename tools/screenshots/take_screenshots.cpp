// Saves the windows of the program, in the language of the settings, as PNG
// pictures: the login window, the main window during an import, the result box
// of an import and the model choice window.
//   take-screenshots <folder> <suffix>
// Nothing is sent anywhere: the controllers' hub is never created, so the
// windows' messages stop at the views controller.
#include "ActionsEnum.h"
#include "BootloaderDeviceWindow.h"
#include "EventArgs.h"
#include "Globals.h"
#include "LoginWindow.h"
#include "MainWindow.h"
#include "MyCheckBtn.h"
#include "ViewsController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

QString g_folder;
QString g_suffix;
int g_failures = 0;

void save(QWidget* widget, const QString& name)
{
    QApplication::processEvents();
    if (!QTest::qWaitForWindowExposed(widget))
        std::fprintf(stderr, "a window was not shown in time\n");
    QTest::qWait(300);
    const QString path = QDir(g_folder).filePath(name + QLatin1Char('-') + g_suffix + QStringLiteral(".png"));
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

// Grabs the next message box when it shows, then closes it with OK.
void grabNextBox(const QString& name)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, name] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        save(box, name);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
    });
    timer->start(50);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: take-screenshots <folder> <suffix>\n");
        return 2;
    }
    Globals::setProgramPath(argv[0]);
    Globals* g = Globals::instance();
    g_folder = QString::fromLocal8Bit(argv[1]);
    g_suffix = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(g_folder);

    LoginWindow* login = LoginWindow::instance();
    login->move(40, 40);
    login->showWindow();
    save(login, QStringLiteral("login"));
    login->hide();

    // The main window of a Brio while its activities are read.
    g->currentDeviceType = 3;
    MainWindow* window = MainWindow::instance();
    window->move(40, 40);
    window->showWindow();
    ViewsController* views = ViewsController::instance();
    views->handleControllersCommunication(1, ActionsEnum::ActionShowProgress, nullptr);
    auto* progress = new EventArgsSyncDataProgress();
    progress->total = 9;
    progress->index = 4;
    progress->itemTotal = 3600;
    progress->itemDone = 2250;
    views->handleControllersCommunication(1, ActionsEnum::ActionActivitySyncProgress, progress);
    delete progress;
    save(window, QStringLiteral("main-import"));

    // Its result.
    auto* result = new EventArgsSyncDataResult();
    result->added = 9;
    result->total = 9;
    grabNextBox(QStringLiteral("result"));
    views->handleControllersCommunication(1, ActionsEnum::ActionSyncDataSucceeded, result);
    delete result;
    window->hide();

    BootloaderDeviceWindow* choice = BootloaderDeviceWindow::instance();
    choice->updateLanguage();
    choice->checkButtons.at(1)->click();
    choice->move(40, 40);
    choice->show();
    save(choice, QStringLiteral("model-choice"));
    return g_failures == 0 ? 0 : 1;
}
