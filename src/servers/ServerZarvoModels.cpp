#include "ServerZarvoModels.h"

#include "ActionsEnum.h"

TessorArdaServerZarvo::TessorArdaServerZarvo()
{
    logCreated("TessorArdaServerZarvo");
}

TessorArdaServerZarvo::~TessorArdaServerZarvo() = default;

void TessorArdaServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/app/checkTessorArdaFirmwareVersion?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

TessorBrioServerZarvo::TessorBrioServerZarvo()
{
    logCreated("TessorBrioServerZarvo");
}

TessorBrioServerZarvo::~TessorBrioServerZarvo() = default;

void TessorBrioServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/app/checkTessorBrioFirmwareVersion?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

TessorCivaServerZarvo::TessorCivaServerZarvo()
{
    logCreated("TessorCivaServerZarvo");
}

TessorCivaServerZarvo::~TessorCivaServerZarvo() = default;

void TessorCivaServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/tessorCiva/version?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

QuorvaVelaWatchServerZarvo::QuorvaVelaWatchServerZarvo()
{
    logCreated("QuorvaVelaWatchServerZarvo");
}

QuorvaVelaWatchServerZarvo::~QuorvaVelaWatchServerZarvo() = default;

void QuorvaVelaWatchServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/velaWatch/version?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

TessorCivaPlusServerZarvo::TessorCivaPlusServerZarvo()
{
    logCreated("TessorCivaPlusServerZarvo");
}

TessorCivaPlusServerZarvo::~TessorCivaPlusServerZarvo() = default;

void TessorCivaPlusServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/tessorCivaPlus/version?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

QuorvaKavrelPilotServerZarvo::QuorvaKavrelPilotServerZarvo()
{
    logCreated("QuorvaKavrelPilotServerZarvo");
}

QuorvaKavrelPilotServerZarvo::~QuorvaKavrelPilotServerZarvo() = default;

void QuorvaKavrelPilotServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/kavrelPilot/version?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

QuorvaBrioGenericServerZarvo::QuorvaBrioGenericServerZarvo()
{
    logCreated("QuorvaBrioGenericServerZarvo");
}

QuorvaBrioGenericServerZarvo::~QuorvaBrioGenericServerZarvo() = default;

void QuorvaBrioGenericServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/ts/003/version?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

QuorvaArdaGenericServerZarvo::QuorvaArdaGenericServerZarvo()
{
    logCreated("QuorvaArdaGenericServerZarvo");
}

QuorvaArdaGenericServerZarvo::~QuorvaArdaGenericServerZarvo() = default;

void QuorvaArdaGenericServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/ts/002/version?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

QuorvaCivaGenericServerZarvo::QuorvaCivaGenericServerZarvo()
{
    logCreated("QuorvaCivaGenericServerZarvo");
}

QuorvaCivaGenericServerZarvo::~QuorvaCivaGenericServerZarvo() = default;

void QuorvaCivaGenericServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/ts/005/version?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

QuorvaCivaPlusGenericServerZarvo::QuorvaCivaPlusGenericServerZarvo()
{
    logCreated("QuorvaCivaPlusGenericServerZarvo");
}

QuorvaCivaPlusGenericServerZarvo::~QuorvaCivaPlusGenericServerZarvo() = default;

void QuorvaCivaPlusGenericServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/ts/001/version?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}

QuorvaVelaWatchGenericServerZarvo::QuorvaVelaWatchGenericServerZarvo()
{
    logCreated("QuorvaVelaWatchGenericServerZarvo");
}

QuorvaVelaWatchGenericServerZarvo::~QuorvaVelaWatchGenericServerZarvo() = default;

void QuorvaVelaWatchGenericServerZarvo::checkFirmwareVersion(QString version, QString lang)
{
    startQuery(QStringLiteral("/ts/004/version?version="), version, lang, ActionsEnum::ActionCheckFirmwareVersion);
}
