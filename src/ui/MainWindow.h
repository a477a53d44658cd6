#pragma once
#include "BaseWindow.h"

// The main window (its widgets come with the user interface).
class MainWindow : public BaseWindow
{
    Q_OBJECT
public:
    static MainWindow* instance();
    MainWindow();

    void checkAppVersion();
    void handleUpgradeConnect();
    void setEnableAllComponents(bool enabled);
};
