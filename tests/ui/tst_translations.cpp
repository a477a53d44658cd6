/*
 * Checks that the four translation files loaded into Globals::translators hold every key in
 * kEntries, keep the placeholders and rich-text structure of English, and differ from English
 * where they should. It then drives the main window's language box and checks that labels, button
 * pictures, the login window and Qt's own message box buttons follow the chosen language.
 * yesNoBoxIn switches the language, has ViewsController show the ephemeris yes/no question,
 * answers it No through a BoxAnswerer and switches back to English. The tests assume the program
 * starts in en_US, and each language switch ends back in English so that later tests start from
 * that state. The picture tests load resource images and check that each exists at its expected
 * size.
 */
#include "ActionsEnum.h"
#include "Globals.h"
#include "LoginWindow.h"
#include "MainWindow.h"
#include "QuorvaLineEdit.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "ViewsController.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

namespace {

// One translation lookup: context and key are the two strings passed to QTranslator::translate,
// and english is the exact en_US text expected, or null for rich texts whose structure is compared
// instead.
struct Entry
{
    const char* context;
    const char* key;
    const char* english; // null: rich text, checked by its beginning below
};

// Two contexts, BootloaderDeviceWindow and SelectDeviceWindow, must both return this exact text,
// so it is defined once; the embedded newline is part of the comparison.
const char* const kBootloaderWarning =
    "Please select the correct device very carefully (kindly read the name of your watch and double check with the one "
    "you selected below are the same). \nOtherwise, updating your device with wrong firmware may result in malfunction "
    "or even permanent damage to your watch.";

// Every key of the program, with its English text.
const Entry kEntries[] = {
    {"BootloaderDeviceWindow", "BootloaderWarning", kBootloaderWarning},
    {"BootloaderDeviceWindow", "SelectDevice", "Please select your device to update firmware again."},
    {"LoginWindow", "ChangeDownloadPage", "Download"},
    {"LoginWindow", "Close", "Close"},
    {"LoginWindow", "Login403", "User does not exist or password is incorrect."},
    {"LoginWindow", "LoginWithoutDevices", nullptr},
    {"LoginWindow", "MultipleDevices",
     "System detected  more than 1 Quorva device. The system only allows 1 connection each time. Please confirm "
     "connection before signing in again."},
    {"LoginWindow", "Retry", "Retry"},
    {"LoginWindow", "forgetPassword", "Forget Password"},
    {"LoginWindow", "registerRight", "Register right now"},
    {"MainWindow", "AppChagne", "SoftWare Changelog"},
    {"MainWindow", "FwChagne", "Firmware Changelog"},
    {"MainWindow", "Loading", "Loading"},
    {"MainWindow", "UploadSuccess", "Upload successfully"},
    {"MainWindow", "en_US", "English"},
    {"MainWindow", "ja_JP", "日本語"},
    {"MainWindow", "zh_CN", "简体中文"},
    {"MainWindow", "zh_TW", "繁體中文"},
    {"SelectDeviceWindow", "BootloaderWarning", kBootloaderWarning},
    {"SelectDeviceWindow", "SelectDevice", "Please select your device to update firmware again."},
    {"ThirdPartyLoginWindow", "SignInAsRoot",
     "The sign-in page cannot run as the root user. Please start Quorva CONNECT as a normal user, or sign in with "
     "your Quorva account."},
    {"ThirdPartyLoginWindow", "SignInViewMissing",
     "The sign-in page cannot open: a part of Quorva CONNECT is missing or damaged. Please install Quorva CONNECT "
     "again, or sign in with your Quorva account."},
    {"ViewsController", "AskUpdate", "Are you sure you wish to Upgrade Firmware for the Quorva Vela Smart Band?"},
    {"ViewsController", "AskUpdateVelaX", "Are you sure you wish to Upgrade Firmware for the Quorva Vela X Smart Band?"},
    {"ViewsController", "AskUpdateBrio2", "Are you sure you wish to Upgrade Firmware for the Quorva Brio 2?"},
    {"ViewsController", "VelaLoadPercent", "Daily mode data in progress... %1%"},
    {"ViewsController", "CheckDlda", "Checking Tessor status."},
    {"ViewsController", "ConfirmEPO", "Would you like to update the extended ephemeris?"},
    {"ViewsController", "ConfirmFwUpdateMsg",
     "This firmware version is a major update to improve Tessor Arda performance. The update process is about 15 "
     "minutes.\nDo not interrupt the update process and network to avoid the Tessor Arda unexpected error "
     "occurred.\nMake sure the computer does not enter hibernation mode during the update process."},
    {"ViewsController", "ConnectVela", "Connecting to Quorva Vela smart band..."},
    {"ViewsController", "ConnectVelaX", "Connecting to Quorva Vela X smart band..."},
    {"ViewsController", "DontShowAgain", "Don't show this message again."},
    {"ViewsController", "DownloadPercent", "In Progress  %1 %"},
    {"ViewsController", "FWLastVersion", "Your watch firmware is already latest version."},
    {"ViewsController", "StridioUpdateMsg", nullptr},
    {"ViewsController", "LastVersion", "Your Quorva CONNECT version is \"%1\", it is already latest version."},
    {"ViewsController", "LoadPercent", "Activity records. Total: %1 records. In progress %2/%1... %3%"},
    {"ViewsController", "Login401", "Quorva account already exists ,\nBut it is not activated yet, please check your email."},
    {"ViewsController", "Login403", "User does not exist or password is incorrect."},
    {"ViewsController", "NewFwVerMsg",
     "Tessor has new firmware version %1 for upgrade,\npress \"yes\" to upgrade your firmware."},
    {"ViewsController", "NewVerMsg", "Quorva CONNECT has new version  %1,\npress \"yes\" for connect to download it now."},
    {"ViewsController", "PreventReopenPorgram", "The program has executed "},
    {"ViewsController", "ReUpgradeAlarmMessage",
     "System update was unsuccessful. Please check connection status. And then confirm system update."},
    {"ViewsController", "ReUpgradeFail",
     "If system update failed %1 times. Quorva CONNECT software will automatically shut down. Please confirm "
     "connection status and reboot."},
    {"ViewsController", "ServerTimeOut", "Connect to Quorva RUN! server timeout, please try again"},
    {"ViewsController", "UpdateAgain", "Force update again"},
    {"ViewsController", "UpdateFailed", "Upgrade failed. Please try again."},
    {"ViewsController", "UpdateFwDone", "Done "},
    {"ViewsController", "UpdatePercent", "In Progress  %1 %"},
    {"ViewsController", "UpgradeFail", "Upgrade Failed"},
    {"ViewsController", "UploadDoneMsg1", "Upload finish, total %1 records"},
    {"ViewsController", "UploadDoneMsg2", "Upload finish, total %1 , add %2 records"},
    {"ViewsController", "UploadFailedMsg1", "Upload failed, total %1 records"},
    {"ViewsController", "UploadFailedMsg2", "Upload failed, total %1 , add %2 records"},
    {"ViewsController", "UploadFailedMsgOthers", "Upload failed."},
    {"ViewsController", "Brio2UpdateNotice",
     "Please follow the instructions below to complete the firmware upgrade.\n\n1.Remove the cable from your "
     "watch.\n2.Turn off the watch.\n3.Turn on the watch.\n4.Waiting for the \"Update Algo?\" text appears on the "
     "watch screen then Press OK button.\n5.When the progress bar is completed, the watch firmware upgrade will be "
     "done."},
    {"ViewsController", "syncFailedUpgradeFirst", "Upload Failed. Please upgrade firmware first."},
    {"ViewsController", "upgradeFailedSyncDataFirst", "Please synchronize your activity data before update your firmware."},
    {"ViewsController", "UpdateWithUnsyncedActivities",
     "Your watch holds %1 activities that cannot be uploaded until its firmware is updated. Updating the firmware may "
     "lose them.\nDo you want to update the firmware now?"},
};

// The language codes in the order the language box lists them, as switchLanguage checks: index 0
// English, 1 Japanese, 2 Simplified Chinese, 3 Traditional Chinese.
const char* const kLanguages[] = {"en_US", "ja_JP", "zh_CN", "zh_TW"};

// Returns the distinct %N markers of a text, sorted, so that two texts compare equal when they use
// the same markers in any order or number of times. For "Total: %1 records. In progress %2/%1...
// %3%" the result is %1, %2, %3.
QStringList placeholders(const QString& text)
{
    QStringList found;
    // Only one digit follows the percent sign, so "%10" would count as "%1", and a percent sign
    // followed by a space or by nothing, as in "%1%", is not a marker.
    auto it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    // Duplicates go first and the sort follows, so repeated markers cannot change the comparison.
    found.removeDuplicates();
    found.sort();
    return found;
}

// Builds a "newlines/breaks/links" fingerprint of a rich text; two newlines, three "<br>" and one
// link give "2/3/1". Only the exact lowercase "<br>" and "<a href=" are counted.
QString lineBreaksOf(const QString& rich)
{
    return QString::number(rich.count(QLatin1Char('\n'))) + "/" + QString::number(rich.count(QStringLiteral("<br>")))
        + "/" + QString::number(rich.count(QStringLiteral("<a href=")));
}

} // namespace

