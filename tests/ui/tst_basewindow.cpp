/*
 * Drives BaseWindow and its two helper widgets with synthetic events, without showing them on
 * screen. Mouse events come from a helper that takes a global point and maps it into the window,
 * so drag positions can be written in screen coordinates. The remaining tests check the window
 * flags with and without a parent, the geometry of buttons from the two factories, the exact style
 * sheets written by the style setters, and the hover and focus signals.
 */
#include "BaseWindow.h"
#include "QuorvaLineEdit.h"
#include "QuorvaPushButton.h"
#include "UiDriver.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Sends one mouse event with the given global position to the window.
void mouse(QWidget* window, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint global)
{
    // The local position depends on where the window is now, so each event must be sent after any
    // move it relies on.
    QMouseEvent event(type, window->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

} // namespace

// The base of every window: frame, dragging, the image-button factories and
// their style sheets, and the two small widgets that report focus and hover.
class TestBaseWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A top-level BaseWindow gets the frameless, translucent look. Giving it a parent drops both,
    // while the icon is set either way.
    void frameOnlyWithAParent()
    {
        BaseWindow alone;
        QVERIFY(alone.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!alone.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(alone.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!alone.windowIcon().isNull());
        BaseWindow child(&alone);
        QVERIFY(!child.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!child.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!child.windowIcon().isNull());
    }

    // Only a left press starts a drag; the window follows while a button is held;
    // any release ends it.
    void drag_data()
    {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<bool>("heldWhileMoving");
        QTest::addColumn<QPoint>("where");
        // Worked numbers for the left-press row: the window starts at (100,80), the press is at
        // (110,85) and the move at (140,95). The window therefore shifts by (30,10) to (130,90).
        // The other two rows expect it to stay at (100,80).
        QTest::newRow("left press, move with the button held") << int(Qt::LeftButton) << true << QPoint(130, 90);
        QTest::newRow("right press moves nothing") << int(Qt::RightButton) << true << QPoint(100, 80);
        QTest::newRow("moving with no button held moves nothing") << int(Qt::LeftButton) << false << QPoint(100, 80);
    }
    void drag()
    {
        QFETCH(int, pressed);
        QFETCH(bool, heldWhileMoving);
        QFETCH(QPoint, where);
        BaseWindow window;
        window.resize(200, 100);
        window.move(100, 80);
        const auto button = Qt::MouseButton(pressed);
        mouse(&window, QEvent::MouseButtonPress, button, button, QPoint(110, 85));
        // Only a left press sets dragging.
        QCOMPARE(window.dragging, button == Qt::LeftButton);
        mouse(&window, QEvent::MouseMove, Qt::NoButton, heldWhileMoving ? button : Qt::NoButton, QPoint(140, 95));
        QCOMPARE(window.pos(), where);
        // A release with any button ends the drag, so the later move with the left button held
        // leaves the window where it was.
        mouse(&window, QEvent::MouseButtonRelease, button, Qt::NoButton, QPoint(140, 95));
        QVERIFY(!window.dragging);
        mouse(&window, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(180, 120));
        QCOMPARE(window.pos(), where);
    }

    void factories()
    {
        QWidget parent;
        QPushButton* button = BaseWindow::createPushButton(&parent, 585, 298, ":/resources/en_US/P_Login.png");
        QCOMPARE(button->parent(), &parent);
        // Only the corner is passed in. The width and height must come from the picture, since the
        // missing picture below yields 0 by 0.
        QCOMPARE(button->geometry(), QRect(585, 298, 105, 40));
        QVERIFY(button->isFlat());
        QVERIFY(button->testAttribute(Qt::WA_TranslucentBackground));
        QPushButton* hover = BaseWindow::createHoverPushButton(&parent, 691, 11, ":/resources/layout/X.png");
        QVERIFY(qobject_cast<QuorvaPushButton*>(hover));
        QCOMPARE(hover->geometry(), QRect(691, 11, 18, 18));
        // A path that names no picture gives a button nobody can see or click.
        QCOMPARE(BaseWindow::createPushButton(&parent, 5, 5, ":/resources/none.png")->size(), QSize(0, 0));
    }

    void styles()
    {
        QPushButton button;
        BaseWindow::setLanguageButtonStyle(&button, "resources", "en_US", "P_Login");
        // The path is built as ":/" plus folder, language and name plus ".png". The hover rule
        // adds "-on" to the name and the pressed rule adds "-down".
        QCOMPARE(button.styleSheet(),
                 QStringLiteral("QPushButton{border-image: url(:/resources/en_US/P_Login.png);}"
                                "QPushButton:hover{border-image: url(:/resources/en_US/P_Login-on.png);}"
                                "QPushButton:pressed{border-image: url(:/resources/en_US/P_Login-down.png);}"));
        // The disabled look stays, enabled or not, until the normal style is set again.
        BaseWindow::setLanguageDisabledButtonStyle(&button, "resources", "ja_JP", "P_Logout");
        button.setEnabled(true);
        // The disabled style is one rule with the "-x" picture and has no hover or pressed rule.
        QCOMPARE(button.styleSheet(), QStringLiteral("QPushButton{border-image: url(:/resources/ja_JP/P_Logout-x.png);}"));
        BaseWindow::setButtonStyle(&button, "resources/layout", "X");
        // Without a language, the folder and name alone form the path; only the normal rule at the
        // front is checked.
        QVERIFY(button.styleSheet().startsWith(QStringLiteral("QPushButton{border-image: url(:/resources/layout/X.png);}")));
        QLineEdit edit;
        BaseWindow::setLanguageLineEditStyle(&edit, "resources", "zh_TW", "email");
        QCOMPARE(edit.styleSheet(), QStringLiteral("QLineEdit{border-image: url(:/resources/zh_TW/email.png);}"));
        BaseWindow::clearStyleSheet(&edit);
        QVERIFY(edit.styleSheet().isEmpty());
    }

    void widgetSignals()
    {
        QuorvaPushButton button(nullptr);
        QSignalSpy in(&button, &QuorvaPushButton::mouseIn);
        QSignalSpy out(&button, &QuorvaPushButton::mouseOut);
        QEvent enter(QEvent::Enter);
        // sendEvent delivers at once, so each signal has fired by the time its count is checked.
        QApplication::sendEvent(&button, &enter);
        QCOMPARE(in.count(), 1);
        QCOMPARE(out.count(), 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QCOMPARE(out.count(), 1);

        QuorvaLineEdit edit(nullptr);
        QSignalSpy focus(&edit, &QuorvaLineEdit::focus);
        QSignalSpy unfocus(&edit, &QuorvaLineEdit::unfocus);
        QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(&edit, &focusIn);
        QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(&edit, &focusOut);
        QCOMPARE(focus.count(), 1);
        QCOMPARE(unfocus.count(), 1);
    }
};

QUORVA_WINDOWS_TEST_MAIN(TestBaseWindow)

#include "tst_basewindow.moc"
