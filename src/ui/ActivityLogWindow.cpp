/*
 * A fixed 300 x 350 text view filling the upload-log window; setLogText replaces its contents and
 * scrolls to the end.
 */
#include "ActivityLogWindow.h"

#include <QTextCursor>
#include <QTextEdit>

ActivityLogWindow::ActivityLogWindow(QWidget* parent)
    : BaseWindow(parent)
    , logView(new QTextEdit(this))
{
    logView->setGeometry(0, 0, 300, 350);
    logView->setTextInteractionFlags(Qt::TextBrowserInteraction);
}

ActivityLogWindow::~ActivityLogWindow() = default;

void ActivityLogWindow::setLogText(const QString& text)
{
    logView->setPlainText(text);
    // Moving a copy of the cursor to End and setting it back scrolls the view to the last line.
    QTextCursor cursor = logView->textCursor();
    cursor.movePosition(QTextCursor::End);
    logView->setTextCursor(cursor);
}
