#pragma once
#include "BaseWindow.h"

// The login window (its widgets come with the user interface).
class LoginWindow : public BaseWindow
{
    Q_OBJECT
public:
    static LoginWindow* instance();
    LoginWindow();

    void autoLogin();
    void showWindow();
    void setInputsEnabled(bool enabled);
    bool inputsEnabled() const { return inputsOn; }

public Q_SLOTS:
    void handleInnerCommunication(int controller, int action, QObject* args);

private:
    bool inputsOn = true;
};
