/*
 * Checks ModelTable, the static per-model table, row by row against fixed expectations. identity
 * and firmware look each model up by device type 1 to 14 and compare every field. They then
 * confirm that the lookups by class name, model code and version client return the very same row
 * pointer. oneRowPerKey walks all() and checks that type, class name, model code, non-empty
 * version client and non-empty application image are each unique. It also checks that every named
 * platform is itself a class in the table. The fields are C strings, read here through QString and
 * tested for empty by their first character.
 */
#include "ModelTable.h"

#include <QSet>
#include <QtTest>

// The per-model facts every layer reads, checked against what the watch,
// the drivers and the version service need of each model.
class TestModelTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row per device type. An empty cell means that field is an empty C string.
    void identity_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("pageKey");
        // Code and name need not match: rows 3, 8 and 9 share the model name Brio under the codes
        // brio, kav1 and TS03, so the name is no lookup key.
        QTest::newRow("1") << 1 << "TessorArda" << "" << "arda" << "arda" << "TessorArda" << "TessorArda_" << "arda";
        // Rows 2, 5 and 14 have neither platform nor source name, yet they still carry the
        // TessorArda_ replay prefix, as rows 1 and 10 do.
        QTest::newRow("2") << 2 << "Vela" << "" << "Vela" << "Vela" << "" << "TessorArda_" << "";
        QTest::newRow("3") << 3 << "TessorBrio" << "" << "brio" << "Brio" << "TessorBrio" << "TessorBrio_" << "brio";
        QTest::newRow("4") << 4 << "TessorCiva" << "" << "civa" << "civa" << "TessorCiva" << "TessorCiva_" << "civa";
        QTest::newRow("5") << 5 << "VelaX" << "" << "VelaX" << "VelaX" << "" << "TessorArda_" << "";
        QTest::newRow("6") << 6 << "VelaWatch" << "TessorCiva" << "civc" << "civc" << "VelaWatch" << "VelaWatch_" << "velaWatch";
        QTest::newRow("7") << 7 << "TessorCivaPlus" << "TessorCiva" << "civp" << "civp" << "TessorCivaPlus" << "TessorCivaPlus_" << "civaPlus";
        QTest::newRow("8") << 8 << "KavrelPilot" << "TessorBrio" << "kav1" << "Brio" << "KavrelPilot" << "TessorBrio_" << "";
        // Source name and code differ here, TS003 against TS03, and the test fixes both exactly as
        // written.
        QTest::newRow("9") << 9 << "TessorBrioGeneric" << "TessorBrio" << "TS03" << "Brio" << "TS003" << "TessorBrio_" << "";
        QTest::newRow("10") << 10 << "TessorArdaGeneric" << "TessorArda" << "TS02" << "TS02" << "TS002" << "TessorArda_" << "";
        QTest::newRow("11") << 11 << "TessorCivaGeneric" << "TessorCiva" << "TS05" << "TS05" << "TS005" << "TessorCiva_" << "";
        QTest::newRow("12") << 12 << "TessorCivaPlusGeneric" << "TessorCiva" << "TS01" << "TS01" << "TS001" << "TessorCiva_" << "";
        QTest::newRow("13") << 13 << "VelaWatchGeneric" << "TessorCiva" << "TS04" << "TS04" << "TS004" << "TessorCiva_" << "";
        QTest::newRow("14") << 14 << "TessorBrio2" << "" << "TessorBrio2" << "" << "" << "TessorArda_" << "brio2";
    }

    void identity()
    {
        QFETCH(int, type);
        // byType returns null for a type with no row, so this check guards the dereferences below.
        const ModelInfo* m = ModelTable::byType(type);
        QVERIFY(m);
        QTEST(QString(m->className), "className");
        QTEST(QString(m->platform), "platform");
        QTEST(QString(m->modelCode), "code");
        QTEST(QString(m->modelName), "modelName");
        QTEST(QString(m->sourceName), "sourceName");
        QTEST(QString(m->replayPrefix), "prefix");
        QTEST(QString(m->firmwarePageKey), "pageKey");
        // A pointer comparison: every lookup must hand back the one table entry, not an equal
        // copy.
        QCOMPARE(ModelTable::byClassName(m->className), m);
        QCOMPARE(ModelTable::byModelCode(m->modelCode), m);
    }

    void firmware_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("images");   // connectivity, assets, unifont, application
        QTest::addColumn<QString>("agent");
        // Three agent resources serve every model that has firmware, and each row names the one
        // its model uses.
        const QString arda = ":/resources/ardada.bin", brio = ":/resources/tessorBrioda.bin",
                      civa = ":/resources/tessorCivada.bin";
        // Only Arda and ArdaGeneric carry a unifont image; every other row leaves that slot empty.
        QTest::newRow("Arda") << 1 << "TessorArdaServerZarvo" << "/app/checkTessorArdaFirmwareVersion?version="
                              << QStringList{"Quorva_ARDA_BLE_iar.hex", "assets.bin", "unifont.bin", "arda.bin"} << arda;
        QTest::newRow("Brio") << 3 << "TessorBrioServerZarvo" << "/app/checkTessorBrioFirmwareVersion?version="
                              << QStringList{"Quorva_TessorBrio_BLE_iar.hex", "TessorBrioAssets.bin", "", "TessorBrio.bin"} << brio;
        QTest::newRow("Civa") << 4 << "TessorCivaServerZarvo" << "/tessorCiva/version?version="
                              << QStringList{"Quorva_TessorCiva_BLE_iar.hex", "TessorCivaAssets.bin", "", "TessorCiva.bin"} << civa;
        QTest::newRow("VelaWatch") << 6 << "QuorvaVelaWatchServerZarvo" << "/velaWatch/version?version="
                                   << QStringList{"Quorva_VelaWatch_BLE_iar.hex", "VelaWatchAssets.bin", "", "VelaWatch.bin"} << civa;
        QTest::newRow("CivaPlus") << 7 << "TessorCivaPlusServerZarvo" << "/tessorCivaPlus/version?version="
                                  << QStringList{"Quorva_TessorCivaPlus_BLE_iar.hex", "TessorCivaPlusAssets.bin", "", "TessorCivaPlus.bin"} << civa;
        QTest::newRow("Kavrel") << 8 << "QuorvaKavrelPilotServerZarvo" << "/kavrelPilot/version?version="
                                << QStringList{"KavrelPilot_BLE_iar.hex", "KavrelPilotAssets.bin", "", "KavrelPilot.bin"} << brio;
        QTest::newRow("BrioGeneric") << 9 << "QuorvaBrioGenericServerZarvo" << "/ts/003/version?version="
                                     << QStringList{"TessorBrioGeneric_BLE_iar.hex", "TessorBrioGenericAssets.bin", "", "TessorBrioGeneric.bin"} << brio;
        QTest::newRow("ArdaGeneric") << 10 << "QuorvaArdaGenericServerZarvo" << "/ts/002/version?version="
                                     << QStringList{"TessorArdaGeneric_BLE_iar.hex", "TessorArdaGenericAssets.bin",
                                                    "TessorArdaGenericUnifont.bin", "TessorArdaGeneric.bin"} << arda;
        QTest::newRow("CivaGeneric") << 11 << "QuorvaCivaGenericServerZarvo" << "/ts/005/version?version="
                                     << QStringList{"Quorva_TessorCivaGeneric_BLE_iar.hex", "TessorCivaGenericAssets.bin", "",
                                                    "TessorCivaGeneric.bin"} << civa;
        QTest::newRow("CivaPlusGeneric") << 12 << "QuorvaCivaPlusGenericServerZarvo" << "/ts/001/version?version="
                                         << QStringList{"Quorva_TessorCivaPlusGeneric_BLE_iar.hex", "TessorCivaPlusGenericAssets.bin",
                                                        "", "TessorCivaPlusGeneric.bin"} << civa;
        QTest::newRow("VelaWatchGeneric") << 13 << "QuorvaVelaWatchGenericServerZarvo" << "/ts/004/version?version="
                                          << QStringList{"Quorva_VelaWatchGeneric_BLE_iar.hex", "VelaWatchGenericAssets.bin", "",
                                                         "VelaWatchGeneric.bin"} << civa;
        // Models 2, 5 and 14 have no firmware entry at all, so every firmware field is empty.
        QTest::newRow("Vela") << 2 << "" << "" << QStringList{"", "", "", ""} << "";
        QTest::newRow("VelaX") << 5 << "" << "" << QStringList{"", "", "", ""} << "";
        QTest::newRow("Brio2") << 14 << "" << "" << QStringList{"", "", "", ""} << "";
    }

    void firmware()
    {
        QFETCH(int, type);
        QFETCH(QStringList, images);
        const ModelInfo* m = ModelTable::byType(type);
        QVERIFY(m);
        QTEST(QString(m->versionClient), "client");
        QTEST(QString(m->versionPath), "path");
        // The extra parentheses keep the braced list's commas from splitting the macro arguments.
        // The order matches the images column.
        QCOMPARE((QStringList{m->connectivityImage, m->assetsImage, m->unifontImage, m->appImage}), images);
        QTEST(QString(m->agentResource), "agent");
        // A model with an empty version client is not looked up by it, since byVersionClient("")
        // returns null.
        if (*m->versionClient)
            QCOMPARE(ModelTable::byVersionClient(m->versionClient), m);
    }

    void oneRowPerKey()
    {
        // Each set collects one key across all rows, and a second insert of the same value fails
        // the test.
        QSet<int> types;
        QSet<QString> classes, codes, clients, apps;
        for (const ModelInfo& m : ModelTable::all()) {
            QVERIFY(!types.contains(m.deviceType));
            types << m.deviceType;
            QVERIFY(!classes.contains(m.className));
            classes << m.className;
            QVERIFY(!codes.contains(m.modelCode));
            codes << m.modelCode;
            // Empty version clients and application images are skipped, because rows 2, 5 and 14
            // all have them empty.
            if (*m.versionClient) {
                QVERIFY(!clients.contains(m.versionClient));
                clients << m.versionClient;
            }
            // Two models never share an image file name in the one work folder.
            if (*m.appImage) {
                QVERIFY(!apps.contains(m.appImage));
                apps << m.appImage;
            }
            // A variant's platform has a row of its own.
            if (*m.platform)
                QVERIFY(ModelTable::byClassName(m.platform));
        }
        // Fourteen rows in all, and the types just outside 1 to 14 find nothing.
        QCOMPARE(types.size(), 14);
        QVERIFY(!ModelTable::byType(0) && !ModelTable::byType(15));
        QVERIFY(!ModelTable::byModelCode("Brio"));   // the model code is compared case-sensitively
        // An empty version client matches no row, even though three rows have one.
        QVERIFY(!ModelTable::byVersionClient(""));
    }
};

QTEST_GUILESS_MAIN(TestModelTable)
#include "tst_modeltable.moc"
