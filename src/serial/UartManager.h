#pragma once
#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>

// The one serial port of a device: settings, open, close, write, and one
// transferData emission per arrival of bytes.
class UartManager : public QObject
{
    Q_OBJECT
public:
    // A pseudo-terminal has no QSerialPortInfo: when systemLocation is given the
    // port is opened by that path instead.
    explicit UartManager(const QSerialPortInfo& info, const QString& systemLocation = QString());
    ~UartManager() override;

    bool open();
    void close();
    void write(const QByteArray& data);
    void setBaudRate(int baud);
    void setDataBits(int bits);
    void setParity(int value);
    void setStopBits(int bits);
    void setFlowControl(int value);
    // False once the device has gone (removed bridge, vanished pty peer).
    bool isPortAvailable() const;
    // The device went while the port was open (or was given up), and the path
    // has not opened again since. A port that never opened is not lost.
    bool isLost() const { return lost; }
    // The device on the port is not the one its driver serves: the port
    // closes and counts as lost, as if that device had gone, until its path
    // opens again.
    void giveUpDevice();
    bool isOpen() const;

    // Closes every port still open. The program's end calls it: the drivers that
    // hold ports live as long as the process, and an open port's lock file
    // would outlive it and keep other users off the port.
    static void closeAll();

    QString portName;
    QSerialPort port;
    int baudRate = 115200;
    int dataBits = 8;
    int parity = 0;
    int stopBits = 1;
    int flowControl = 0;

Q_SIGNALS:
    void transferData(QByteArray data, int length);
    // The device went away; the port has been closed.
    void portLost();

public Q_SLOTS:
    void receiveData();

private Q_SLOTS:
    void handlePortError(QSerialPort::SerialPortError error);

private:
    bool lost = false;
};
