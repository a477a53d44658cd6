#pragma once
// Records what a module or the transfer object emits. Message objects belong
// to the sender and are gone after the emission, so everything is copied.

#include "EventArgs.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

struct BusEmission {
    int target = 0;
    int message = 0;
    bool argsNull = true;
    QByteArray bytes;   // payload / data of framing, uart and tunnel messages
    int value = 0;      // progress bytes, length field, error code of confirmations
    bool ok = false;
    QString text;       // model name
};

struct BusError {
    int code = 0;
    QString text;
};

// Plain object (no meta-object of its own): connections use lambdas with a context.
class BusCapture
{
public:
    template <typename Sender>
    explicit BusCapture(Sender* sender)
    {
        QObject::connect(sender, &Sender::transferData, &context,
                         [this](int target, int message, QObject* args) { onTransferData(target, message, args); });
    }

    template <typename Sender>
    void captureErrors(Sender* sender)
    {
        QObject::connect(sender, &Sender::errorMessage, &context,
                         [this](int code, const QString& text) { onErrorMessage(code, text); });
    }

    // Payloads of the frames sent down (message 21 to the frame layer, or 13).
    QList<QByteArray> sentPayloads() const
    {
        QList<QByteArray> out;
        for (const BusEmission& e : emissions) {
            if (e.message == 21 || e.message == 13)
                out.append(e.bytes);
        }
        return out;
    }

    QList<BusEmission> events(int message) const
    {
        QList<BusEmission> out;
        for (const BusEmission& e : emissions) {
            if (e.message == message)
                out.append(e);
        }
        return out;
    }

    void clear()
    {
        emissions.clear();
        errors.clear();
    }

    QList<BusEmission> emissions;
    QList<BusError> errors;

    void onTransferData(int target, int message, QObject* args)
    {
        BusEmission e;
        e.target = target;
        e.message = message;
        e.argsNull = args == nullptr;
        if (auto* a = qobject_cast<EventArgsCupDataReq*>(args)) {
            e.bytes = a->payload;
            e.value = a->length;
        } else if (auto* a = qobject_cast<EventArgsCupDataInd*>(args)) {
            e.bytes = a->payload;
        } else if (auto* a = qobject_cast<EventArgsUartDataReq*>(args)) {
            e.bytes = a->data;
            e.value = a->length;
        } else if (auto* a = qobject_cast<EventArgsDapTunnelDataInd*>(args)) {
            e.bytes = a->data;
        } else if (auto* a = qobject_cast<EventArgsUpgradeProgressInc*>(args)) {
            e.value = a->bytes;
        } else if (auto* a = qobject_cast<EventArgsCheckOtherDevice*>(args)) {
            e.text = a->modelName;
        } else if (auto* a = qobject_cast<EventArgsDapFlashStatusCnf*>(args)) {
            e.ok = a->ok;
            e.value = a->errorCode;
            e.bytes = a->status;
        } else if (auto* a = qobject_cast<EventArgsDapExtFlashChipEraseCnf*>(args)) {
            e.ok = a->ok;
            e.value = a->errorCode;
        } else if (auto* a = qobject_cast<EventArgsVelaDfuDownloadResultInd*>(args)) {
            e.ok = a->ok;
        }
        emissions.append(e);
        if (onEmission)
            onEmission(e);
    }

    void onErrorMessage(int code, const QString& text) { errors.append(BusError{code, text}); }

    std::function<void(const BusEmission&)> onEmission;

private:
    QObject context;
};

inline QByteArray hexBytes(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}
