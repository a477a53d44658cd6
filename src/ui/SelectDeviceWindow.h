#pragma once
#include "BaseWindow.h"

class EventArgsDevice;
class QGroupBox;

// The plain dialog form of the model choice: five radio buttons and "OK".
class SelectDeviceWindow : public BaseWindow
{
    Q_OBJECT
public:
    SelectDeviceWindow(QWidget* parent, EventArgsDevice* record);
    ~SelectDeviceWindow() override;

    void setDevice(EventArgsDevice* record);
    void showBootloaderWarning();

    QGroupBox* groupBox = nullptr;
    QPushButton* okButton = nullptr;
    EventArgsDevice* device = nullptr; // the window's own copy

public Q_SLOTS:
    void handleUpdate();
};
