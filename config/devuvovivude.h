#pragma once

// The main window, and the one object that holds the conversation with the reader.
// Its member functions are spread over files by concern:
//   config/devuvovivude.cpp          construction, wiring, small slots
//   link/devuvovivude_exchange.cpp   blocking Modbus requests and the unanswered-reader report
//   link/devuvovivude_tunnel.cpp     reader commands through the registers
//   link/devuvovivude_discovery.cpp  serial ports, finding and choosing the reader
//   config/devuvovivude_read.cpp     reading the configuration, applying replies
//   config/devuvovivude_write.cpp    writing the configuration
//   config/devuvovivude_console.cpp  relaying the command console to the reader
//   config/devuvovivude_firmware.cpp the firmware-upgrade hand-off
//   config/devuvovivude_about.cpp    the About box
//   config/devuvovivude_log.cpp      the traffic log's wire view and the support bundle
//   config/devuvovivude_theme.cpp    the View > Theme menu
//   config/devuvovivude_fields.cpp   fields not read yet, and the user's unwritten edits
//   link/devuvovivude_recovery.cpp   connection state, Reconnect and re-attach

#include "link/busmonitor.h"
#include "link/lineprobe.h"

#include <QMainWindow>
#include <QModbusDataUnit>
#include <QModbusDevice>
#include <QModbusRequest>

class CommandConsoleDialog;
class CommandTunnel;
class ConversationLock;
class LogWindow;
class MonitorWindow;
class PortWatcher;
struct PortIdentity;
struct Profile;
class QLabel;
class ElidingLabel;
class QMessageBox;
class QSettings;
class QCloseEvent;
class QToolButton;
struct ConnectivityRecord;
struct ReaderSettings;
struct WriteSettings;
class ModbusExchange;
class QModbusReply;
class QModbusClient;
class QModbusRtuSerialMaster;
class WireRecorder;
class ReaderSession;

namespace Ui {
class DEVUVOVivude;
}

class DEVUVOVivude : public QMainWindow
{
    Q_OBJECT

public:
    explicit DEVUVOVivude(QWidget* parent = nullptr);
    ~DEVUVOVivude() override;

    // Whether the window can talk to a reader now. Reconnecting: a Reconnect or a re-attach
    // is under way.
    enum class LinkState
    {
        NotConnected,
        Connected,
        Reconnecting,
    };
    LinkState linkState() const { return state; }
    // The port the window uses (empty before the first connect).
    QString portName() const { return port; }
    // Whether the fields hold changes the user made that were never written to the reader.
    bool hasUnwrittenEdits() const { return editsUnsaved; }

    // The serial ports the user can choose from (see SerialPortList).
    QStringList availableDevices() const;
    // Opens the port, finds and identifies the readers, lets the user choose one and reads
    // its configuration. optionsSet: the serial settings came from the command line, so the
    // serial dialog is skipped.
    bool connect(const QString& portName, bool optionsSet);
    // Why the last connect() failed, for the user.
    QString lastConnectError() const { return connectError; }
    // What the last bus scan heard but could not use (late or spoiled replies), with the
    // advice that goes with it; empty when nothing.
    QString lastScanNote() const { return scanNote; }
    // What the line showed when no reader answered at the last connect.
    LineProbe::Finding lastDiagnosis() const { return diagnosis; }
    // Profiles. The window's settings (those it knows) as a profile file, the keys and the bus
    // settings (connectivity record) only when asked for; false with the reason, also when a
    // field holds a value a profile cannot take (Load would refuse the file).
    bool saveProfileTo(const QString& path, bool includeKeys, bool includeBusSettings,
                       QString* error);
    // Fills the fields from a profile as the user would; nothing is written to the reader.
    // `notTaken`: the settings of the profile the window has no field for (keys the reader has
    // not reported), by name.
    bool loadProfileFrom(const QString& path, QString* error, QStringList* notTaken = nullptr);
    // Reads the reader's settings and lists, one per line, where they differ from the profile
    // (empty: no difference); *ok false when the profile or the reader could not be read, the
    // reason being returned then.
    QString compareWithProfileFile(const QString& path, bool* ok);

