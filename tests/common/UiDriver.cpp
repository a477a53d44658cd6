/*
 * Drives the windows in tests. BoxAnswerer checks every 5 ms for a visible modal QMessageBox,
 * records what it shows and clicks a planned answer. UrlRecorder takes over http and https links
 * opened through QDesktopServices. BusLog stores the bus messages it receives. The UiDriver
 * functions set up Globals and the login window.
 */
#include "UiDriver.h"

#include "Globals.h"
#include "LoginWindow.h"
#include "TestSupport.h"
#include "TimingProfile.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDeadlineTimer>
#include <QtTest>

BoxAnswerer::BoxAnswerer()
{
    // A timer keeps firing inside the nested event loop a modal box runs, so it sees boxes opened
    // with exec().
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
    timer.start();
}

BoxAnswerer::~BoxAnswerer() = default;

void BoxAnswerer::plan(int button, BoxHook hook)
{
    planned.append({button, std::move(hook)});
}

void BoxAnswerer::clear()
{
    planned.clear();
    boxes.clear();
}

void BoxAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The mark makes sure each box is answered only once, even though it stays the active modal
    // widget until the queued click lands.
    if (!box || !box->isVisible() || box->property("answeredByTest").toBool())
        return;
    box->setProperty("answeredByTest", true);
    Box seen;
    seen.icon = box->icon();
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.format = box->textFormat();
    seen.parentClass = box->parentWidget() ? QString::fromLatin1(box->parentWidget()->metaObject()->className())
                                           : QString();
    for (QAbstractButton* button : box->buttons()) {
        const int standard = box->standardButton(button);
        if (standard != QMessageBox::NoButton) {
            seen.buttons.append(standard);
            seen.labels.insert(standard, button->text());
        } else if (qobject_cast<QCheckBox*>(button)) {
            seen.checkBoxes.append(button->text());
        }
    }
    if (QAbstractButton* def = box->defaultButton())
        seen.defaultButton = box->standardButton(def);
    // When no answer is planned, OK is the default.
    Planned next{QMessageBox::Ok, {}};
    if (!planned.isEmpty())
        next = planned.takeFirst();
    // A NoButton plan records the box before the hook runs and leaves answered at 0. The hook
    // alone has to close the box.
    if (next.button == QMessageBox::NoButton) {
        boxes.append(seen);
        if (next.hook)
            next.hook(box);
        return;
    }
    if (next.hook)
        next.hook(box);
    QAbstractButton* target = box->button(QMessageBox::StandardButton(next.button));
    // When the planned button is missing, Close, No and Cancel are tried in that order, and then
    // the first button. A box with no buttons gets no click, and answered stays 0.
    for (QMessageBox::StandardButton harmless : {QMessageBox::Close, QMessageBox::No, QMessageBox::Cancel}) {
        if (!target)
            target = box->button(harmless);
    }
    if (!target && !box->buttons().isEmpty())
        target = box->buttons().first();
    seen.answered = target ? box->standardButton(target) : 0;
    boxes.append(seen);
    if (target)
        QTimer::singleShot(0, target, &QAbstractButton::click);
}

UrlRecorder::UrlRecorder()
{
    // The handler is invoked by its slot name, so open must stay a slot.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
}

UrlRecorder::~UrlRecorder()
{
    // Unregistering stops later links from being sent to a destroyed recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void UrlRecorder::open(const QUrl& url)
{
    urls.append(url);
}

QList<QPair<int, int>> BusLog::pairs() const
{
    QList<QPair<int, int>> out;
    for (const Entry& e : entries)
        out.append({e.controller, e.action});
    return out;
}

void BusLog::record(int controller, int action, QObject* args)
{
    entries.append({controller, action, args});
}

namespace UiDriver {

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

void prepareWindowsTest(Platform::SecretStore* store)
{
    // The private store is static, so it lasts as long as Globals might use it.
    static TestSupport::MemorySecretStore own;
    Globals::setSecretStoreForConstruction(store ? store : &own);
    // instance() is called only after the store has been handed over.
    Globals::instance();
}

LoginWindow* loginWindowReadyForSocialSignIn()
{
    TimingProfile::current().loginCheckInterval = 1;
    Globals* g = Globals::instance();
    g->deviceCheckDone = true;
    g->loginWithoutCheck = true;
    // With the saved ID and token cleared, the window has nothing to sign in with on its own.
    g->accessUID.clear();
    g->accessToken.clear();
    LoginWindow* login = LoginWindow::instance();
    login->showWindow();
    return login;
}

} // namespace UiDriver
