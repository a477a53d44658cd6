/*
 * Builds the main window shown after sign-in and keeps it in step with the current watch and
 * language. Two static tables drive it. The model rows pick the background picture, the firmware
 * change-log pages and which controls are visible. The button-image rows let one routine give each
 * of six picture buttons its enabled or disabled look in the current language. Several clicks lock
 * the controls and send a message over the controllers bus. showWindow is the common refresh: it
 * rematches the model, repaints, and reapplies texts, styles and the language list.
 */
#include "MainWindow.h"

#include "ActionsEnum.h"
#include "ActivityLogWindow.h"
#include "BaseDevice.h"
#include "ControllersEnum.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "ModelTable.h"
#include "SingleObject.h"
#include "ViewsController.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

namespace {

using A = ActionsEnum;

// One row per model the main window can show; its class name and firmware page
// come from the model table. In local-file mode a row of a model that can be
// replayed matches the replayed class name instead of the device type.
struct ModelRow
{
    // Compared with the current device type, and used as the key into the model table for the
    // class name and the firmware page key.
    int deviceType;
    // Read only in local-file mode, where it switches the match from device type to replayed class
    // name.
    bool replayable;
    const char* background;
    // False hides the import, upload-log, run-site and both change-log controls while this model
    // is current.
    bool shown;
};

// Searched in order and the first match wins, so a type listed twice would only ever use its first
// row.
const ModelRow kModelRows[] = {
    {BaseDevice::DeviceTessorArda, true, ":/resources/layout/Import.png", true},
    {BaseDevice::DeviceVela, false, ":/resources/layout/Import_Vela.png", false},
    {BaseDevice::DeviceTessorBrio, true, ":/resources/layout/Import_Brio.png", true},
    {BaseDevice::DeviceTessorCiva, true, ":/resources/layout/Import_Civa.png", true},
    {BaseDevice::DeviceVelaX, false, ":/resources/layout/Import_VelaX.png", false},
    {BaseDevice::DeviceVelaWatch, true, ":/resources/layout/Import_VelaWatch.png", true},
    {BaseDevice::DeviceTessorCivaPlus, true, ":/resources/layout/Import_CivaPlus.png", true},
    {BaseDevice::DeviceTessorBrio2, false, ":/resources/layout/Import_Brio2.png", true},
};

// The firmware page table a model row's page key names; null for none.
const QMap<QString, QString>* firmwarePages(const Globals* g, const QString& key)
{
    // Pointers to members let one table name each page map in Globals; the pointer returned points
    // into that Globals object.
    static const struct
    {
        const char* key;
        QMap<QString, QString> Globals::*pages;
    } kPages[] = {
        {"arda", &Globals::ardaFirmwarePageUrls},         {"brio", &Globals::brioFirmwarePageUrls},
        {"brio2", &Globals::brio2FirmwarePageUrls},       {"civa", &Globals::civaFirmwarePageUrls},
        {"civaPlus", &Globals::civaPlusFirmwarePageUrls}, {"velaWatch", &Globals::velaWatchFirmwarePageUrls},
    };
    // Linear search; an unknown or empty key falls through to null, and the caller then keeps the
    // pages it already had.
    for (const auto& row : kPages) {
        if (key == QLatin1String(row.key))
            return &(g->*row.pages);
    }
    return nullptr;
}

} // namespace

MainWindow* MainWindow::instance()
{
    // The bus signal is connected before the version check because checkAppVersion sends a message
    // at once, and a signal sent unconnected would reach no one.
    return SingleObject<MainWindow>::instance([](MainWindow* window) {
        connect(window, &BaseWindow::controllersCommunication, ViewsController::instance(),
                &ViewsController::handleControllersCommunication);
        window->checkAppVersion();
    });
}

