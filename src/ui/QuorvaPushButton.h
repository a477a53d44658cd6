#pragma once
#include <QPushButton>

// A push button that reports the mouse entering and leaving it.
class QuorvaPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit QuorvaPushButton(QWidget* parent = nullptr);

Q_SIGNALS:
    void mouseIn();
    void mouseOut();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