// The four translation files and the language switch of the main window.
class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One data row per language, named by its code, so a failure shows which file is at fault.
    void everyKeyInEveryLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        for (const char* lang : kLanguages)
            QTest::newRow(lang) << QString::fromLatin1(lang);
    }
    // For one language, every key must be present, English must match the table, markers and rich
    // structure must match English, and other languages must really be translated.
    void everyKeyInEveryLanguage()
    {
        QFETCH(QString, lang);
        // Guards the table itself: adding or removing an entry without changing this count fails
        // here before any lookup.
        QCOMPARE(int(sizeof kEntries / sizeof kEntries[0]), 59);
        // A language that was never loaded gives a null translator; a file without messages gives
        // an empty one. Either fails the check below.
        QTranslator* translator = Globals::instance()->translators.value(lang);
        QVERIFY(translator && !translator->isEmpty());
        // Markers and structure are compared against the en_US file rather than the table, so the
        // rich texts with a null english field are checked as well.
        const QTranslator* english = Globals::instance()->translators.value(QStringLiteral("en_US"));
        for (const Entry& entry : kEntries) {
            // QTranslator returns an empty string for a missing key, which the next check turns
            // into a failure naming the language, context and key.
            const QString text = translator->translate(entry.context, entry.key);
            const QString englishText = english->translate(entry.context, entry.key);
            QVERIFY2(!text.isEmpty(), qPrintable(QStringLiteral("%1 %2 %3").arg(lang, entry.context, entry.key)));
            // Only the English file is held to the table's texts; fromUtf8 is needed because some
            // of them, the language names, are not ASCII.
            if (lang == QLatin1String("en_US") && entry.english)
                QCOMPARE(text, QString::fromUtf8(entry.english));
            // Every language, English included, must use the same set of markers as English, or an
            // arg() call on the translated text would fill the wrong places.
            QCOMPARE(placeholders(text), placeholders(englishText));
            // Rich texts keep their structure: lines, breaks and links.
            if (!entry.english)
                QCOMPARE(lineBreaksOf(text), lineBreaksOf(englishText));
            // The MainWindow keys with an underscore are the language names, which every file may
            // give in the same form, so they are exempt from the "differs from English" check.
            const bool sameEverywhere = QByteArray(entry.context) == "MainWindow"
                && QByteArray(entry.key).contains('_');
            // Login401 is exempt from the "differs from English" check as well; every other key
            // must read differently from English in the three other languages.
            if (lang != QLatin1String("en_US") && !sameEverywhere && QByteArray(entry.key) != "Login401")
                QVERIFY2(text != englishText, qPrintable(QStringLiteral("%1 %2 untranslated").arg(lang, entry.key)));
        }
        // The zh_TW language name is the one exception among the language names: the zh_CN file
        // writes it in simplified characters, every other file in traditional ones.
        QCOMPARE(translator->translate("MainWindow", "zh_TW"),
                 lang == QLatin1String("zh_CN") ? QStringLiteral("繁体中文") : QStringLiteral("繁體中文"));
    }

    // Checks the two rich texts of the English file, which the table cannot hold verbatim, by
    // their lines and their beginnings.
    void richTextsInEnglish()
    {
        const QTranslator* english = Globals::instance()->translators.value(QStringLiteral("en_US"));
        // Fourteen lines means thirteen newlines in the text; each line is then addressed by its
        // index.
        const QStringList lines = english->translate("LoginWindow", "LoginWithoutDevices").split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 14);
        QCOMPARE(lines.at(0), QStringLiteral("System is unable to detect Quorva devices. Please ensure that your device "
                                             "is connected and then signed in again. If the connection is successful, "
                                             "take the following steps:<br>"));
        QCOMPARE(lines.at(3), QStringLiteral(" 2) Press LAP + MODE + OK button to re-activate your device.<br>"));
        // The eleventh line (index 10) is a bare break that separates the steps from the link
        // below.
        QCOMPARE(lines.at(10), QStringLiteral("<br>"));
        // Only the start and end of the link line are compared, so the address itself is not fixed
        // by this test.
        QVERIFY(lines.at(11).startsWith(QStringLiteral("If your device is Quorva Brio 2,Plese click<a href=\"https://")));
        QVERIFY(lines.at(11).endsWith(QStringLiteral("\"> here </a>.<br>")));
        // The last line must not end in a break.
        QVERIFY(!lines.at(13).contains(QStringLiteral("<br>")));
        const QString notice = english->translate("ViewsController", "StridioUpdateMsg");
        QVERIFY(notice.startsWith(QStringLiteral("Dear users,<br>Quorva RUN app has been upgraded to")));
        // The notice must hold exactly two secure links.
        QCOMPARE(notice.count(QStringLiteral("<a href=\"https://")), 2);
    }

    // A switch in the main window changes every text it shows, and the login
    // window follows at its next showing.
    void switchLanguage()
    {
        // Changes the language through the main window's box and checks every visible effect, then
        // returns to English.
        Globals* g = Globals::instance();
        // Precondition: the snapshot of label texts below must be of the English texts.
        QCOMPARE(g->lang, QStringLiteral("en_US"));
        MainWindow* window = MainWindow::instance();
        // Enables every control so the window is in its normal working state before the snapshot
        // is taken.
        window->setEnableAllComponents(true);
        // Stopped so that no device search fires while the test runs.
        g->deviceSearchTimer->stop();
        // Each label's text before the switch, keyed by the widget, to prove afterwards that every
        // text changed.
        QMap<QLabel*, QString> before;
        for (QLabel* label : window->findChildren<QLabel*>())
            before.insert(label, label->text());
        // Index 1 is Japanese, named in its own script in the English box.
        QCOMPARE(window->languageBox->itemText(1), QStringLiteral("日本語"));

        // Choosing the item performs the switch within this call: the checks that follow run
        // without waiting for any event.
        window->languageBox->setCurrentIndex(1);

        QCOMPARE(g->lang, QStringLiteral("ja_JP"));
        // The choice is also stored in the settings under "lang", so it survives a restart.
        QCOMPARE(g->settings->value(QStringLiteral("lang")).toString(), QStringLiteral("ja_JP"));
        // The rebuild of the box (cleared, refilled, selected) switched nothing again.
        QCOMPARE(window->languageBox->currentIndex(), 1);
        // Still four items after the box is rebuilt in the new language.
        QCOMPARE(window->languageBox->count(), 4);
        // The link label is rebuilt with the Japanese text and keeps its anchor and style.
        QCOMPARE(window->appChangeLogLabel->text(),
                 QStringLiteral("<html><a href=toQuorva style=\"text-decoration:none;\">ソフトウェア更新履歴</a></html>"));
        // Each label that had text must now show something else; runSiteLabel and labels that were
        // empty are skipped.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.key() == window->runSiteLabel || it.value().isEmpty())
                continue;
            QVERIFY2(it.key()->text() != it.value(), qPrintable(it.value()));
        }
        // Each of these five buttons must take its pictures from the ja_JP resource folder after
        // the switch.
        for (QPushButton* button : {window->importButton, window->upgradeButton, window->newVersionButton,
                                    window->logoutButton, window->uploadLogButton})
            QVERIFY2(button->styleSheet().contains(QStringLiteral(":/resources/ja_JP/")), qPrintable(button->styleSheet()));
        // The application-wide translation now resolves through the Japanese file, not only the
        // window's own labels.
        QCOMPARE(QCoreApplication::translate("ViewsController", "UpgradeFail"), QStringLiteral("アップグレードに失敗しました"));

        // The login window is not retranslated at the switch; it takes the new language when it is
        // next shown.
        LoginWindow* login = LoginWindow::instance();
        login->showWindow();
        QVERIFY(login->registerLabel->text().contains(QStringLiteral("今すぐ登録")));
        QVERIFY(login->loginButton->styleSheet().contains(QStringLiteral(":/resources/ja_JP/P_Login.png")));
        QVERIFY(login->accountEdit->styleSheet().contains(QStringLiteral(":/resources/ja_JP/email.png")));

        // The Simplified Chinese file names Traditional Chinese in simplified characters.
        window->languageBox->setCurrentIndex(2);
        // Index 2 switches to Simplified Chinese.
        QCOMPARE(g->lang, QStringLiteral("zh_CN"));
        // The rebuilt box shows the names from the zh_CN file, including its simplified spelling
        // of Traditional Chinese, and English under its English name.
        QCOMPARE(window->languageBox->itemText(3), QStringLiteral("繁体中文"));
        QCOMPARE(window->languageBox->itemText(0), QStringLiteral("English"));
        // Back to English, the state the following tests and yesNoBoxIn assume; the link label
        // returns to its English text.
        window->languageBox->setCurrentIndex(0);
        QCOMPARE(g->lang, QStringLiteral("en_US"));
        QCOMPARE(window->appChangeLogLabel->text(),
                 QStringLiteral("<html><a href=toQuorva style=\"text-decoration:none;\">SoftWare Changelog</a></html>"));
    }

    // Qt's own buttons speak the chosen language beside the program's texts.
    void qtButtonsFollowTheLanguage_data()
    {
        // The language and the button texts Qt's own translations are expected to give the Yes and
        // No buttons.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        // The Japanese and Chinese texts put the mnemonic in parentheses after the word, while
        // English marks a letter of the word with &.
        QTest::newRow("ja_JP") << "ja_JP" << "はい(&Y)" << "いいえ(&N)";
        QTest::newRow("zh_CN") << "zh_CN" << "是(&Y)" << "否(&N)";
        QTest::newRow("zh_TW") << "zh_TW" << "是(&Y)" << "否(&N)";
        QTest::newRow("en_US") << "en_US" << "&Yes" << "&No";
    }
    void qtButtonsFollowTheLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        // The Japanese file of Qt stands for the whole installed set; without it every non-English
        // row would fail with a less clear message.
        QVERIFY2(QFileInfo::exists(Globals::instance()->qtTranslationsPath + QStringLiteral("/qtbase_ja.qm")),
                 "Qt's translations are missing: scripts/deps.sh installs qttranslations5-l10n");
        // Shows the question in the row's language and returns what the box held when it was
        // answered.
        const BoxAnswerer::Box box = yesNoBoxIn(lang);
        QCOMPARE(box.labels.value(QMessageBox::Yes), yes);
        QCOMPARE(box.labels.value(QMessageBox::No), no);
        // The question itself comes from the program's own file for that language, so both
        // translation layers are checked in one box.
        QCOMPARE(box.text, Globals::instance()->translators.value(lang)->translate("ViewsController", "ConfirmEPO"));
    }

    // Without Qt's file for the language the buttons stay English, the program's
    // texts are translated all the same, and the log says why.
    void qtButtonsWithoutQtsFile()
    {
        // Points Qt's translation path at an empty directory for a single box, then puts it back.
        Globals* g = Globals::instance();
        // The empty directory lives only as long as this test.
        TestTempDir empty;
        const QString installed = g->qtTranslationsPath;
        // The real path is restored straight after the box and before any check, because a failing
        // QCOMPARE returns from the function and would otherwise leave the path pointing at a
        // deleted directory.
        g->qtTranslationsPath = empty.path();
        // The number of log lines before the box, so that only the lines this box adds are
        // examined.
        const int linesBefore = TestSupport::logLines(g->logFilePath).size();
        const BoxAnswerer::Box box = yesNoBoxIn(QStringLiteral("ja_JP"));
        g->qtTranslationsPath = installed;
        const QStringList lines = TestSupport::logLines(g->logFilePath).mid(linesBefore);
        // With no Qt file found, the buttons keep Qt's built-in English texts.
        QCOMPARE(box.labels.value(QMessageBox::Yes), QStringLiteral("&Yes"));
        QCOMPARE(box.labels.value(QMessageBox::No), QStringLiteral("&No"));
        // The program's own Japanese text is still used for the question.
        QCOMPARE(box.text, g->translators.value(QStringLiteral("ja_JP"))->translate("ViewsController", "ConfirmEPO"));
        // Exactly one warning line names the empty directory that was searched.
        QCOMPARE(lines.filter(QStringLiteral("[Warn]")).filter(empty.path()).size(), 1);
    }

    // Every picture a window names exists at the size the windows are laid out for.
    void pictures_data()
    {
        // One row per picture: its resource path and the size the windows expect.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        // Button pictures present in every language folder, with the size each must have.
        const QList<QPair<const char*, QSize>> perLanguage{
            {"P_Login", {105, 40}},          {"bn_china", {193, 28}},         {"bn_international", {193, 28}},
            {"P_import-data", {192, 26}},    {"P_Updata-Tessor", {192, 26}},  {"P_New-Version", {192, 26}},
            {"P_Logout", {79, 25}},          {"Upload_Log", {79, 25}}};
        for (const char* lang : kLanguages) {
            for (const auto& picture : perLanguage) {
                // Each picture has three faces, plain, "-on" and "-down"; for example ja_JP and
                // P_Login with "-on" give ":/resources/ja_JP/P_Login-on.png" at 105x40.
                for (const char* face : {"", "-on", "-down"})
                    QTest::addRow("%s %s%s", lang, picture.first, face)
                        << QStringLiteral(":/resources/%1/%2%3.png").arg(lang, picture.first, face) << picture.second;
            }
            // Only these five buttons have an "-x" face; its size follows the name, 79x25 for
            // P_Logout and Upload_Log and 192x26 for the rest, as in the list above.
            for (const char* name : {"P_import-data", "P_Updata-Tessor", "P_New-Version", "P_Logout", "Upload_Log"})
                QTest::addRow("%s %s-x", lang, name)
                    << QStringLiteral(":/resources/%1/%2-x.png").arg(lang, name)
                    << (QByteArray(name).startsWith("P_Logout") || QByteArray(name).startsWith("Upload")
                            ? QSize(79, 25) : QSize(192, 26));
            // icon_in is 142 wide in the en_US and ja_JP folders and 77 wide in the two Chinese
            // ones; icon_ch is 77 wide everywhere.
            const bool wide = QByteArray(lang) == "en_US" || QByteArray(lang) == "ja_JP";
            QTest::addRow("%s icon_in", lang) << QStringLiteral(":/resources/%1/icon_in.png").arg(lang)
                                              << QSize(wide ? 142 : 77, 45);
            QTest::addRow("%s icon_ch", lang) << QStringLiteral(":/resources/%1/icon_ch.png").arg(lang) << QSize(77, 45);
            QTest::addRow("%s email", lang) << QStringLiteral(":/resources/%1/email.png").arg(lang) << QSize(210, 25);
            QTest::addRow("%s password", lang) << QStringLiteral(":/resources/%1/password.png").arg(lang)
                                               << QSize(210, 25);
            QTest::addRow("%s bootBG", lang) << QStringLiteral(":/resources/%1/bootBG.png").arg(lang) << QSize(493, 367);
        }
        // Shared window backgrounds outside the language folders, all 730x360.
        for (const char* name : {"Login", "Import", "Import_Brio", "Import_Brio2", "Import_Civa", "Import_CivaPlus",
                                 "Import_Vela", "Import_VelaWatch", "Import_VelaX"})
            QTest::addRow("layout %s", name) << QStringLiteral(":/resources/layout/%1.png").arg(name) << QSize(730, 360);
        // The close button's four faces, all 18x18.
        for (const char* face : {"", "-on", "-down", "-x"})
            QTest::addRow("X%s", face) << QStringLiteral(":/resources/layout/X%1.png").arg(face) << QSize(18, 18);
        // Social sign-in buttons, shared by all languages, with three faces each at 125x28.
        for (const char* social : {"fb_icon", "qq_icon", "webo_icon"}) {
            for (const char* face : {"", "-on", "-down"})
                QTest::addRow("%s%s", social, face) << QStringLiteral(":/resources/%1%2.png").arg(social, face)
                                                    << QSize(125, 28);
        }
    }
    // A missing or unreadable file gives a null image; the failure message names the path.
    void pictures()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), size);
    }

    // The ten login_N pictures are checked by range rather than by exact size, since they differ
    // in width.
    void modelPictures()
    {
        for (int i = 1; i <= 10; ++i) {
            const QImage image(QStringLiteral(":/resources/login_%1.png").arg(i));
            QVERIFY(!image.isNull());
            QVERIFY(image.width() >= 129 && image.width() <= 178);
            QVERIFY(image.height() >= 14 && image.height() <= 16);
            // A pair shares its size, so the button does not jump when it is checked.
            if (i % 2 == 0)
                QCOMPARE(image.size(), QImage(QStringLiteral(":/resources/login_%1.png").arg(i - 1)).size());
        }
        // The application icon named in Globals must load as well.
        QVERIFY(!QImage(Globals::instance()->iconPath).isNull());
    }

