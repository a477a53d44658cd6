#pragma once
#include <QRadioButton>

// A radio button that names the model (device type) it stands for.
class QDeviceRadioButton : public QRadioButton
{
    Q_OBJECT
public:
    QDeviceRadioButton(const QString& text, int deviceType, QWidget* parent);
    int deviceType() const { return type; }

private:
    int type = 0;
};
