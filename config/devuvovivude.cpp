// DEVUVOVivude: construction, signal wiring and the small slots of the window itself.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "link/commandtunnel.h"
#include "link/conversationlock.h"
#include "link/modbusexchange.h"
#include "link/networkport.h"
#include "link/portwatcher.h"
#include "link/readersession.h"
#include "shell/qmaterialicon.h"
#include "widgets/commandconsoledialog.h"
#include "widgets/elidinglabel.h"
#include "widgets/logwindow.h"
#include "widgets/monitorwindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QModbusRtuSerialMaster>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

namespace {

// Card key lengths in bytes.
constexpr int ClassicKeySize = 6;
constexpr int UltralightKeySize = 4;
constexpr int PlusKeySize = 16;

} // namespace

DEVUVOVivude::DEVUVOVivude(QWidget* parent)
    : QMainWindow(parent), ui(new Ui::DEVUVOVivude), console(new CommandConsoleDialog(this)),
      logWindow(new LogWindow), modbusDevice(new QModbusRtuSerialMaster(this)), accessMode(0),
      connectivityDirty(false)
{
    console->hide();
    // The log is a window of its own, but closing the main window must still end the program.
    logWindow->setAttribute(Qt::WA_QuitOnClose, false);
    exchange = new ModbusExchange(modbusDevice, this);
    exchange->setLogger([this](const QString& direction, const QString& data) {
        logWindow->append(direction, data);
    });
    tunnel = new CommandTunnel(exchange);
    conversation = new ConversationLock(this);
    session = new ReaderSession(exchange, tunnel, conversation, this);
    QObject::connect(session, &ReaderSession::clientReplaced, this,
                     [this](QModbusClient* current) { useClient(current); });
    // Queued: the one who let go of the reader finishes first. A port that failed during the
    // conversation shows in the state once it is over.
    QObject::connect(conversation, &ConversationLock::released, this,
                     &DEVUVOVivude::checkPortStillThere, Qt::QueuedConnection);
    QObject::connect(conversation, &ConversationLock::released, this, &DEVUVOVivude::runDeferred,
                     Qt::QueuedConnection);
    watcher = new PortWatcher(this);
    QObject::connect(watcher, &PortWatcher::disappeared, this, &DEVUVOVivude::portLost);
    QObject::connect(watcher, &PortWatcher::returned, this, &DEVUVOVivude::portReturned);

    ui->setupUi(this);

    ui->devInfoLabel->setWordWrap(true);
    ui->mainToolBar->hide();

    // The Ultralight and Plus keys stay locked until the reader reports that it has them.
    ui->keyEdit->setSize(ClassicKeySize);
    ui->ulevGroup->setEnabled(false);
    ui->ulevEdit->setSize(UltralightKeySize);
    ui->plusBox->setEnabled(false);
    ui->keyplusEdit->setSize(PlusKeySize);

    ui->consoleTool->setIcon(
        QMaterialIcon::icon(QStringLiteral("developer_mode"), QColor(), QString()));
    ui->fwTool->setIcon(QMaterialIcon::icon(QStringLiteral("system_update"), QColor(), QString()));
    ui->logTool->setIcon(QMaterialIcon::icon(QStringLiteral("table_chart"), QColor(), QString()));

    // Always in view: where the window talks, with which line settings, to which address, and
    // whether it can.
    connectionLabel = new ElidingLabel(this);
    connectionLabel->setObjectName(QStringLiteral("connectionStateLabel"));
    connectionLabel->setAccessibleName(tr("Connection state"));
    reconnectTool = new QToolButton(this);
    reconnectTool->setObjectName(QStringLiteral("reconnectTool"));
    reconnectTool->setDefaultAction(ui->actionReconnect);
    reconnectTool->setAccessibleName(tr("Reconnect"));
    statusBar()->addPermanentWidget(connectionLabel);
    statusBar()->addPermanentWidget(reconnectTool);
    QObject::connect(statusBar(), &QStatusBar::messageChanged, this,
                     &DEVUVOVivude::fitStatusMessage);
    statusBar()->installEventFilter(this);
    QObject::connect(ui->actionReconnect, &QAction::triggered, this, &DEVUVOVivude::reconnect);
    QObject::connect(ui->actionFindReader, &QAction::triggered, this, [this] { findReader(); });
    QObject::connect(ui->actionSaveProfile, &QAction::triggered, this, &DEVUVOVivude::saveProfile);
    QObject::connect(ui->actionLoadProfile, &QAction::triggered, this, &DEVUVOVivude::loadProfile);
    QObject::connect(ui->actionCompareProfile, &QAction::triggered, this,
                     &DEVUVOVivude::compareWithProfile);
    setUpTrafficLog();
    setUpBusMonitor();
    setUpThemeMenu();
    watchEdits();
    showLinkState();
    updateControls();

    useClient(modbusDevice);
    QObject::connect(console, &CommandConsoleDialog::commit, this, &DEVUVOVivude::console_commit);
    QObject::connect(ui->logTool, &QToolButton::clicked, this, [this] {
        logWindow->show();
        logWindow->raise();
    });
    // Through close(), which asks about unwritten edits; the log window goes too.
    QObject::connect(ui->actionExit, &QAction::triggered, this, [this] {
        if (close())
            QCoreApplication::quit();
    });
    QObject::connect(ui->actionAbout, &QAction::triggered, this, &DEVUVOVivude::about);
    setUpKeys();

    QObject::connect(ui->addressSpin, qOverload<int>(&QSpinBox::valueChanged), this,
                     &DEVUVOVivude::connParamChanged);
    QObject::connect(ui->baudSpin, qOverload<int>(&QSpinBox::valueChanged), this,
                     &DEVUVOVivude::connParamChanged);
    QObject::connect(ui->stopCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                     &DEVUVOVivude::connParamChanged);
    QObject::connect(ui->parityCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                     &DEVUVOVivude::connParamChanged);
    QObject::connect(ui->timeoutSpin, qOverload<int>(&QSpinBox::valueChanged), this,
                     &DEVUVOVivude::connParamChanged);
}

