#include "SignInModule.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

// Where the web view module is looked for, and when the web engine would
// refuse to start.
class TestSignInModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the engine does, checked on the machine: as root it stops the program
    // unless the variable is set (to anything, even empty) or its flags, split at
    // blanks, hold the switch with one or two dashes, with or without a value.
    void engineRefusesUser_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<bool>("disableSandboxSet");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a user") << false << false << "" << false;
        QTest::newRow("root") << true << false << "" << true;
        QTest::newRow("root, other flags") << true << false << "--disable-gpu" << true;
        QTest::newRow("root, variable set") << true << true << "" << false;
        QTest::newRow("root, switch") << true << false << "--no-sandbox" << false;
        QTest::newRow("root, switch among others") << true << false << "--disable-gpu --no-sandbox" << false;
        QTest::newRow("root, one dash") << true << false << "-no-sandbox" << false;
        QTest::newRow("root, switch with a value") << true << false << "--no-sandbox=1" << false;
        QTest::newRow("root, other letter case") << true << false << "--No-sandbox" << true;
        QTest::newRow("root, after a tab") << true << false << "--disable-gpu\t--no-sandbox" << true;
        QTest::newRow("root, a longer switch") << true << false << "--no-sandboxing" << true;
        QTest::newRow("root, a switch of another name") << true << false << "--disable-no-sandbox" << true;
    }
    void engineRefusesUser()
    {
        QFETCH(bool, root);
        QFETCH(bool, disableSandboxSet);
        QFETCH(QString, flags);
        QFETCH(bool, refused);
        QCOMPARE(SignInModule::engineRefusesUser(root, disableSandboxSet, flags), refused);
    }

    // The module next to the program, or in the library folder of an
    // installation beside the program's folder; nowhere else.
    void locate_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found");
        const QString name = SignInModule::fileName();
        QTest::newRow("next to the program") << QStringList{"bin/" + name} << "bin/" + name;
        QTest::newRow("installed") << QStringList{"lib/quorva-connect/" + name} << "lib/quorva-connect/" + name;
        QTest::newRow("both: the program's folder first")
            << QStringList{"bin/" + name, "lib/quorva-connect/" + name} << "bin/" + name;
        QTest::newRow("another library folder") << QStringList{"lib/" + name, "lib/plugins/" + name} << "";
        QTest::newRow("another name") << QStringList{"bin/lib" + name, "bin/quorva-webview"} << "";
        QTest::newRow("none") << QStringList{} << "";
    }
    void locate()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        TestTempDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
        for (const QString& file : files) {
            QVERIFY(QDir(root.path()).mkpath(QFileInfo(root.filePath(file)).path()));
            QFile module(root.filePath(file));
            QVERIFY(module.open(QIODevice::WriteOnly));
        }
        const QString program = root.filePath(QStringLiteral("bin"));
        QCOMPARE(SignInModule::locate(program), found.isEmpty() ? QString() : root.filePath(found));
    }

    // Only a module that names this program's build in its metadata is taken:
    // one of another version (as an older installation leaves behind) is
    // refused with both builds named, and so is a file that is no module.
    void refusal_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("refused"); // how the reason starts, %1 the module's path; empty: taken
        const QString otherBuild =
            QStringLiteral(QUORVA_OTHER_WEBVIEW_VERSION "+") + SignInModule::programBuild().section(QLatin1Char('+'), 1);
        QTest::newRow("this program's build") << "built" << "";
        QTest::newRow("another version of the program")
            << QUORVA_OTHER_WEBVIEW
            << QStringLiteral("%1 is from another version of the program (built with %2; this program is %3)")
                   .arg(QStringLiteral("%1"), otherBuild, SignInModule::programBuild());
        QTest::newRow("not a module") << "text" << "%1: "; // then Qt's own reason
    }
    void refusal()
    {
        QFETCH(QString, module);
        QFETCH(QString, refused);
        TestTempDir folder;
        QString path = module;
        if (module == QLatin1String("built")) {
            path = SignInModule::locate(QCoreApplication::applicationDirPath());
        } else if (module == QLatin1String("text")) {
            path = folder.filePath(SignInModule::fileName());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("not a module\n") > 0);
        }
        QVERIFY(QFileInfo(path).isFile());
        const QString reason = SignInModule::refusal(path);
        if (refused.isEmpty()) {
            QCOMPARE(reason, QString());
        } else {
            const QString start = refused.arg(path);
            QVERIFY2(reason.startsWith(start), qPrintable(reason));
        }
    }

    // A folder named like the module is not the module.
    void folderOfTheSameName()
    {
        TestTempDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin/") + SignInModule::fileName()));
        QCOMPARE(SignInModule::locate(root.filePath(QStringLiteral("bin"))), QString());
    }
};

QTEST_GUILESS_MAIN(TestSignInModule)
#include "tst_signinmodule.moc"
