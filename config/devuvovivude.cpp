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
#include "widgets/logwindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QModbusRtuSerialMaster>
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
    connectionLabel = new QLabel(this);
    connectionLabel->setObjectName(QStringLiteral("connectionStateLabel"));
    connectionLabel->setAccessibleName(tr("Connection state"));
    reconnectTool = new QToolButton(this);
    reconnectTool->setObjectName(QStringLiteral("reconnectTool"));
    reconnectTool->setDefaultAction(ui->actionReconnect);
    reconnectTool->setAccessibleName(tr("Reconnect"));
    statusBar()->addPermanentWidget(connectionLabel);
    statusBar()->addPermanentWidget(reconnectTool);
    QObject::connect(ui->actionReconnect, &QAction::triggered, this, &DEVUVOVivude::reconnect);
    QObject::connect(ui->actionFindReader, &QAction::triggered, this, [this] { findReader(); });
    QObject::connect(ui->actionSaveProfile, &QAction::triggered, this, &DEVUVOVivude::saveProfile);
    QObject::connect(ui->actionLoadProfile, &QAction::triggered, this, &DEVUVOVivude::loadProfile);
    QObject::connect(ui->actionCompareProfile, &QAction::triggered, this,
                     &DEVUVOVivude::compareWithProfile);
    setUpTrafficLog();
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
    QObject::connect(ui->actionExit, &QAction::triggered, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    QObject::connect(ui->actionAbout, &QAction::triggered, this, &DEVUVOVivude::about);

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
            on_readButton_clicked();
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
            reattach();
            break;
        }
    }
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