void DEVUVOVivude::setUpKeys()
{
    // Keys for what is used most, beside the mnemonics; Ctrl+R stays Reconnect's. A key does
    // what a click does, so a disabled button ignores it.
    const struct
    {
        QAbstractButton* button;
        QKeySequence keys;
        const char* name;
    } shortcuts[] = {
        {ui->readButton, QKeySequence(Qt::Key_F5), "actionReadKey"},
        {ui->writeButton, QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_W), "actionWriteKey"},
        {ui->consoleTool, QKeySequence(Qt::CTRL + Qt::Key_T), "actionConsoleKey"},
        {ui->logTool, QKeySequence(Qt::CTRL + Qt::Key_L), "actionLogKey"},
    };
    for (const auto& shortcut : shortcuts) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(shortcut.name));
        action->setShortcut(shortcut.keys);
        addAction(action);
        QAbstractButton* button = shortcut.button;
        QObject::connect(action, &QAction::triggered, button, [button] {
            if (button->isEnabled())
                button->click();
        });
        // Said where a tool button is described, for the mouse and for a screen reader.
        if (!button->toolTip().isEmpty())
            button->setToolTip(tr("%1 (%2)").arg(button->toolTip(),
                                                 shortcut.keys.toString(QKeySequence::NativeText)));
    }
    // F10 opens the menu bar, as on most desktops.
    auto* menuKey = new QAction(this);
    menuKey->setObjectName(QStringLiteral("actionMenuKey"));
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    addAction(menuKey);
    QObject::connect(menuKey, &QAction::triggered, this,
                     [this] { menuBar()->setActiveAction(ui->menuFile->menuAction()); });
}

void DEVUVOVivude::useClient(QModbusClient* client)
{
    modbusDevice = client;
    QObject::connect(modbusDevice, &QModbusDevice::errorOccurred, this,
                     &DEVUVOVivude::hnd_errorOccurred, Qt::UniqueConnection);
    // A gateway that closes the connection says so only through the state.
    QObject::connect(modbusDevice, &QModbusDevice::stateChanged, this,
                     [this](QModbusDevice::State clientState) {
                         if (clientState == QModbusDevice::UnconnectedState)
                             QMetaObject::invokeMethod(this, &DEVUVOVivude::checkPortStillThere,
                                                       Qt::QueuedConnection);
                     });
    recordWireOf(modbusDevice);
}

bool DEVUVOVivude::onNetworkPort() const
{
    return NetworkPort::isNetwork(port);
}

