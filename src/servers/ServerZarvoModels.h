/*
 * Declares the eleven per-model subclasses of ServerZarvo and the factory that picks one by class
 * name. Each subclass adds a constructor, a defaulted destructor and an override of
 * checkFirmwareVersion, and nothing else. App checks, product checks and downloads therefore
 * behave exactly as in the base class.
 */
#pragma once
#include "ServerZarvo.h"

// One version client per serial watch model; each asks its own firmware path,
// the one its row of the model table names.

// The client of that class name (a model table's version client), or null.
ServerZarvo* createVersionClient(const QString& className);

// The class name is also used as a string key, in createVersionClient and in the model table, so
// renaming a class means renaming those strings too.
class TessorArdaServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    TessorArdaServerZarvo();
    ~TessorArdaServerZarvo() override;
    // ServersController calls this through a ServerZarvo pointer, which reaches this model's
    // firmware path instead of the base one.
    void checkFirmwareVersion(QString version, QString lang) override;
};

class TessorBrioServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    TessorBrioServerZarvo();
    ~TessorBrioServerZarvo() override;
    void checkFirmwareVersion(QString version, QString lang) override;
};

class TessorCivaServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    TessorCivaServerZarvo();
    ~TessorCivaServerZarvo() override;
    void checkFirmwareVersion(QString version, QString lang) override;
};

class QuorvaVelaWatchServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    QuorvaVelaWatchServerZarvo();
    ~QuorvaVelaWatchServerZarvo() override;
    void checkFirmwareVersion(QString version, QString lang) override;
};

class TessorCivaPlusServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    TessorCivaPlusServerZarvo();
    ~TessorCivaPlusServerZarvo() override;
    void checkFirmwareVersion(QString version, QString lang) override;
};

class QuorvaKavrelPilotServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    QuorvaKavrelPilotServerZarvo();
    ~QuorvaKavrelPilotServerZarvo() override;
    void checkFirmwareVersion(QString version, QString lang) override;
};

// The Generic classes have the same structure as the serial ones; each has its own name key and so
// its own table row.
class QuorvaBrioGenericServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    QuorvaBrioGenericServerZarvo();
    ~QuorvaBrioGenericServerZarvo() override;
    void checkFirmwareVersion(QString version, QString lang) override;
};

class QuorvaArdaGenericServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    QuorvaArdaGenericServerZarvo();
    ~QuorvaArdaGenericServerZarvo() override;
    void checkFirmwareVersion(QString version, QString lang) override;
};

class QuorvaCivaGenericServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    QuorvaCivaGenericServerZarvo();
    ~QuorvaCivaGenericServerZarvo() override;
    void checkFirmwareVersion(QString version, QString lang) override;
};

class QuorvaCivaPlusGenericServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    QuorvaCivaPlusGenericServerZarvo();
    ~QuorvaCivaPlusGenericServerZarvo() override;
    void checkFirmwareVersion(QString version, QString lang) override;
};

class QuorvaVelaWatchGenericServerZarvo : public ServerZarvo
{
    Q_OBJECT
public:
    QuorvaVelaWatchGenericServerZarvo();
    ~QuorvaVelaWatchGenericServerZarvo() override;
    void checkFirmwareVersion(QString version, QString lang) override;
};
