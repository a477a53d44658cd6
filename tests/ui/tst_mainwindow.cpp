/*
 * Drives the shared main window through Qt Test slots and checks its model picture, its links,
 * which buttons are enabled, the actions it posts to the controllers, the upload log window and
 * how its labels fit in each language. initTestCase takes the single MainWindow and lets the
 * BusLog watch it. Before each test function, init resets the Globals fields the window reads and
 * empties the bus log. Because one window serves every test, most tests stop the device search
 * timer and switch back to en_US before they finish. Each data-driven test has a _data slot that
 * fills columns, and the test slot reads them with QFETCH.
 */
#include "ActionsEnum.h"
#include "ActivityLogWindow.h"
#include "BaseDevice.h"
#include "Composition.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MainWindow.h"
#include "PtyPeer.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "ViewsController.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QtTest>

namespace {
using A = ActionsEnum;
}

// The main window: model pictures, enable states, its messages, the upload log.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The same window lives for the whole run, so each test restores whatever it changes.
        window = MainWindow::instance();
        // From here on, bus.pairs() lists the (controller, action) pairs the window sends.
        bus.watch(window);
        window->setEnableAllComponents(true);
    }

    void init()
    {
        Globals* g = Globals::instance();
        // Every test starts from type 1, which is the "Arda" row below.
        g->currentDeviceType = 1;
        g->enableTransferDataFromFile = false;
        g->localFileDeviceType.clear();
        g->autoFirmwareCheck = false;
        // Cleared so that each test compares only what it triggered itself.
        bus.clear();
    }

    void deviceImage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("localFile");
        QTest::addColumn<QString>("replayed");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("pageKey"); // which Globals table the firmware page comes from
        QTest::addColumn<bool>("links");
        QTest::addColumn<bool>("importShown");
        // Columns in order: device type, replay flag, replayed class name, expected background,
        // firmware page table, whether the three links show, and whether import and upload log
        // show.
        QTest::newRow("Arda") << 1 << false << "" << ":/resources/layout/Import.png" << "arda" << true << true;
        // "previous" means the window keeps what the Civa starting point set: the Civa picture and
        // the Civa firmware pages.
        QTest::newRow("Vela band") << 2 << false << "" << ":/resources/layout/Import_Vela.png" << "previous" << false
                                   << false;
        QTest::newRow("Brio") << 3 << false << "" << ":/resources/layout/Import_Brio.png" << "brio" << true << true;
        QTest::newRow("Civa") << 4 << false << "" << ":/resources/layout/Import_Civa.png" << "civa" << true << true;
        QTest::newRow("Vela X band") << 5 << false << "" << ":/resources/layout/Import_VelaX.png" << "previous" << false
                                     << false;
        QTest::newRow("VelaWatch") << 6 << false << "" << ":/resources/layout/Import_VelaWatch.png" << "velaWatch"
                                   << true << true;
        QTest::newRow("Civa Plus") << 7 << false << "" << ":/resources/layout/Import_CivaPlus.png" << "civaPlus"
                                   << true << true;
        // Brio 2 is the only row that shows the links but hides import and upload log.
        QTest::newRow("Brio 2") << 14 << false << "" << ":/resources/layout/Import_Brio2.png" << "brio2" << true
                                << false;
        // Type 9 has no entry, so the Civa values stay and the links, import and upload log are
        // all hidden.
        QTest::newRow("no row") << 9 << false << "" << "previous" << "previous" << false << false;
        // With replay on, the class name from the recorded file decides instead of
        // currentDeviceType: TessorBrio on type 1 gives the Brio picture and pages.
        QTest::newRow("replay Brio on type 1") << 1 << true << "TessorBrio" << ":/resources/layout/Import_Brio.png"
                                               << "brio" << true << true;
        QTest::newRow("replay of an unknown class") << 1 << true << "Nothing" << "previous" << "previous" << false
                                                    << false;
    }
    void deviceImage()
    {
        QFETCH(int, type);
        QFETCH(bool, localFile);
        QFETCH(QString, replayed);
        QFETCH(QString, background);
        QFETCH(QString, pageKey);
        QFETCH(bool, links);
        QFETCH(bool, importShown);
        Globals* g = Globals::instance();
        // A known starting point: a Civa window.
        g->currentDeviceType = 4;
        // Gives the "previous" rows a definite picture and page table to keep.
        window->updateDeviceImage();
        g->currentDeviceType = type;
        g->enableTransferDataFromFile = localFile;
        g->localFileDeviceType = replayed;
        // showWindow works out the picture and visibility again for the new settings; the
        // visibility checks also need the window shown.
        window->showWindow();
        // Maps each row's pageKey to the Globals table it expects; "previous" maps to Civa because
        // that is what the starting point set.
        const QMap<QString, QMap<QString, QString>> pages{
            {"arda", g->ardaFirmwarePageUrls},         {"brio", g->brioFirmwarePageUrls},
            {"civa", g->civaFirmwarePageUrls},         {"velaWatch", g->velaWatchFirmwarePageUrls},
            {"civaPlus", g->civaPlusFirmwarePageUrls}, {"brio2", g->brio2FirmwarePageUrls},
            {"previous", g->civaFirmwarePageUrls}};
        QCOMPARE(window->backgroundImage,
                 background == "previous" ? QStringLiteral(":/resources/layout/Import_Civa.png") : background);
        QCOMPARE(window->fwChangeLogUrls, pages.value(pageKey));
        QCOMPARE(window->runSiteLabel->isVisible(), links);
        QCOMPARE(window->appChangeLogLabel->isVisible(), links);
        QCOMPARE(window->fwChangeLogLabel->isVisible(), links);
        QCOMPARE(window->importButton->isVisible(), importShown);
        QCOMPARE(window->uploadLogButton->isVisible(), importShown);
        // These three stay visible in every row.
        QVERIFY(window->upgradeButton->isVisible());
        QVERIFY(window->newVersionButton->isVisible());
        QVERIFY(window->languageBox->isVisible());
    }

    void enableOperations()
    {
        Globals* g = Globals::instance();
        // Kept because the import picture sits under a folder named for the language.
        const QString lang = g->lang;
        // Turning everything off stops the device search timer, disables every button and the
        // language box, and gives import and close their "-x" pictures.
        window->setEnableAllComponents(false);
        QVERIFY(!g->deviceSearchTimer->isActive());
        for (QPushButton* b : {window->closeButton, window->importButton, window->upgradeButton,
                               window->newVersionButton, window->logoutButton, window->uploadLogButton})
            QVERIFY(!b->isEnabled());
        QVERIFY(!window->languageBox->isEnabled());
        QVERIFY(window->importButton->styleSheet().contains(":/resources/" + lang + "/P_import-data-x.png"));
        QVERIFY(window->closeButton->styleSheet().contains(":/resources/layout/X-x.png"));

        // Turning off only the device-related controls enables the general buttons again but keeps
        // import and upgrade off.
        window->setEnableDeviceRelatedComponents(false);
        QVERIFY(window->closeButton->isEnabled() && window->logoutButton->isEnabled());
        QVERIFY(window->newVersionButton->isEnabled() && window->uploadLogButton->isEnabled());
        QVERIFY(!window->importButton->isEnabled());
        QVERIFY(!window->upgradeButton->isEnabled());
        QVERIFY(!g->deviceSearchTimer->isActive()); // not touched
        QVERIFY(window->upgradeButton->styleSheet().contains("P_Updata-Tessor-x.png"));
        QVERIFY(window->logoutButton->styleSheet().contains("P_Logout-on.png"));

        // Replaying recorded data needs no watch: import stays usable.
        g->enableTransferDataFromFile = true;
        // With replay on, the same call leaves import enabled with its "-on" picture.
        window->setEnableDeviceRelatedComponents(false);
        QVERIFY(window->importButton->isEnabled());
        QVERIFY(window->importButton->styleSheet().contains("P_import-data-on.png"));
        g->enableTransferDataFromFile = false;

        // The window is hidden first to show that enabling everything shows it again and starts
        // the search timer.
        window->hide();
        window->setEnableAllComponents(true);
        QVERIFY(window->isVisible());
        QVERIFY(g->deviceSearchTimer->isActive());
        QVERIFY(window->importButton->isEnabled());
        // Stopped so that no search runs during later tests.
        g->deviceSearchTimer->stop();
    }

    void controlsSend()
    {
        Globals* g = Globals::instance();
        window->setEnableAllComponents(true);
        // An import click sends (2, ActionSyncData), shows the progress bar with "Loading" and
        // leaves import disabled.
        QTest::mouseClick(window->importButton, Qt::LeftButton);
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{2, A::ActionSyncData}}));
        QVERIFY(window->progressBar->isVisible());
        QCOMPARE(window->statusLabel->text(), QStringLiteral("Loading"));
        QVERIFY(!window->importButton->isEnabled());

        // Re-enabled because each click disables its own button.
        window->setEnableAllComponents(true);
        bus.clear();
        QTest::mouseClick(window->upgradeButton, Qt::LeftButton);
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{2, A::ActionUpgradeFirmware}}));
        QVERIFY(!window->upgradeButton->isEnabled());

        // During the automatic check after login the controls stay as they are.
        window->setEnableAllComponents(true);
        // With autoFirmwareCheck set, handleUpgradeFirmware sends the same action but leaves the
        // upgrade button enabled.
        g->autoFirmwareCheck = true;
        bus.clear();
        window->handleUpgradeFirmware();
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{2, A::ActionUpgradeFirmware}}));
        QVERIFY(window->upgradeButton->isEnabled());
        g->autoFirmwareCheck = false;

        bus.clear();
        // The lambda copies the request's fields while the signal is delivered so they can be
        // checked after the click; the connection is dropped right after the click so later tests
        // are not affected.
        EventArgsCheckUpgradeRequest seen;
        auto copy = connect(window, &BaseWindow::controllersCommunication, this, [&](int, int, QObject* args) {
            if (auto* r = qobject_cast<EventArgsCheckUpgradeRequest*>(args)) {
                seen.version = r->version;
                seen.lang = r->lang;
                seen.deviceType = r->deviceType;
            }
        });
        QTest::mouseClick(window->newVersionButton, Qt::LeftButton);
        disconnect(copy);
        // The app version check goes to controller 3 and carries the version, the current language
        // and device type 0.
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{3, A::ActionCheckAppVersion}}));
        QCOMPARE(seen.version, QStringLiteral("18.05.002"));
        QCOMPARE(seen.lang, g->lang);
        QCOMPARE(seen.deviceType, 0);
        g->deviceSearchTimer->stop();
    }

    // "Update Firmware" forces the update (no offer, the bootloader's version)
    // only for the driver chosen for the one watch met in its bootloader; any
    // other watch gets the ordinary update with its offer.
    void updateRequest_data()
    {
        // Steps: "boot X" a watch met in its bootloader on X, "choose X" the
        // model chosen for it (its driver current), "file X" a watch filed in
        // its application on X (current).
        QTest::addColumn<QStringList>("steps");
        // The single action that the upgrade click must send to controller 2.
        QTest::addColumn<int>("sent");
        QTest::newRow("no watch in its bootloader") << QStringList{"file C"} << int(A::ActionUpgradeFirmware);
        // One watch in its bootloader plus its chosen driver as the current one is the only case
        // that forces the update.
        QTest::newRow("its chosen driver is the current one")
            << QStringList{"boot A", "choose A"} << int(A::ActionForceUpgradeFirmware);
        // The application-mode watch filed on C afterwards becomes current, so the ordinary update
        // is sent.
        QTest::newRow("another watch filed since")
            << QStringList{"boot A", "choose A", "file C"} << int(A::ActionUpgradeFirmware);
        QTest::newRow("another watch filed, no choice") << QStringList{"boot A", "file C"}
                                                        << int(A::ActionUpgradeFirmware);
        // With two watches met in their bootloaders, choosing A still gives the ordinary update.
        QTest::newRow("two met in their bootloaders")
            << QStringList{"boot A", "boot B", "choose A"} << int(A::ActionUpgradeFirmware);
    }
    void updateRequest()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, sent);
        registerComponents();
        DevicesController* devices = DevicesController::instance();
        // PtyPeer supplies real paths for A and B; C's path does not exist and is used only for
        // watches filed in their application.
        PtyPeer peers[2];
        const QMap<QString, QString> paths{{"A", peers[0].path()}, {"B", peers[1].path()}, {"C", "/nonexistent/C"}};
        for (const QString& step : steps) {
            // For example, "boot A" gives port peers[0].path() and what "boot".
            const QString port = paths.value(step.section(' ', 1));
            const QString what = step.section(' ', 0, 0);
            // A "boot" step hands its record to the controller and continues without deleting it;
            // the other steps delete theirs at the end of the step.
            auto* record = new EventArgsDevice();
            record->portName = record->systemLocation = port;
            if (what == "boot") {
                devices->handleControllersCommunication(2, A::ActionBootloaderDeviceFound, record);
                continue;
            }
            if (what == "choose") {
                // Makes a TessorBrio driver current for the bootloader watch on that port; the
                // test fails if that cannot be done.
                QVERIFY(devices->chooseBootloaderDeviceModel(port, BaseDevice::DeviceTessorBrio));
            } else {
                // A driver that identified its watch on the port reports it so.
                record->device = devices->createDevice(BaseDevice::DeviceTessorArda);
                record->device->portName = port;
                devices->handleControllersCommunication(2, A::ActionDeviceFoundInApplication, record);
            }
            delete record;
        }
        // Enables the upgrade button; this also starts the search timer, which is stopped below.
        window->setEnableAllComponents(true);
        bus.clear();
        QTest::mouseClick(window->upgradeButton, Qt::LeftButton);
        // The pairs are captured before the reset and the timer stop and compared after them, so a
        // failed comparison still leaves the controller reset for the next row.
        const QList<QPair<int, int>> pairs = bus.pairs();
        devices->handleControllersCommunication(2, A::ActionResetDevices, nullptr);
        Globals::instance()->deviceSearchTimer->stop();
        QCOMPARE(pairs, (QList<QPair<int, int>>{{2, sent}}));
    }

    void links()
    {
        Globals* g = Globals::instance();
        // browser.urls lists the URLs the window opens, in the order they were opened.
        UrlRecorder browser;
        // Type 3 makes the firmware link open the Brio pages.
        g->currentDeviceType = 3;
        window->showWindow();
        // The link text does not matter: each label opens its own URL, as the comparison below
        // shows.
        Q_EMIT window->runSiteLabel->linkActivated(QStringLiteral("toQuorva"));
        Q_EMIT window->appChangeLogLabel->linkActivated(QStringLiteral("toQuorva"));
        Q_EMIT window->fwChangeLogLabel->linkActivated(QStringLiteral("toQuorva"));
        QCOMPARE(browser.urls, (QList<QUrl>{QUrl(g->serverRun), QUrl(g->appPageUrls.value(g->lang)),
                                            QUrl(g->brioFirmwarePageUrls.value(g->lang))}));
    }

    void uploadLog_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("text");
        // The stored value under "previousLog" is split at commas, and each part becomes "<part> -
        // Upload successfully ", joined with newlines and with no final newline; an empty middle
        // part still gives a line. Both the absent and the empty value give empty text.
        QTest::newRow("absent") << QVariant() << "";
        QTest::newRow("empty") << QVariant(QString()) << "";
        QTest::newRow("two") << QVariant("2018-05-29 10:00:00,2018-05-29 11:30:00")
                             << "2018-05-29 10:00:00 - Upload successfully \n2018-05-29 11:30:00 - Upload successfully ";
        QTest::newRow("an empty part") << QVariant("2018-05-29 10:00:00,,2018-05-29 11:30:00")
                                       << "2018-05-29 10:00:00 - Upload successfully \n - Upload successfully \n"
                                          "2018-05-29 11:30:00 - Upload successfully ";
    }
    void uploadLog()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, text);
        Globals* g = Globals::instance();
        // An invalid QVariant stands for the absent row, so the key is removed.
        if (stored.isValid())
            g->settings->setValue(QStringLiteral("previousLog"), stored);
        else
            g->settings->remove(QStringLiteral("previousLog"));
        // With the main window at (100, 80), a newly made log window opens at (310, 80) with size
        // 300x350.
        window->move(100, 80);
        window->setEnableAllComponents(true);
        g->deviceSearchTimer->stop();
        // The log window is made on the first click only, so its position is checked only in the
        // row that makes it.
        const bool first = !window->logWindow;
        QTest::mouseClick(window->uploadLogButton, Qt::LeftButton);
        ActivityLogWindow* log = window->logWindow;
        QVERIFY(log);
        QCOMPARE(log->logView->toPlainText(), text);
        // The cursor is left at the end of the text.
        QCOMPARE(log->logView->textCursor().position(), text.size());
        QVERIFY(log->isVisible());
        if (first)
            QCOMPARE(log->geometry(), QRect(310, 80, 300, 350));
        QCOMPARE(log->logView->textInteractionFlags(), Qt::TextBrowserInteraction);
        // Once made, the log window is reused where it is.
        log->setGeometry(40, 40, 300, 350);
        // A second click reuses the same window without moving it.
        QTest::mouseClick(window->uploadLogButton, Qt::LeftButton);
        QCOMPARE(window->logWindow, log);
        QCOMPARE(log->geometry(), QRect(40, 40, 300, 350));
        // Hidden so that the next row starts with the log window hidden.
        log->hide();
    }

    // A status text wider than its line loses its middle: the part that moves,
    // "<index>/<total>... <percent>%", stays in sight in every language.
    void statusLineKeepsWhatMoves_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("total");
        // Four languages times three totals make 12 rows; totals of 9, 120 and 10000 make the
        // index/total part grow from 3 to 11 characters.
        for (const char* lang : {"en_US", "ja_JP", "zh_CN", "zh_TW"}) {
            for (int total : {9, 120, 10000})
                QTest::addRow("%s %d", lang, total) << QString::fromLatin1(lang) << total;
        }
    }
    void statusLineKeepsWhatMoves()
    {
        QFETCH(QString, lang);
        QFETCH(int, total);
        switchLanguage(lang);
        ViewsController* views = ViewsController::instance();
        // The views controller, not the window, writes the status label in response to these
        // actions.
        views->handleControllersCommunication(1, A::ActionShowProgress, nullptr);
        EventArgsSyncDataProgress progress;
        progress.total = total;
        // Example: total 120 gives index 60; 83 of 200 items is 41.5 percent, and the test expects
        // 41.
        progress.index = total / 2;
        progress.itemTotal = 200;
        progress.itemDone = 83;
        views->handleControllersCommunication(1, A::ActionActivitySyncProgress, &progress);
        // The untruncated translated text, against which the shown text is compared.
        const QString full =
            QCoreApplication::translate("ViewsController", "LoadPercent").arg(total).arg(total / 2).arg(41);
        const QString shown = window->statusLabel->text();
        // Progress is hidden and the language restored before the checks, so a failing check still
        // leaves the window in en_US.
        views->handleControllersCommunication(1, A::ActionHideProgress, nullptr);
        switchLanguage(QStringLiteral("en_US"));

        QVERIFY2(window->statusLabel->fontMetrics().horizontalAdvance(shown) <= window->statusLabel->width(),
                 qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("%1/%2... 41%").arg(total / 2).arg(total)), qPrintable(shown));
        // The cut falls in the middle: the first four characters of the full text stay.
        QCOMPARE(shown.left(4), full.left(4));
        // A text that fits is shown as it is.
        if (window->statusLabel->fontMetrics().horizontalAdvance(full) <= window->statusLabel->width())
            QCOMPARE(shown, full);
    }

    // The changelog links show their whole text in every language; the
    // firmware's stays centred at 600, under its button.
    void changelogLinksShowTheirWholeText_data()
    {
        QTest::addColumn<QString>("lang");
        for (const char* lang : {"en_US", "ja_JP", "zh_CN", "zh_TW"})
            QTest::newRow(lang) << QString::fromLatin1(lang);
    }
    void changelogLinksShowTheirWholeText()
    {
        QFETCH(QString, lang);
        switchLanguage(lang);
        // Size hints are read in the tested language; the geometry checks below are made after
        // switching back to en_US.
        const int firmware = window->fwChangeLogLabel->sizeHint().width();
        const int program = window->appChangeLogLabel->sizeHint().width();
        switchLanguage(QStringLiteral("en_US"));
        const QRect firmwareRect = window->fwChangeLogLabel->geometry();
        QVERIFY2(firmware <= firmwareRect.width(), qPrintable(QString::number(firmware)));
        // Example: x 500 and width 200 give center().x() 599, and 599 + 1 is 600.
        QCOMPARE(firmwareRect.center().x() + 1, 600); // a rect's centre rounds down
        QCOMPARE(firmwareRect.y(), 278);
        QCOMPARE(window->fwChangeLogLabel->alignment(), Qt::AlignHCenter);
        QVERIFY2(program <= window->appChangeLogLabel->width(), qPrintable(QString::number(program)));
    }

private:
    void switchLanguage(const QString& lang)
    {
        Globals* g = Globals::instance();
        // The language box's indexes follow the order of the translators' keys, and selecting an
        // index sets g->lang.
        window->languageBox->setCurrentIndex(g->translators.keys().indexOf(lang));
        QCOMPARE(g->lang, lang);
        // Stopped so that no device search runs while the caller checks the window.
        g->deviceSearchTimer->stop();
    }

    // Records the (controller, action) pairs the watched window sends; init clears it before every
    // test.
    BusLog bus;
    MainWindow* window = nullptr;
};

QUORVA_WINDOWS_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