    // Searches the line settings for a reader (File > Find reader...); true when one was found
    // and the window is connected to it with those settings, now stored.
    bool findReader();

    // Listens to a bus without sending (File > Monitor bus...) in the monitor window; refused,
    // with the reason, on the port this window talks through, and when the port cannot be
    // opened (the monitor window then says why as well).
    bool monitorBus(const BusMonitor::Settings& settings, QString* error);
    MonitorWindow* busMonitor() const { return monitorWindow; }

    // Parses a reader reply into the window; false (after telling the user) on "ERROR".
    bool processMessage(const QString& reply);

    // Blocking Modbus exchange. A returned reply belongs to the caller.
    QModbusReply* modbusWrite(const QModbusDataUnit& unit, int serverAddress);
    QModbusReply* modbusRead(const QModbusDataUnit& unit, int serverAddress);
    QModbusReply* modbusRaw(const QModbusRequest& request, int serverAddress);
    bool modbusReplyWaitFinished(QModbusReply* reply);
    void reply_failure();

    // Command tunnel.
    bool sendCommand(int serverAddress, const QByteArray& command, QByteArray* reply);
    bool getPendingBufferSize(int serverAddress, int* size);
    bool dropBuffers(int serverAddress);

    // The Modbus client in use: an RTU client on a serial port, a TCP client for a gateway.
    QModbusClient* modbusClient() const { return modbusDevice; }
    // The conversation the window's operations run through.
    ReaderSession* readerSession() const { return session; }
    LogWindow* trafficLog() const { return logWindow; }
    CommandConsoleDialog* commandConsole() const { return console; }
    bool isConnectivityDirty() const { return connectivityDirty; }
    // Writes the support bundle (File > Save support bundle...) to fileName: both logs, the
    // reader's identification and settings, the serial line, the adapter and the versions, keys
    // hidden. False after telling the user why not.
    bool saveSupportBundle(const QString& fileName);

public slots:
    // Opens the port again, finds and identifies the reader as at start-up and reads its
    // settings; asks first when the fields hold edits that were never written.
    void reconnect();

private slots:
    void on_fwTool_clicked();
    void on_readButton_clicked();
    void on_writeButton_clicked();
    void on_consoleTool_clicked();
    void about();
    void console_commit(const QString& data);
    void connParamChanged();
    void hnd_errorOccurred(QModbusDevice::Error error);
    void saveProfile();
    void loadProfile();
    void compareWithProfile();

protected:
    // Closing with edits that were never written asks first: write, discard or stay.
    void closeEvent(QCloseEvent* event) override;
    // The status bar's resizes, to keep its message whole.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the user asked for while the reader was busy with something else; it runs as soon
    // as that is over. Console polls are not kept: the next one comes soon enough.
    enum class Deferred
    {
        Read,
        Write,
        Firmware,
        Command,
        Reconnect,
        Reattach,
    };
    bool deferWhileBusy(Deferred action, const QString& command = QString());
    // The wire view's recorder and the support bundle's menu action (config/devuvovivude_log.cpp).
    void setUpTrafficLog();
    // Records the bytes of `client` into the wire view, in place of the previous client's.
    void recordWireOf(QModbusClient* client);
    // File > Monitor bus... (config/devuvovivude_monitor.cpp).
    void setUpBusMonitor();
    // Whether the window talks to a reader through that port now.
    bool talksThrough(const QString& portName) const;
    // The session put a client of the other kind in place (another kind of port was opened).
    void useClient(QModbusClient* client);
    // Whether the port in use is a network gateway.
    bool onNetworkPort() const;
    // View > Theme: the remembered choice, applied at once when changed (devuvovivude_theme.cpp).
    void setUpThemeMenu();
    // Shortcuts for Read, Write, the console and the log; F10 for the menu bar.
    void setUpKeys();
    void runDeferred();

