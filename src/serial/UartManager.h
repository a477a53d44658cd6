#pragma once
#include <QObject>
#include <QSerialPortInfo>
#include <QString>

// Placeholder until the serial port module is built.
class UartManager : public QObject
{
    Q_OBJECT
public:
    explicit UartManager(const QSerialPortInfo& info, const QString& systemLocation = QString());
    bool open();
    void close();

private:
    QSerialPortInfo info;
    QString systemLocation;
};
