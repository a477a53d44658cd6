/*
 * Emits mouseIn and mouseOut as the pointer crosses the button, then leaves the usual hover
 * handling to QPushButton.
 */
#include "QuorvaPushButton.h"

QuorvaPushButton::QuorvaPushButton(QWidget* parent)
    : QPushButton(parent)
{
}

void QuorvaPushButton::enterEvent(QEvent* event)
{
    Q_EMIT mouseIn();
    QPushButton::enterEvent(event);
}

void QuorvaPushButton::leaveEvent(QEvent* event)
{
    Q_EMIT mouseOut();
    QPushButton::leaveEvent(event);
}