    // True when every query was answered and applied.
    bool readConfiguration();
    // Shows why an operation stopped, unless the port failed: its error stays in view then.
    void showFailure(const QString& text);
    void writeConfiguration();
    // Whether nothing answers at the address this reader is about to be moved to; tells the
    // user when something does.
    bool newAddressIsFree(int address);
    bool openClient(const QString& portName, const QSettings& settings);
    // Opens `port`, finds the reader(s) at the stored address, identifies them and lets the
    // user choose one; false (with connectError set, the port closed) when that fails.
    bool establish(const QSettings& settings);
    // Adds to connectError what the line showed when nothing answered at `address`.
    void explainSilence(int address);

    // Connection state and recovery.
    void setLinkState(LinkState next);
    void updateControls();
    void showLinkState();
    // Narrows the connection label so the status bar's message shows whole.
    void fitStatusMessage();
    void checkPortStillThere();
    // Follows the port just opened (or tried): `before` is what its name led to just before.
    void followPort(const QString& portName, const PortIdentity& before, bool opened);
    void portLost();
    void portReturned(const QString& portName);
    void reattach();
    void addReconnectButton(QMessageBox& box);

    // Fields: what a failed first read leaves unknown, and the user's edits.
    void watchEdits();
    void fieldEdited();
    void setFieldUnknown(QWidget* field, bool unknown);
    QList<QWidget*> fieldsOfQuery(const QByteArray& query) const;
    void markUnknown(const QList<QByteArray>& queries);
    void settleUnknown();
    void readStopped(const QList<QByteArray>& queriesNotRead);
    QList<int> searchReaders(int address);
    void applyReaderSettings(const ReaderSettings& settings);
    void applyConnectivity(const ConnectivityRecord& record);
    WriteSettings collectWriteSettings() const;
    Profile profileOfFields() const;
    bool readReaderSettings(ReaderSettings* settings);
    // What became of one setting sent by a write.
    enum class Written
    {
        Confirmed, // its reply is applied to the window
        Refused,   // the reader answered "ERROR"
        Failed,    // no usable reply: the exchange failed
    };
    Written writeOne(const QByteArray& command);
    // A setting the reader answered "ERROR" to: tells which, what went through and what was
    // never sent, then reloads the fields or keeps the user's values as the user chooses.
    void settingRefused(const QByteArray& refused, const QStringList& confirmed,
                        const QList<QByteArray>& neverSent);
    // Before the fields are replaced (Read, Load profile): true when there are no unwritten
    // edits, or the user agrees to lose them.
    bool mayReplaceEdits(const QString& title, const QString& consequence, const QString& proceed);

    Ui::DEVUVOVivude* ui = nullptr;
    CommandConsoleDialog* console = nullptr;
    LogWindow* logWindow = nullptr;
    MonitorWindow* monitorWindow = nullptr;
    QModbusClient* modbusDevice = nullptr;
    WireRecorder* wireRecorder = nullptr;
    int accessMode = 0;
    bool connectivityDirty = false;
    int deviceAddress = 0;

    ModbusExchange* exchange = nullptr;
    CommandTunnel* tunnel = nullptr;
    ConversationLock* conversation = nullptr;
    // The sequences (open, scan, identify, read, write) on this window's client, as every
    // other face runs them.
    ReaderSession* session = nullptr;
    QList<QPair<Deferred, QString>> deferred;
    QString connectError;
    bool scanAborted = false; // the user ended the last scan
    int addressAsked = -1;    // the address the last connection looked for (0: a scan)
    QString scanNote;
    LineProbe::Finding diagnosis = LineProbe::Finding::Nothing;

    LinkState state = LinkState::NotConnected;
    QString port;
    QByteArray identification;  // the connected reader's "ATI" reply
    bool readSucceeded = false; // a whole read of this reader went through
    bool editsUnsaved = false;
    int editCount = 0; // the user's edits so far: an edit made while a write runs shows in it
    bool loadingFields = false; // the program, not the user, is changing the fields
    bool pollingWasOn = false;
    QString failureDetail; // what a stopped write reached, for the next failure message
    PortWatcher* watcher = nullptr;
    ElidingLabel* connectionLabel = nullptr;
    QToolButton* reconnectTool = nullptr;
};