MainWindow::MainWindow()
    : BaseWindow(nullptr)
{
    setFixedSize(720, 350);
    // Left edge of the app change-log link per language; a language not listed here gets x = 0
    // through value(lang, 0).
    appChangeLogX = {{QStringLiteral("en_US"), 307}, {QStringLiteral("ja_JP"), 317},
                     {QStringLiteral("zh_CN"), 323}, {QStringLiteral("zh_TW"), 323}};
    fwChangeLogX = {{QStringLiteral("en_US"), 535}, {QStringLiteral("ja_JP"), 525},
                    {QStringLiteral("zh_CN"), 552}, {QStringLiteral("zh_TW"), 552}};
    const Globals* g = Globals::instance();
    // The Arda pages and picture serve until updateDeviceImage finds the current model.
    fwChangeLogUrls = g->ardaFirmwarePageUrls;
    backgroundImage = QStringLiteral(":/resources/layout/Import.png");
    const QString lang = g->lang;
    // Per-language resource path; for example, lang en_US and name P_Logout give
    // :/resources/en_US/P_Logout.png.
    const auto languagePicture = [&](const char* name) {
        return QStringLiteral(":/resources/%1/%2.png").arg(lang, QLatin1String(name));
    };

    closeButton = createPushButton(this, 691, 6, QStringLiteral(":/resources/layout/X.png"));
    connect(closeButton, &QPushButton::clicked, this, &MainWindow::handleClose);
    upgradeButton = createPushButton(this, 500, 250, languagePicture("P_Updata-Tessor"));
    connect(upgradeButton, &QPushButton::clicked, this, &MainWindow::handleUpgradeFirmware);
    // Centred at 600 like the layout's 150 px from 525, but as wide as the free
    // space there, so a longer translation is not clipped.
    fwChangeLogLabel = createLabel(this, QRect(490, 278, 220, 30), Qt::AlignHCenter, 10);
    connect(fwChangeLogLabel, &QLabel::linkActivated, this, &MainWindow::handleShowFwChangeLog);
    newVersionButton = createPushButton(this, 270, 250, languagePicture("P_New-Version"));
    connect(newVersionButton, &QPushButton::clicked, this, &MainWindow::handleUpgradeConnect);
    appChangeLogLabel = createLabel(this, QRect(appChangeLogX.value(lang, 0), 278, 150, 30), Qt::AlignLeft, 10);
    connect(appChangeLogLabel, &QLabel::linkActivated, this, &MainWindow::handleShowAppChangeLog);
    importButton = createPushButton(this, 40, 250, languagePicture("P_import-data"));
    connect(importButton, &QPushButton::clicked, this, &MainWindow::handleSyncData);
    logoutButton = createPushButton(this, 610, 305, languagePicture("P_Logout"));
    connect(logoutButton, &QPushButton::clicked, this, &MainWindow::handleLogout);
    uploadLogButton = createPushButton(this, 525, 305, languagePicture("Upload_Log"));
    connect(uploadLogButton, &QPushButton::clicked, this, &MainWindow::handleShowLog);
    // The log window is made on first use by ensureLogWindow.
    logWindow = nullptr;

    progressBar = new QProgressBar(this);
    progressBar->setGeometry(5, 340, 710, 10);
    // 0 to 100 until setProgressRange sets another maximum.
    progressBar->setRange(0, 100);
    progressBar->setTextVisible(false);
    statusLabel = createLabel(this, QRect(5, 320, 500, 20), Qt::AlignLeft | Qt::AlignVCenter, 12);
    statusLabel->setText(QString());
    // Bar and status line stay hidden until showProgress.
    progressBar->hide();
    statusLabel->hide();

    languageBox = new QComboBox(this);
    languageBox->setGeometry(608, 25, 102, 23);
    languageBox->setFont(timersFont(10));
    runSiteLabel = createLabel(this, QRect(560, 48, 150, 30), Qt::AlignRight, 10);
    connect(runSiteLabel, &QLabel::linkActivated, this, &MainWindow::handleToQuorva);

    // refreshTexts is also where the language box gets connected to _switchLanguages, so the
    // constructor makes no connection of its own for it.
    refreshTexts();
}

MainWindow::~MainWindow() = default;

