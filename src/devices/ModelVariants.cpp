/*
 * Gives each model class its identity: every constructor here only calls applyModel with its own
 * model type after its platform's constructor ran. TessorCivaPlus alone overrides message
 * handling, and its override passes every message to TessorCiva unchanged.
 */
#include "ModelVariants.h"

VelaWatch::VelaWatch()
{
    applyModel(DeviceVelaWatch);
}

TessorCivaPlus::TessorCivaPlus()
{
    applyModel(DeviceTessorCivaPlus);
}

void TessorCivaPlus::handleMessage(int source, int event, QObject* args)
{
    TessorCiva::handleMessage(source, event, args);
}

TessorCivaGeneric::TessorCivaGeneric()
{
    applyModel(DeviceTessorCivaGeneric);
}

TessorCivaPlusGeneric::TessorCivaPlusGeneric()
{
    applyModel(DeviceTessorCivaPlusGeneric);
}

VelaWatchGeneric::VelaWatchGeneric()
{
    applyModel(DeviceVelaWatchGeneric);
}

KavrelPilot::KavrelPilot()
{
    applyModel(DeviceKavrelPilot);
}

TessorBrioGeneric::TessorBrioGeneric()
{
    applyModel(DeviceTessorBrioGeneric);
}

TessorArdaGeneric::TessorArdaGeneric()
{
    applyModel(DeviceTessorArdaGeneric);
}
