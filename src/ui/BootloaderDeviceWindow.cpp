/*
 * A single top-level window that asks which model a watch found in bootloader mode is. It builds
 * one exclusive check button for each entry of ModelChoice::kModels and keeps its own copy of the
 * device record, filled through setDevice. The update button passes the checked model and that
 * record to ModelChoice::apply. When the call succeeds, the window hides and shows the main
 * window. Its bus messages go to ViewsController's handler.
 */
#include "BootloaderDeviceWindow.h"

#include "EventArgs.h"
#include "Globals.h"
#include "MainWindow.h"
#include "ModelChoice.h"
#include "MyCheckBtn.h"
#include "SingleObject.h"
#include "ViewsController.h"

#include <QMessageBox>
#include <QPushButton>

BootloaderDeviceWindow* BootloaderDeviceWindow::instance()
{
    return SingleObject<BootloaderDeviceWindow>::instance();
}

// device is allocated here and deleted in the destructor, and setDevice copies into it, so it is
// never null while the window lives.
BootloaderDeviceWindow::BootloaderDeviceWindow()
    : BaseWindow(nullptr)
    , device(new EventArgsDevice())
{
    setFixedSize(493, 367);
    closeButton = createPushButton(this, 450, 12, QStringLiteral(":/resources/layout/X.png"));
    setButtonStyle(closeButton, QStringLiteral("resources/layout"), QStringLiteral("X"));
    connect(closeButton, &QPushButton::clicked, this, &BootloaderDeviceWindow::handleClose);
    // The buttons are stacked at x 150 at each model's own y. None starts checked, so handleUpdate
    // does nothing until the user picks one.
    for (const ModelChoice::Model& model : ModelChoice::kModels) {
        MyCheckBtn* button = createCheckButton(model.deviceType, false, 150, model.y,
                                               QLatin1String(model.checkedImage), QLatin1String(model.uncheckedImage));
        connect(button, &QPushButton::clicked, this, &BootloaderDeviceWindow::handleClick);
    }
    const QString lang = Globals::instance()->lang;
    // The update button's pictures come from the folder named by the language as it stands; only
    // the background in updateLanguage falls back to en_US.
    updateButton = createPushButton(this, 147, 310, QStringLiteral(":/resources/%1/P_Updata-Tessor.png").arg(lang));
    setLanguageButtonStyle(updateButton, QStringLiteral("resources"), lang, QStringLiteral("P_Updata-Tessor"));
    connect(updateButton, &QPushButton::clicked, this, &BootloaderDeviceWindow::handleUpdate);
    connect(this, &BaseWindow::controllersCommunication, ViewsController::instance(),
            &ViewsController::handleControllersCommunication);
}

BootloaderDeviceWindow::~BootloaderDeviceWindow()
{
    delete device;
}

MyCheckBtn* BootloaderDeviceWindow::createCheckButton(int deviceType, bool checked, int x, int y,
                                                      const QString& checkedImage, const QString& uncheckedImage)
{
    auto* button = new MyCheckBtn(this, deviceType, x, y, checkedImage, uncheckedImage);
    button->setChecked(checked);
    checkButtons.append(button);
    return button;
}

void BootloaderDeviceWindow::setDevice(EventArgsDevice* record)
{
    ModelChoice::copyRecord(record, device);
}

void BootloaderDeviceWindow::updateLanguage()
{
    // These are the languages with their own background picture; any other value, such as "de_DE",
    // keeps the en_US background.
    static const char* const kLanguages[] = {"en_US", "ja_JP", "zh_CN", "zh_TW"};
    const QString lang = Globals::instance()->lang;
    QString folder = QStringLiteral("en_US");
    for (const char* known : kLanguages) {
        if (lang == QLatin1String(known))
            folder = lang;
    }
    backgroundImage = QStringLiteral(":/resources/%1/bootBG.png").arg(folder);
    setLanguageButtonStyle(updateButton, QStringLiteral("resources"), lang, QStringLiteral("P_Updata-Tessor"));
    update();
}

void BootloaderDeviceWindow::showBootloaderWarning()
{
    QMessageBox::critical(this, Globals::instance()->appDisplayName, tr("BootloaderWarning"), QMessageBox::Ok);
}

void BootloaderDeviceWindow::handleClick()
{
    // All buttons are unchecked before the sender is checked, so at most one model is chosen, and
    // clicking the checked one leaves it checked.
    for (MyCheckBtn* button : checkButtons)
        button->setChecked(false);
    if (auto* clicked = qobject_cast<MyCheckBtn*>(sender()))
        clicked->setChecked(true);
}

void BootloaderDeviceWindow::handleUpdate()
{
    // The first checked button is used. If ModelChoice::apply fails, the window stays open; with
    // nothing checked, the loop ends with no effect.
    for (MyCheckBtn* button : checkButtons) {
        if (!button->isChecked())
            continue;
        if (!ModelChoice::apply(button->deviceType(), device))
            return;
        hide();
        MainWindow::instance()->showWindow();
        return;
    }
}