namespace {

// The picture set of each of the six buttons, in the order they are restyled.
struct ButtonImage
{
    QPushButton* MainWindow::*button;
    const char* folder;
    bool perLanguage;
    const char* name;
};

const ButtonImage kButtonImages[] = {
    {&MainWindow::closeButton, "resources/layout", false, "X"},
    {&MainWindow::importButton, "resources", true, "P_import-data"},
    {&MainWindow::upgradeButton, "resources", true, "P_Updata-Tessor"},
    {&MainWindow::newVersionButton, "resources", true, "P_New-Version"},
    {&MainWindow::logoutButton, "resources", true, "P_Logout"},
    {&MainWindow::uploadLogButton, "resources", true, "Upload_Log"},
};

const ButtonImage* findButtonImage(const MainWindow* window, const QPushButton* button)
{
    for (const auto& row : kButtonImages) {
        if (window->*row.button == button)
            return &row;
    }
    return nullptr;
}

} // namespace

void MainWindow::styleButton(QPushButton* button, bool enabled)
{
    // Only the six buttons in kButtonImages can be restyled; any other button is left as it is.
    const ButtonImage* row = findButtonImage(this, button);
    if (!row)
        return;
    const QString folder = QLatin1String(row->folder);
    const QString name = QLatin1String(row->name);
    const QString lang = Globals::instance()->lang;
    // Per-language buttons take their pictures from the current language's folder, and the close
    // button takes its pictures from the shared layout folder.
    if (row->perLanguage) {
        if (enabled)
            setLanguageButtonStyle(button, folder, lang, name);
        else
            setLanguageDisabledButtonStyle(button, folder, lang, name);
    } else if (enabled) {
        setButtonStyle(button, folder, name);
    } else {
        setDisabledButtonStyle(button, folder, name);
    }
}

void MainWindow::refreshTexts()
{
    runSiteLabel->setText(QStringLiteral("<a href=toQuorva style=\"color: white;\">To Quorva RUN!</a>"));
    const QString link = QStringLiteral("<html><a href=toQuorva style=\"text-decoration:none;\">%1</a></html>");
    appChangeLogLabel->setText(link.arg(tr("AppChagne")));
    fwChangeLogLabel->setText(link.arg(tr("FwChagne")));
    // Each button keeps its enabled state and only gets new pictures, for example after a language
    // switch.
    for (const auto& row : kButtonImages) {
        QPushButton* button = this->*row.button;
        styleButton(button, button->isEnabled());
    }

    // Rebuilt with the signal off, so neither clearing nor selecting switches the language.
    disconnect(languageBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MainWindow::_switchLanguages);
    languageBox->clear();
    const Globals* g = Globals::instance();
    // The rows follow the order of the translators' keys, the same order _switchLanguages reads
    // back, so a row index maps straight to its code.
    const QStringList codes = g->translators.keys();
    static const char* const kNames[] = {"en_US", "ja_JP", "zh_CN", "zh_TW"};
    for (const QString& code : codes) {
        // A code that is not one of the four known names is shown under the en_US label, so two
        // rows can read the same.
        const char* name = "en_US";
        for (const char* known : kNames) {
            if (code == QLatin1String(known))
                name = known;
        }
        languageBox->addItem(tr(name));
    }
    // If the current language is not among the codes, indexOf gives -1 and no row is selected.
    languageBox->setCurrentIndex(codes.indexOf(g->lang));
    connect(languageBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MainWindow::_switchLanguages);
}

void MainWindow::updateDeviceImage()
{
    Globals* g = Globals::instance();
    const ModelRow* match = nullptr;
    for (const ModelRow& row : kModelRows) {
        const ModelInfo* model = ModelTable::byType(row.deviceType);
        // A row is matched by the replayed class name only in local-file mode, for a replayable
        // row with a known model; every other row is matched by device type. For example, in
        // local-file mode with localFileDeviceType equal to the Civa class name, Arda fails by
        // name, Vela is tried by type, Brio fails by name and Civa matches.
        const bool byName = g->enableTransferDataFromFile && row.replayable && model;
        if (byName ? g->localFileDeviceType == QLatin1String(model->className) : g->currentDeviceType == row.deviceType) {
            match = &row;
            break;
        }
    }
    // With no match, the background and pages stay as they were, but every model-dependent control
    // is hidden.
    bool shown = false;
    if (match) {
        backgroundImage = QLatin1String(match->background);
        const ModelInfo* model = ModelTable::byType(match->deviceType);
        // A missing model gives an empty key and so no page table; the change-log pages then stay
        // unchanged.
        if (const QMap<QString, QString>* pages = firmwarePages(g, QLatin1String(model ? model->firmwarePageKey : "")))
            fwChangeLogUrls = *pages;
        shown = match->shown;
    }
    // This test uses the connected device type even in local-file mode, so a current Brio2 hides
    // import and upload-log whichever row matched.
    const bool notBrio2 = g->currentDeviceType != BaseDevice::DeviceTessorBrio2;
    importButton->setVisible(shown && notBrio2);
    runSiteLabel->setVisible(shown);
    uploadLogButton->setVisible(shown && notBrio2);
    appChangeLogLabel->setVisible(shown);
    fwChangeLogLabel->setVisible(shown);
}