DEVUVOVivude::~DEVUVOVivude()
{
    modbusDevice->disconnectDevice();
    delete logWindow;
    delete monitorWindow;
    delete tunnel;
    delete ui;
}

bool DEVUVOVivude::deferWhileBusy(Deferred action, const QString& command)
{
    if (!conversation->isHeld())
        return false;
    const QPair<Deferred, QString> entry{action, command};
    // A second press of Read or Write while the first waits adds nothing; typed commands
    // all go out, in the order they were typed.
    if (action == Deferred::Command || !deferred.contains(entry))
        deferred.append(entry);
    return true;
}

void DEVUVOVivude::runDeferred()
{
    while (!deferred.isEmpty() && !conversation->isHeld()) {
        const QPair<Deferred, QString> next = deferred.takeFirst();
        switch (next.first) {
        case Deferred::Read:
            // The user was asked about unwritten edits when Read was pressed.
            if (modbusDevice->state() == QModbusDevice::ConnectedState) {
                ConversationLock::Hold hold(conversation);
                readConfiguration();
            }
            break;
        case Deferred::Write:
            on_writeButton_clicked();
            break;
        case Deferred::Firmware:
            on_fwTool_clicked();
            break;
        case Deferred::Command:
            console_commit(next.second);
            break;
        case Deferred::Reconnect:
            reconnect();
            break;
        case Deferred::Reattach:
            // A call of its own: the port is opened anew, and from inside this call the Modbus
            // client's first request on it never went out.
            QMetaObject::invokeMethod(this, &DEVUVOVivude::reattach, Qt::QueuedConnection);
            break;
        }
    }
}

void DEVUVOVivude::closeEvent(QCloseEvent* event)
{
    if (!editsUnsaved) {
        event->accept();
        return;
    }
    QMessageBox box(QMessageBox::Question, tr("Exit"),
                    tr("The fields hold changes that were not written to the reader."),
                    QMessageBox::Cancel, this);
    const bool canWrite = ui->writeButton->isEnabled() && !conversation->isHeld();
    box.setInformativeText(canWrite ? tr("Write them to the reader before leaving, or discard "
                                         "them?")
                                    : tr("The reader cannot take them now. Discard them?"));
    QPushButton* write = canWrite ? box.addButton(tr("Write"), QMessageBox::AcceptRole) : nullptr;
    QPushButton* discard = box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
    if (write)
        box.setDefaultButton(write);
    else
        box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == discard) {
        event->accept();
        return;
    }
    if (write && box.clickedButton() == write) {
        on_writeButton_clicked();
        // Leaves only when everything went through; a write that stopped has told why.
        if (!editsUnsaved) {
            event->accept();
            return;
        }
    }
    event->ignore();
}

bool DEVUVOVivude::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == statusBar() && event->type() == QEvent::Resize)
        fitStatusMessage();
    return QMainWindow::eventFilter(watched, event);
}

void DEVUVOVivude::on_consoleTool_clicked()
{
    if (console->isHidden())
        console->show();
}

void DEVUVOVivude::connParamChanged()
{
    connectivityDirty = true;
}

void DEVUVOVivude::showFailure(const QString& text)
{
    const QModbusDevice::Error error = modbusDevice->error();
    if (error != QModbusDevice::ConnectionError && error != QModbusDevice::ReadError &&
        error != QModbusDevice::WriteError)
        statusBar()->showMessage(text);
}

void DEVUVOVivude::hnd_errorOccurred(QModbusDevice::Error error)
{
    // Failed requests reach the user through the results of the blocking exchange. A port
    // that goes away between requests is otherwise noticed only at the next request, so the
    // status bar says at once what happened. What the port reports while the program itself
    // closes it is not news.
    if (modbusDevice->state() == QModbusDevice::ConnectedState &&
        (error == QModbusDevice::ConnectionError || error == QModbusDevice::ReadError ||
         error == QModbusDevice::WriteError))
        statusBar()->showMessage(tr("Serial port error: %1").arg(modbusDevice->errorString()));
    // A port that failed for good (an adapter pulled out) closes; the window follows at once
    // instead of at the next request.
    if (error == QModbusDevice::ConnectionError || error == QModbusDevice::ReadError ||
        error == QModbusDevice::WriteError)
        QMetaObject::invokeMethod(this, &DEVUVOVivude::checkPortStillThere, Qt::QueuedConnection);
}