private:
    // Switches the main window to the language, shows a yes/no question and
    // answers No; English again afterwards.
    BoxAnswerer::Box yesNoBoxIn(const QString& lang)
    {
        // Relies on the translators' key order being the language box's order; for the four
        // languages the keys come in the order of kLanguages, which matches the box.
        Globals* g = Globals::instance();
        MainWindow* window = MainWindow::instance();
        window->languageBox->setCurrentIndex(g->translators.keys().indexOf(lang));
        // Stopped after each switch so that no device search runs while the box is open.
        g->deviceSearchTimer->stop();
        BoxAnswerer answerer;
        // The next box shown is answered No.
        answerer.plan(QMessageBox::No);
        // Controller 1 with ActionConfirmEpo and no message object shows the ephemeris yes/no
        // question.
        ViewsController::instance()->handleControllersCommunication(1, ActionsEnum::ActionConfirmEpo, nullptr);
        // Back to English before returning, so every data row and every later test starts in
        // English.
        window->languageBox->setCurrentIndex(g->translators.keys().indexOf(QStringLiteral("en_US")));
        g->deviceSearchTimer->stop();
        // With no box shown, value(0) returns an empty Box and the caller's comparisons fail
        // instead of reading past the list.
        return answerer.boxes.value(0);
    }
};

QUORVA_WINDOWS_TEST_MAIN(TestTranslations)

#include "tst_translations.moc"
