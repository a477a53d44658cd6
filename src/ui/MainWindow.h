#pragma once
#include "BaseWindow.h"

#include <QMap>

class ActivityLogWindow;
class QComboBox;
class QLabel;
class QProgressBar;

// The window the user works in after signing in: import, firmware update,
// program version check, logout, upload log, language, progress and status.
// It does no work itself; each control sends one bus message or opens a page,
// and the views controller drives it through its public operations.
class MainWindow : public BaseWindow
{
    Q_OBJECT
public:
    static MainWindow* instance();
    MainWindow();
    ~MainWindow() override;

    void checkAppVersion();
    void showWindow();
    void refreshTexts();
    void updateDeviceImage();
    void setProgressRange(int maximum);
    void setProgressValue(int value);
    void addProgressValue(int n);
    void setStatusText(const QString& text);
    void showProgress();
    void hideProgress();
    void ensureLogWindow();

    QPushButton* closeButton = nullptr;
    QPushButton* upgradeButton = nullptr;
    QPushButton* newVersionButton = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* logoutButton = nullptr;
    QPushButton* uploadLogButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* runSiteLabel = nullptr;
    QLabel* appChangeLogLabel = nullptr;
    QLabel* fwChangeLogLabel = nullptr;
    QComboBox* languageBox = nullptr;
    ActivityLogWindow* logWindow = nullptr;
    QMap<QString, int> appChangeLogX;
    QMap<QString, int> fwChangeLogX;
    QMap<QString, QString> fwChangeLogUrls;

public Q_SLOTS:
    void handleUpgradeFirmware();
    void handleUpgradeConnect();
    void handleSyncData();
    void handleLogout();
    void setEnableAllComponents(bool on);
    void setEnableDeviceRelatedComponents(bool on);
    void handleToQuorva();
    void handleShowLog();
    void handleShowFwChangeLog();
    void handleShowAppChangeLog();

private Q_SLOTS:
    void _switchLanguages(int index);

private:
    void styleButton(QPushButton* button, bool enabled);
};
