/*
 * Builds the plain model-choice dialog and carries out the user's pick. The constructor lists one
 * radio button per ModelChoice model and copies the given record into the window's own record,
 * which the destructor deletes. On OK, the checked button's type and that record go to
 * ModelChoice::apply. On success, this dialog and its parent hide and the main window is shown.
 */
#include "SelectDeviceWindow.h"

#include "EventArgs.h"
#include "Globals.h"
#include "MainWindow.h"
#include "ModelChoice.h"
#include "QDeviceRadioButton.h"
#include "ViewsController.h"

#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

SelectDeviceWindow::SelectDeviceWindow(QWidget* parent, EventArgsDevice* record)
    : BaseWindow(parent)
    , groupBox(new QGroupBox(this))
    , device(new EventArgsDevice())
{
    auto* layout = new QVBoxLayout(groupBox);
    auto* label = new QLabel(tr("SelectDevice"), groupBox);
    label->setWordWrap(true);
    layout->addWidget(label);
    bool first = true;
    for (const ModelChoice::Model& model : ModelChoice::kModels) {
        auto* radio = new QDeviceRadioButton(QLatin1String(model.label), model.deviceType, groupBox);
        // The first model starts checked, and the buttons share one parent and so exclude each
        // other, so exactly one is checked when OK is pressed.
        radio->setChecked(first);
        first = false;
        layout->addWidget(radio);
    }
    okButton = new QPushButton(QStringLiteral("OK"), groupBox);
    layout->addWidget(okButton);
    connect(okButton, &QPushButton::clicked, this, &SelectDeviceWindow::handleUpdate);
    setCentralWidget(groupBox);
    setWindowFlags(Qt::Dialog);
    setDevice(record);
    connect(this, &BaseWindow::controllersCommunication, ViewsController::instance(),
            &ViewsController::handleControllersCommunication);
}

SelectDeviceWindow::~SelectDeviceWindow()
{
    delete device;
}

void SelectDeviceWindow::setDevice(EventArgsDevice* record)
{
    ModelChoice::copyRecord(record, device);
}

void SelectDeviceWindow::showBootloaderWarning()
{
    QMessageBox::critical(this, Globals::instance()->appDisplayName, tr("BootloaderWarning"), QMessageBox::Ok);
}

void SelectDeviceWindow::handleUpdate()
{
    // Direct children are enough because the layout made the group box the parent of each radio
    // button.
    const auto radios = groupBox->findChildren<QDeviceRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (QDeviceRadioButton* radio : radios) {
        if (!radio->isChecked())
            continue;
        // On failure the dialog stays open for another try.
        if (!ModelChoice::apply(radio->deviceType(), device))
            return;
        hide();
        if (parentWidget())
            parentWidget()->hide();
        MainWindow::instance()->showWindow();
        return;
    }
}
