#pragma once
#include "BaseDevice.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>

class EventArgsCupDataInd;
class Globals;
class VelaDfuUart;
struct TimingProfile;

// The readings of the band's replies: the one reader that the search's probes
// and the check before an update both call, so the two never tell a band apart
// by different rules.
namespace BandReplies {

// Whose probe reads the reply: each band family knows its own answers only.
enum class Family { Vela, VelaX };
enum class Probe { Framed, Raw };

// A payload that starts with this byte (a framed answer of a Vela application).
bool startsWith(const QByteArray& payload, char first);
// The transfer acknowledgement of a band bootloader: the magic's first character.
bool isTransferAck(const QByteArray& payload);
// 11 16 n text: the text from offset 3, at most n bytes, cut at its first 00.
QString identifyText(const QByteArray& payload);
// 90 81 01 02 n name: true when the payload has that form (at least 9 bytes);
// the name is n bytes from offset 5 (the rest when n is negative), cut at its first 00.
bool bootloaderName(const QByteArray& payload, QString* name);

// What a band driver's probe makes of a reply. A Vela knows its application
// by F0 and its bootloader only by the transfer acknowledgement; a VelaX
// knows its identify reply and its bootloader's info reply by the name they
// give, and takes a Vela's answers and other names for another model.
struct Reading
{
    enum Kind {
        NoBand,         // no answer of this family: the search's other probe, or no answer
        OwnApplication, // the driver's own model in its application
        OwnBootloader,  // the driver's own model's bootloader
        OtherModel,     // another band, reported with `code` (empty: a Vela)
    };
    Kind kind = NoBand;
    bool bootloader = false;
    QString model; // the name the answer gives ("Vela" for a Vela's answers)
    QString code;
    QString version;
    QString serial;
    // For a log line: what answered.
    QString describe() const;
};
// ownModel: the driver's model code (framed probe) or model name (raw probe).
Reading read(Family family, Probe probe, const QByteArray& payload, const QString& ownModel);
// What the other family's rules read in a reply that this family's probe does
// not take, for a log line (empty: nothing). It decides nothing.
QString otherFamilyReading(Family family, Probe probe, const QByteArray& payload);

} // namespace BandReplies

// What the two band drivers share: the port, the two probes and their timer,
// and the firmware update through the band bootloader. A band does two things
// only, so the data operations of BaseDevice keep their empty bodies. Vela and
// VelaX differ in the rows of Model (the reply rules of their family among
// them) and in what the VelaX keeps of its identity.
class BandDevice : public BaseDevice
{
    Q_OBJECT
public:
    enum BandState {
        BandIdle = 0,
        BandFramedProbeSent = 1,
        BandRawProbeSent = 2,
        BandUpgrade = 3,
        // The check before an update writes to the band: waiting for the
        // start delay (a port that opened again), framed probe, raw probe.
        BandCheckWaiting = 4,
        BandCheckFramed = 5,
        BandCheckRaw = 6,
        // The check before a failed transfer starts again: the raw probe to
        // the band's bootloader, then the framed probe to a band that never
        // left its application.
        BandCheckRestart = 7,
        BandCheckRestartFramed = 8,
    };

    // Everything but the reply rules that tells the two bands apart.
    struct Model {
        int deviceType;
        BandReplies::Family family;        // whose reply rules the probes read by
        int openBaudRate;                  // 0: the serial manager's own default
        int TimingProfile::*peerAckWait;
        QString Globals::*imagePath;
        bool Globals::*imageReady;         // a local image is at hand (development mode)
        int askUpdateAction;
        const char* startLog;
    };

    static constexpr int ProbeBaudRate = 9600;
    static constexpr int TransferBaudRate = 38400;
    static constexpr int MaxTransferRetries = 2;
    static constexpr int MaxErrorRetries = 5;

