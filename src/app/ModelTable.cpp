/*
 * Holds one fixed row per device model and answers lookups by type number, class name, model code
 * or version client. Each lookup scans the rows in table order and returns a pointer to the first
 * matching row, or null when none matches. The rows live in one static vector that is never
 * changed, so the returned pointers stay valid for the rest of the run.
 */
#include "ModelTable.h"

namespace ModelTable {

// The table is built on the first call and reused afterwards. Rows 2, 5 and 14 leave most text
// columns empty, so a lookup on one of those columns with an empty key would match them. The five
// values on each second line have no header label.
const QVector<ModelInfo>& all()
{
    // clang-format off
    static const QVector<ModelInfo> rows{
        // type class                    platform      code           model name  source name        replay prefix      page key     version client                       version path
        {1,  "TessorArda",            "",           "arda",        "arda",     "TessorArda",     "TessorArda_",     "arda",      "TessorArdaServerZarvo",             "/app/checkTessorArdaFirmwareVersion?version=",
             "Quorva_ARDA_BLE_iar.hex", "assets.bin", "unifont.bin", "arda.bin", ":/resources/ardada.bin"},
        {2,  "Vela",                  "",           "Vela",        "Vela",     "",               "TessorArda_",     "",          "",                                  "",
             "", "", "", "", ""},
        {3,  "TessorBrio",            "",           "brio",        "Brio",     "TessorBrio",     "TessorBrio_",     "brio",      "TessorBrioServerZarvo",             "/app/checkTessorBrioFirmwareVersion?version=",
             "Quorva_TessorBrio_BLE_iar.hex", "TessorBrioAssets.bin", "", "TessorBrio.bin", ":/resources/tessorBrioda.bin"},
        {4,  "TessorCiva",            "",           "civa",        "civa",     "TessorCiva",     "TessorCiva_",     "civa",      "TessorCivaServerZarvo",             "/tessorCiva/version?version=",
             "Quorva_TessorCiva_BLE_iar.hex", "TessorCivaAssets.bin", "", "TessorCiva.bin", ":/resources/tessorCivada.bin"},
        {5,  "VelaX",                 "",           "VelaX",       "VelaX",    "",               "TessorArda_",     "",          "",                                  "",
             "", "", "", "", ""},
        {6,  "VelaWatch",             "TessorCiva", "civc",        "civc",     "VelaWatch",      "VelaWatch_",      "velaWatch", "QuorvaVelaWatchServerZarvo",        "/velaWatch/version?version=",
             "Quorva_VelaWatch_BLE_iar.hex", "VelaWatchAssets.bin", "", "VelaWatch.bin", ":/resources/tessorCivada.bin"},
        {7,  "TessorCivaPlus",        "TessorCiva", "civp",        "civp",     "TessorCivaPlus", "TessorCivaPlus_", "civaPlus",  "TessorCivaPlusServerZarvo",         "/tessorCivaPlus/version?version=",
             "Quorva_TessorCivaPlus_BLE_iar.hex", "TessorCivaPlusAssets.bin", "", "TessorCivaPlus.bin", ":/resources/tessorCivada.bin"},
        {8,  "KavrelPilot",           "TessorBrio", "kav1",        "Brio",     "KavrelPilot",    "TessorBrio_",     "",          "QuorvaKavrelPilotServerZarvo",      "/kavrelPilot/version?version=",
             "KavrelPilot_BLE_iar.hex", "KavrelPilotAssets.bin", "", "KavrelPilot.bin", ":/resources/tessorBrioda.bin"},
        {9,  "TessorBrioGeneric",     "TessorBrio", "TS03",        "Brio",     "TS003",          "TessorBrio_",     "",          "QuorvaBrioGenericServerZarvo",      "/ts/003/version?version=",
             "TessorBrioGeneric_BLE_iar.hex", "TessorBrioGenericAssets.bin", "", "TessorBrioGeneric.bin", ":/resources/tessorBrioda.bin"},
        {10, "TessorArdaGeneric",     "TessorArda", "TS02",        "TS02",     "TS002",          "TessorArda_",     "",          "QuorvaArdaGenericServerZarvo",      "/ts/002/version?version=",
             "TessorArdaGeneric_BLE_iar.hex", "TessorArdaGenericAssets.bin", "TessorArdaGenericUnifont.bin", "TessorArdaGeneric.bin", ":/resources/ardada.bin"},
        {11, "TessorCivaGeneric",     "TessorCiva", "TS05",        "TS05",     "TS005",          "TessorCiva_",     "",          "QuorvaCivaGenericServerZarvo",      "/ts/005/version?version=",
             "Quorva_TessorCivaGeneric_BLE_iar.hex", "TessorCivaGenericAssets.bin", "", "TessorCivaGeneric.bin", ":/resources/tessorCivada.bin"},
        {12, "TessorCivaPlusGeneric", "TessorCiva", "TS01",        "TS01",     "TS001",          "TessorCiva_",     "",          "QuorvaCivaPlusGenericServerZarvo",  "/ts/001/version?version=",
             "Quorva_TessorCivaPlusGeneric_BLE_iar.hex", "TessorCivaPlusGenericAssets.bin", "", "TessorCivaPlusGeneric.bin", ":/resources/tessorCivada.bin"},
        {13, "VelaWatchGeneric",      "TessorCiva", "TS04",        "TS04",     "TS004",          "TessorCiva_",     "",          "QuorvaVelaWatchGenericServerZarvo", "/ts/004/version?version=",
             "Quorva_VelaWatchGeneric_BLE_iar.hex", "VelaWatchGenericAssets.bin", "", "VelaWatchGeneric.bin", ":/resources/tessorCivada.bin"},
        {14, "TessorBrio2",           "",           "TessorBrio2", "",         "",               "TessorArda_",     "brio2",     "",                                  "",
             "", "", "", "", ""},
    };
    // clang-format on
    return rows;
}

namespace {

// The first match in table order wins, so when two rows share a value only the earlier row can be
// found through that field.
template <typename Match>
const ModelInfo* find(Match match)
{
    // The loop takes each row by reference, so the pointer returned addresses the row inside the
    // static table, not a copy.
    for (const ModelInfo& row : all()) {
        if (match(row))
            return &row;
    }
    // Callers must check for null: there is no default row.
    return nullptr;
}

} // namespace

const ModelInfo* byType(int deviceType)
{
    // Only the numbers in the type column, 1 to 14, give a row. The default currentDeviceType of 0
    // in Globals, or a value such as 15, gives null.
    return find([deviceType](const ModelInfo& row) { return row.deviceType == deviceType; });
}

const ModelInfo* byClassName(const QString& className)
{
    // The comparison is exact and case-sensitive: "TessorArda" finds row 1, but "tessorarda" finds
    // nothing.
    return find([&className](const ModelInfo& row) { return className == QLatin1String(row.className); });
}

const ModelInfo* byModelCode(const QString& modelCode)
{
    // The match is exact and case-sensitive, like the class-name lookup, with the first match in
    // table order winning.
    return find([&modelCode](const ModelInfo& row) { return modelCode == QLatin1String(row.modelCode); });
}

const ModelInfo* byVersionClient(const QString& clientClass)
{
    // Rows 2, 5 and 14 have an empty version client column. Without this check an empty name would
    // return the Vela row (type 2), which has no version path.
    if (clientClass.isEmpty())
        return nullptr;
    return find([&clientClass](const ModelInfo& row) { return clientClass == QLatin1String(row.versionClient); });
}

} // namespace ModelTable