void MainWindow::showWindow()
{
    // The model match sets the background before the repaint, and refreshTexts restyles buttons
    // and rebuilds the language list before the window is shown.
    updateDeviceImage();
    repaint();
    refreshTexts();
    show();
}

void MainWindow::checkAppVersion()
{
    handleUpgradeConnect();
}

void MainWindow::setEnableAllComponents(bool on)
{
    closeButton->setEnabled(on);
    logoutButton->setEnabled(on);
    uploadLogButton->setEnabled(on);
    importButton->setEnabled(on);
    newVersionButton->setEnabled(on);
    upgradeButton->setEnabled(on);
    languageBox->setEnabled(on);
    Globals* g = Globals::instance();
    // Enabling restarts the device search and refreshes through showWindow, which restyles each
    // button by its new state. Disabling stops the search and forces the disabled pictures on all
    // six buttons.
    if (on) {
        g->deviceSearchTimer->start();
        showWindow();
        return;
    }
    g->deviceSearchTimer->stop();
    for (const auto& row : kButtonImages)
        styleButton(this->*row.button, false);
}

void MainWindow::setEnableDeviceRelatedComponents(bool on)
{
    // Only import and upgrade depend on on; the other controls are always enabled. For example,
    // with on false in local-file mode, import stays enabled and styled enabled while upgrade is
    // disabled.
    const bool localFile = Globals::instance()->enableTransferDataFromFile;
    closeButton->setEnabled(true);
    logoutButton->setEnabled(true);
    uploadLogButton->setEnabled(true);
    importButton->setEnabled(on || localFile);
    newVersionButton->setEnabled(true);
    upgradeButton->setEnabled(on);
    languageBox->setEnabled(true);
    if (on) {
        showWindow();
        return;
    }
    styleButton(closeButton, true);
    styleButton(importButton, localFile);
    styleButton(upgradeButton, false);
    styleButton(newVersionButton, true);
    styleButton(logoutButton, true);
    styleButton(uploadLogButton, true);
}

void MainWindow::setProgressRange(int maximum)
{
    progressBar->setRange(0, maximum);
}

void MainWindow::setProgressValue(int value)
{
    progressBar->setValue(value);
}

void MainWindow::addProgressValue(int n)
{
    // QProgressBar ignores a value outside its range, so a sum above the maximum leaves the bar
    // where it was.
    progressBar->setValue(progressBar->value() + n);
}

void MainWindow::setStatusText(const QString& text)
{
    // A text wider than the line loses its middle, not its end: the count and
    // the percentage that move stay in sight.
    statusLabel->setText(
        statusLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, statusLabel->contentsRect().width()));
}

void MainWindow::showProgress()
{
    progressBar->show();
    statusLabel->setText(QString());
    // Restarts at 0 within whatever range was last set; the range itself is not reset.
    progressBar->setValue(0);
    statusLabel->show();
}

void MainWindow::hideProgress()
{
    progressBar->hide();
    statusLabel->setText(QString());
    statusLabel->hide();
}

