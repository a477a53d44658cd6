/*
 * Forwards focus changes as signals, then lets QLineEdit handle them as usual.
 */
#include "QuorvaLineEdit.h"

QuorvaLineEdit::QuorvaLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

void QuorvaLineEdit::focusInEvent(QFocusEvent* event)
{
    Q_EMIT focus();
    QLineEdit::focusInEvent(event);
}

void QuorvaLineEdit::focusOutEvent(QFocusEvent* event)
{
    Q_EMIT unfocus();
    QLineEdit::focusOutEvent(event);
}
