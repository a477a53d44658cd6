#pragma once
#include <QWidget>

// Base of every window: frameless, and the signal through which windows send
// controller-bus messages.
class BaseWindow : public QWidget
{
    Q_OBJECT
public:
    explicit BaseWindow(QWidget* parent = nullptr);

Q_SIGNALS:
    void controllersCommunication(int controller, int action, QObject* args);
};
