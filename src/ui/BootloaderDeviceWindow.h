#pragma once
#include "BaseWindow.h"

class EventArgsDevice;

// The model choice for a watch found in bootloader mode (widgets come with the user interface).
class BootloaderDeviceWindow : public BaseWindow
{
    Q_OBJECT
public:
    static BootloaderDeviceWindow* instance();
    BootloaderDeviceWindow();
    ~BootloaderDeviceWindow() override;

    void setDevice(EventArgsDevice* record);

private:
    EventArgsDevice* device = nullptr; // the window's own copy
};