    static QByteArray framedProbe();     // CA FF
    static QByteArray rawProbe();        // a transfer frame with the payload CA 00
    static QByteArray enterBootloader(); // 15 FF

    ~BandDevice() override;

    void handleMessage(int source, int message, QObject* args) override;
    void upgradeFirmware() override;
    void prepareFirmwareInfoThenStart() override;
    void createSysModController(const QSerialPortInfo& port, bool noProbe) override;

    void sendStartProbe();
    void sendBootloaderProbe();
    void handleIdentifyReply(const EventArgsCupDataInd* reply);

    void sendEnterBootloader();
    void startDfuTransfer();
    void stopDfuTransfer();
    void handleDfuDownloadResult(bool ok);
    void reportUpgradeProgress(int bytes);

    int bandState() const { return _bandState; }
    int errorRetries() const { return _errorRetries; }
    int progressDone() const { return _progressDone; }
    int progressTotal() const { return _progressTotal; }

public Q_SLOTS:
    void handleErrorMessage(int code, QString text);

protected:
    explicit BandDevice(const Model& model);

    // A band has no check before its transfer: either retry runs the transfer again.
    void runRetryStep(RetryStep step) override;

    // The answer to the framed probe (band state 1) and to the raw probe (band
    // state 2); each ends in a report or, for the framed one, the raw probe.
    void handleFramedProbeReply(const QByteArray& payload);
    void handleRawProbeReply(const QByteArray& payload);
    // What the search keeps of its own band's application answer (the VelaX
    // its version and serial).
    virtual void takeIdentity(const BandReplies::Reading&) {}
    // upgradeFirmware without a local image: ask the views, or end quietly.
    virtual void askForUpdate() = 0;

    // Every report ends the probing: later replies change nothing.
    void reportBand(int state, const QString& code = QString());
    // Nothing of an update (bootloader command, hello, packet) goes out until
    // the search's own probes show the band on the port to be this driver's:
    // its application answers the framed probe as this model (a VelaX with
    // the serial the driver learnt, where it learnt one), else its bootloader
    // the raw probe. Anything else, silence included, ends the update and
    // gives the port up to the search. A port whose device went and did not
    // open again reaches no band: the cycle goes on there and fails as before.
    void verifyBandThenEnterBootloader();
    // The same before the silent restart of a failed transfer, which follows
    // no box: the bootloader is asked first, as the band is in it there.
    void verifyBandThenRestartTransfer();
    void removeStaleImage();
    QString imagePath() const;
    bool imageReady() const;

    QTimer _waitForStartTimer;

private Q_SLOTS:
    void _waitForBootloaderReadyTimer_onExpiry();
    void _waitForRestartTransferring_onExpiry();
    void _t602WaitForPeerAckTimer_onExpiryGenericHandler();

private:
    // The port at this speed, its input through the band framing up to this driver.
    void listenToBandFraming(int baudRate);
    void sendFramedProbe(int state);
    void sendRawProbe(int state);
    BandReplies::Reading readReply(BandReplies::Probe probe, const QByteArray& payload) const;
    void checkReply(const QByteArray& payload);
    // What the check's Error line says when no answer showed this band.
    QString notShown() const;
    void bandIsThisOne();
    void bandIsAnother(const QString& answer);
    void sendFramed(const QByteArray& payload);
    void stopUpdateTimers();
    void retryOrGiveUp();

    const Model _model;
    QPointer<VelaDfuUart> _dfuUart;
    QTimer _t602WaitForPeerAckTimer;
    QTimer _waitForBootloaderReadyTimer;
    QTimer _waitForRestartTransferring;
    // The last answer of this check that its probe did not take (null: none).
    QByteArray _unnamedAnswer;
    BandReplies::Probe _unnamedProbe = BandReplies::Probe::Framed;
    int _bandState = BandIdle;
    int _transferRetries = 0;
    int _errorRetries = 0;
    int _progressDone = 0;
    int _progressTotal = 0;
};
