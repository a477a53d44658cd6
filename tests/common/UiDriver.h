#pragma once
// Test helpers for the windows: answering the modal boxes the code under test
// opens, recording the addresses it would open in a browser, and recording the
// controller-bus messages a controller sends on.

#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class LoginWindow;
namespace Platform { class SecretStore; }

// Answers every modal message box while it is alive: records what the box
// showed and clicks the next planned answer (OK when none is planned). It watches from a short timer, which runs inside the box's
// own event loop. A box without a planned answer that has no OK is answered
// with its escape button (Close, No), so nothing is started by accident.
class BoxAnswerer : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        int icon = 0;
        QString title;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QList<int> buttons;          // standard buttons, in the box's order
        QMap<int, QString> labels;   // standard button -> its text
        QString parentClass;         // class of the box's parent window ("" when none)
        int defaultButton = 0;
        int answered = 0;            // the button clicked
        QStringList checkBoxes;      // labels of extra check buttons
    };
    using BoxHook = std::function<void(QMessageBox*)>;

    BoxAnswerer();
    ~BoxAnswerer() override;

    // The answers for the next boxes, in order; a hook runs before the click.
    // With QMessageBox::NoButton nothing is clicked: the hook answers (with a key, say).
    void plan(int button, BoxHook hook = {});
    void clear();

    QList<Box> boxes;

private:
    void poll();

    struct Planned
    {
        int button;
        BoxHook hook;
    };
    QList<Planned> planned;
    QTimer timer;
};

// Every address the code under test opens in the desktop browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    UrlRecorder();
    ~UrlRecorder() override;
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url);
};

// What a controller emits on its controllersCommunication signal.
class BusLog : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        int controller;
        int action;
        QObject* args;  // identity only: the sender may have deleted it since
    };
    template <typename Sender>
    void watch(Sender* sender)
    {
        connect(sender, &Sender::controllersCommunication, this, &BusLog::record);
    }
    QList<QPair<int, int>> pairs() const;
    QList<Entry> entries;
    void clear() { entries.clear(); }

public Q_SLOTS:
    void record(int controller, int action, QObject* args);
};

namespace UiDriver {
// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

// Prepares a windows test once its application object exists: Globals with an
// in-memory credential store (the given one, or a private one).
void prepareWindowsTest(Platform::SecretStore* store = nullptr);

// The login window shown, with the watch check settled and nothing saved to sign
// in with: a press on a social button opens that network's page at once.
LoginWindow* loginWindowReadyForSocialSignIn();
}

// main() of a windows test class.
#define QUORVA_WINDOWS_TEST_MAIN(TestClass)                                                                            \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        qputenv("LANG", "en_US.UTF-8"); /* the windows speak English, whatever the machine's locale */                 \
        QApplication app(argc, argv);                                                                                  \
        UiDriver::prepareWindowsTest();                                                                                \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
