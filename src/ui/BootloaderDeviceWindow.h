#pragma once
#include "BaseWindow.h"

#include <QList>

class EventArgsDevice;
class MyCheckBtn;

// The model choice for a watch found only in bootloader mode, shown after login:
// five model buttons and an update button.
class BootloaderDeviceWindow : public BaseWindow
{
    Q_OBJECT
public:
    static BootloaderDeviceWindow* instance();
    BootloaderDeviceWindow();
    ~BootloaderDeviceWindow() override;

    MyCheckBtn* createCheckButton(int deviceType, bool checked, int x, int y, const QString& checkedImage,
                                  const QString& uncheckedImage);
    // Copies the record; the caller keeps its own.
    void setDevice(EventArgsDevice* record);
    void updateLanguage();
    void showBootloaderWarning();

    QPushButton* closeButton = nullptr;
    QPushButton* updateButton = nullptr;
    QList<MyCheckBtn*> checkButtons;
    EventArgsDevice* device = nullptr; // the window's own copy

public Q_SLOTS:
    void handleClick();
    void handleUpdate();
};
