/*
 * Keeps the model's device type alongside the radio button's label.
 */
#include "QDeviceRadioButton.h"

QDeviceRadioButton::QDeviceRadioButton(const QString& text, int deviceType, QWidget* parent)
    : QRadioButton(text, parent)
    , type(deviceType)
{
}
