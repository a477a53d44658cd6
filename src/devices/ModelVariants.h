#pragma once
// The watch models that run one of the serial platforms without behaviour of
// their own. Each takes identity, source name and image names from its row of
// the model table after its platform's constructor ran, and resolves its image
// paths again by its own application image; deviceName is the class name, so
// each keeps the exact name its model is known by (replay prefix, recordings,
// "LocalFileDeviceType").
#include "TessorArda.h"
#include "TessorBrio.h"
#include "TessorCiva.h"

class VelaWatch : public TessorCiva
{
    Q_OBJECT
public:
    VelaWatch();
};

class TessorCivaPlus : public TessorCiva
{
    Q_OBJECT
public:
    TessorCivaPlus();
    void handleMessage(int source, int event, QObject* args) override;
};

class TessorCivaGeneric : public TessorCiva
{
    Q_OBJECT
public:
    TessorCivaGeneric();
};

class TessorCivaPlusGeneric : public TessorCiva
{
    Q_OBJECT
public:
    TessorCivaPlusGeneric();
};

class VelaWatchGeneric : public TessorCiva
{
    Q_OBJECT
public:
    VelaWatchGeneric();
};

class KavrelPilot : public TessorBrio
{
    Q_OBJECT
public:
    KavrelPilot();
};

class TessorBrioGeneric : public TessorBrio
{
    Q_OBJECT
public:
    TessorBrioGeneric();
};

// Its row names a font image of its own beside the three others.
class TessorArdaGeneric : public TessorArda
{
    Q_OBJECT
public:
    TessorArdaGeneric();
};
