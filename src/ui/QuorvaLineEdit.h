#pragma once
#include <QLineEdit>

// A line edit that reports gaining and losing the keyboard focus, before it
// shows or hides its cursor.
class QuorvaLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit QuorvaLineEdit(QWidget* parent = nullptr);

Q_SIGNALS:
    void focus();
    void unfocus();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
