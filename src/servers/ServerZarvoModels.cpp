/*
 * Implements the per-model version clients and the factory that makes them by class name. Each
 * constructor logs its own class name, and each firmware question passes that same name to
 * checkModelFirmwareVersion. That method finds the model-table row whose version client the name
 * is, and sends the row's version path through startQuery. createVersionClient maps the eleven
 * class names to fresh instances, so a row's versionClient string decides both which object is
 * made and, from inside that object, which path it asks. The string literals must therefore match
 * the table's versionClient entries exactly.
 */
#include "ServerZarvoModels.h"

#include "ActionsEnum.h"
#include "ModelTable.h"

#include <QMap>
#include <functional>

// Each client asks the firmware path of its own row of the model table.
void ServerZarvo::checkModelFirmwareVersion(const char* className, const QString& version, const QString& lang)
{
    // The lookup key is the class-name literal the caller passes, not the runtime type, so a
    // subclass reaches its row only while that literal equals the row's versionClient text.
    const ModelInfo* model = ModelTable::byVersionClient(QLatin1String(className));
    // With no matching row the query still goes out, with an empty path in place of versionPath;
    // the id passed is ActionCheckFirmwareVersion for every model.
    startQuery(QLatin1String(model ? model->versionPath : ""), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

TessorArdaServerZarvo::TessorArdaServerZarvo()
{
    // Each constructor logs the literal name of its own class, the same text its firmware question
    // uses as the table key.
    logCreated("TessorArdaServerZarvo");
}

// Destructors are defaulted because the subclasses hold no state of their own.
TessorArdaServerZarvo::~TessorArdaServerZarvo() = default;

// Overrides the virtual ServerZarvo::checkFirmwareVersion; the ten overrides below differ from
// this one only in the name literal they pass.
void TessorArdaServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("TessorArdaServerZarvo", version, lang);
}

TessorBrioServerZarvo::TessorBrioServerZarvo()
{
    logCreated("TessorBrioServerZarvo");
}

TessorBrioServerZarvo::~TessorBrioServerZarvo() = default;

void TessorBrioServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("TessorBrioServerZarvo", version, lang);
}

TessorCivaServerZarvo::TessorCivaServerZarvo()
{
    logCreated("TessorCivaServerZarvo");
}

TessorCivaServerZarvo::~TessorCivaServerZarvo() = default;

void TessorCivaServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("TessorCivaServerZarvo", version, lang);
}

QuorvaVelaWatchServerZarvo::QuorvaVelaWatchServerZarvo()
{
    logCreated("QuorvaVelaWatchServerZarvo");
}

QuorvaVelaWatchServerZarvo::~QuorvaVelaWatchServerZarvo() = default;

void QuorvaVelaWatchServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("QuorvaVelaWatchServerZarvo", version, lang);
}

TessorCivaPlusServerZarvo::TessorCivaPlusServerZarvo()
{
    logCreated("TessorCivaPlusServerZarvo");
}

TessorCivaPlusServerZarvo::~TessorCivaPlusServerZarvo() = default;

void TessorCivaPlusServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("TessorCivaPlusServerZarvo", version, lang);
}

QuorvaKavrelPilotServerZarvo::QuorvaKavrelPilotServerZarvo()
{
    logCreated("QuorvaKavrelPilotServerZarvo");
}

QuorvaKavrelPilotServerZarvo::~QuorvaKavrelPilotServerZarvo() = default;

void QuorvaKavrelPilotServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("QuorvaKavrelPilotServerZarvo", version, lang);
}

QuorvaBrioGenericServerZarvo::QuorvaBrioGenericServerZarvo()
{
    logCreated("QuorvaBrioGenericServerZarvo");
}

QuorvaBrioGenericServerZarvo::~QuorvaBrioGenericServerZarvo() = default;

void QuorvaBrioGenericServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("QuorvaBrioGenericServerZarvo", version, lang);
}

QuorvaArdaGenericServerZarvo::QuorvaArdaGenericServerZarvo()
{
    logCreated("QuorvaArdaGenericServerZarvo");
}

QuorvaArdaGenericServerZarvo::~QuorvaArdaGenericServerZarvo() = default;

void QuorvaArdaGenericServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("QuorvaArdaGenericServerZarvo", version, lang);
}

QuorvaCivaGenericServerZarvo::QuorvaCivaGenericServerZarvo()
{
    logCreated("QuorvaCivaGenericServerZarvo");
}

QuorvaCivaGenericServerZarvo::~QuorvaCivaGenericServerZarvo() = default;

void QuorvaCivaGenericServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("QuorvaCivaGenericServerZarvo", version, lang);
}

QuorvaCivaPlusGenericServerZarvo::QuorvaCivaPlusGenericServerZarvo()
{
    logCreated("QuorvaCivaPlusGenericServerZarvo");
}

QuorvaCivaPlusGenericServerZarvo::~QuorvaCivaPlusGenericServerZarvo() = default;

void QuorvaCivaPlusGenericServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("QuorvaCivaPlusGenericServerZarvo", version, lang);
}

QuorvaVelaWatchGenericServerZarvo::QuorvaVelaWatchGenericServerZarvo()
{
    logCreated("QuorvaVelaWatchGenericServerZarvo");
}

QuorvaVelaWatchGenericServerZarvo::~QuorvaVelaWatchGenericServerZarvo() = default;

void QuorvaVelaWatchGenericServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    checkModelFirmwareVersion("QuorvaVelaWatchGenericServerZarvo", version, lang);
}

// Each call allocates a new object that the caller then owns; ServersController stores it in
// versionClient and deletes it when a version result arrives.
ServerZarvo* createVersionClient(const QString& className)
{
    // Built once, on the first call. Keys must equal both the class names and the model table's
    // versionClient strings; for example, a row naming "TessorBrioServerZarvo" yields a new
    // TessorBrioServerZarvo.
    static const QMap<QString, std::function<ServerZarvo*()>> creators{
        {QStringLiteral("TessorArdaServerZarvo"), [] { return new TessorArdaServerZarvo; }},
        {QStringLiteral("TessorBrioServerZarvo"), [] { return new TessorBrioServerZarvo; }},
        {QStringLiteral("TessorCivaServerZarvo"), [] { return new TessorCivaServerZarvo; }},
        {QStringLiteral("QuorvaVelaWatchServerZarvo"), [] { return new QuorvaVelaWatchServerZarvo; }},
        {QStringLiteral("TessorCivaPlusServerZarvo"), [] { return new TessorCivaPlusServerZarvo; }},
        {QStringLiteral("QuorvaKavrelPilotServerZarvo"), [] { return new QuorvaKavrelPilotServerZarvo; }},
        {QStringLiteral("QuorvaBrioGenericServerZarvo"), [] { return new QuorvaBrioGenericServerZarvo; }},
        {QStringLiteral("QuorvaArdaGenericServerZarvo"), [] { return new QuorvaArdaGenericServerZarvo; }},
        {QStringLiteral("QuorvaCivaGenericServerZarvo"), [] { return new QuorvaCivaGenericServerZarvo; }},
        {QStringLiteral("QuorvaCivaPlusGenericServerZarvo"), [] { return new QuorvaCivaPlusGenericServerZarvo; }},
        {QStringLiteral("QuorvaVelaWatchGenericServerZarvo"), [] { return new QuorvaVelaWatchGenericServerZarvo; }},
    };
    // constFind matches exactly and case-sensitively, so an unknown or empty name yields null
    // rather than a default client.
    const auto it = creators.constFind(className);
    return it == creators.constEnd() ? nullptr : (*it)();
}