void MainWindow::handleUpgradeFirmware()
{
    // When automatic firmware checks are on, the controls are left as they are here.
    if (!Globals::instance()->autoFirmwareCheck)
        setEnableAllComponents(false);
    // Forced (no offer, no version test) only for the watch met in its
    // bootloader: a watch filed while another waits in its bootloader is
    // updated as any other.
    const bool inBootloader = DevicesController::instance()->currentIsBootloaderDevice();
    send(ControllersEnum::ControllerDevices, inBootloader ? A::ActionForceUpgradeFirmware : A::ActionUpgradeFirmware);
}

void MainWindow::handleUpgradeConnect()
{
    // The controls stay locked until something re-enables them through setEnableAllComponents or
    // setEnableDeviceRelatedComponents.
    setEnableAllComponents(false);
    const Globals* g = Globals::instance();
    auto* request = new EventArgsCheckUpgradeRequest();
    request->version = g->appVersion;
    request->lang = g->lang;
    request->deviceType = 0;
    send(ControllersEnum::ControllerServers, A::ActionCheckAppVersion, request);
}

void MainWindow::handleSyncData()
{
    // Progress is shown and zeroed before the controls lock, then the devices controller is asked
    // to import.
    showProgress();
    setStatusText(tr("Loading"));
    setProgressValue(0);
    setEnableAllComponents(false);
    send(ControllersEnum::ControllerDevices, A::ActionSyncData);
}

void MainWindow::handleLogout()
{
    send(ControllersEnum::ControllerDevices, A::ActionClearBootloaderDevices);
    Globals* g = Globals::instance();
    // Both flags are cleared before the two logout messages are sent.
    g->loggedIn = false;
    g->deviceCheckDone = false;
    // The services forget this user's session too, not only the windows.
    send(ControllersEnum::ControllerServers, A::ActionLogout);
    send(ControllersEnum::ControllerViews, A::ActionLogout);
}

void MainWindow::handleToQuorva()
{
    openInBrowser(Globals::instance()->activityServer());
}

void MainWindow::handleShowAppChangeLog()
{
    const Globals* g = Globals::instance();
    openInBrowser(g->appPageUrls.value(g->lang));
}

void MainWindow::handleShowFwChangeLog()
{
    openInBrowser(fwChangeLogUrls.value(Globals::instance()->lang));
}

void MainWindow::ensureLogWindow()
{
    // Made once and placed 210 px right of this window's left edge, level with its top; later
    // moves of the main window do not move it.
    if (logWindow)
        return;
    logWindow = new ActivityLogWindow(this);
    logWindow->setGeometry(x() + 210, y(), 300, 350);
}

void MainWindow::handleShowLog()
{
    ensureLogWindow();
    const QString stored = Globals::instance()->settings->value(QStringLiteral("previousLog")).toString();
    QStringList lines;
    // previousLog holds upload times joined by commas, one line each, so "a,b" gives "a -
    // UploadSuccess " and "b - UploadSuccess ". The empty check matters because splitting an empty
    // string gives one empty entry, which would show as a stray line.
    if (!stored.isEmpty()) {
        const QString suffix = QStringLiteral(" - ") + tr("UploadSuccess") + QLatin1Char(' ');
        for (const QString& time : stored.split(QLatin1Char(',')))
            lines.append(time + suffix);
    }
    logWindow->setLogText(lines.join(QLatin1Char('\n')));
    logWindow->show();
}

void MainWindow::_switchLanguages(int index)
{
    Globals* g = Globals::instance();
    const QStringList codes = g->translators.keys();
    // An index outside the rows, such as -1 for no selection, changes nothing.
    if (index < 0 || index >= codes.size())
        return;
    // The old translator goes before the new one is installed, so texts missing from the new
    // translation do not fall back to the old language.
    if (QTranslator* current = g->translators.value(g->lang))
        QCoreApplication::removeTranslator(current);
    g->lang = codes.at(index);
    g->settings->setValue(QStringLiteral("lang"), g->lang);
    // Synced at once, so the choice is on disk even if the program stops before the settings
    // object is destroyed.
    g->settings->sync();
    QCoreApplication::installTranslator(g->translators.value(g->lang));
    g->installQtTranslation();
    // Reapplies the translated texts and pictures, and rebuilds the language box under the new
    // names.
    showWindow();
}
