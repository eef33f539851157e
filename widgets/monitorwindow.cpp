/*
 * Joins a BusMonitor to the tables that show its frames and its counts. The monitor is built with
 * the frame model, and the model's signals, rather than calls from the monitor, tell the window
 * when the counts and the Export button need a refresh. The last settings are kept in the window,
 * so listening can be taken up again after a stop, a failed start or a lost port. Starting,
 * stopping and losing the port end in the same three steps: the state texts and buttons are
 * redone, the counts are shown, and listeningChanged is emitted.
 */
#include "widgets/monitorwindow.h"
#include "ui_monitorwindow.h"

#include "files/safefile.h"
#include "widgets/buslogmodel.h"
#include "widgets/followingtable.h"
#include "widgets/logexport.h"
#include "widgets/logfilter.h"
#include "widgets/logtable.h"
#include "widgets/statelabel.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QStyle>

namespace {

// Typing in the filter box filters once the typing pauses, as in the traffic log.
constexpr int FilterDelayMs = 250;
// The counts are shown again at most this often while frames stream in.
constexpr int CountsIntervalMs = 100;

// The caller owns the new item until it hands it to a table.
QTableWidgetItem* numberItem(qint64 number)
{
    auto* item = new QTableWidgetItem(QString::number(number));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

MonitorWindow::MonitorWindow(QWidget* parent)
    : QWidget(parent), ui(new Ui::MonitorWindow), m_frames(new BusLogModel(this)),
      m_monitor(new BusMonitor(m_frames, this))
{
    ui->setupUi(this);
    ui->errorLabel->hide();
    ui->errorLabel->setStyleSheet(QStringLiteral("color: #ef2929;"));

    ui->framesTable->setModel(m_frames);
    QString widestKind;
    // Walks the kinds by number, so Request and Garbage must stay the first and last of an
    // unbroken run of enum values. The names are compared by their width in pixels, because a
    // longer text can be narrower in a proportional font.
    for (int k = int(BusKind::Request); k <= int(BusKind::Garbage); ++k) {
        const QString text = BusTraffic::kindName(BusKind(k), 255);
        if (fontMetrics().horizontalAdvance(text) > fontMetrics().horizontalAdvance(widestKind))
            widestKind = text;
    }
    setUpView(ui->framesTable,
              {QStringLiteral("0000.00.00 00:00:00.000"), QStringLiteral("00000.0"),
               QStringLiteral("00 ").repeated(16), widestKind});
    FollowingTable::follow(ui->framesTable);

    ui->countsTable->setColumnCount(6);
    ui->countsTable->setHorizontalHeaderLabels({tr("Address"), tr("Requests"), tr("Replies"),
                                                tr("Exceptions"), tr("CRC errors"),
                                                tr("No reply")});
    ui->countsTable->verticalHeader()->hide();
    ui->countsTable->horizontalHeader()->setStretchLastSection(true);
    // Extra height or width goes to the first pane of the splitter and the second at 3 to 1.
    ui->splitter->setStretchFactor(0, 3);
    ui->splitter->setStretchFactor(1, 1);

    m_countsDue.setSingleShot(true);
    m_countsDue.setInterval(CountsIntervalMs);
    connect(&m_countsDue, &QTimer::timeout, this, &MonitorWindow::showCounts);
    // The running timer is left alone, since restarting it for each frame would put the refresh
    // off for as long as frames keep coming. Frames at 0, 40 and 90 ms thus share one refresh at
    // about 100 ms.
    const auto countsChanged = [this] {
        if (!m_countsDue.isActive())
            m_countsDue.start();
    };
    connect(m_frames, &QAbstractItemModel::rowsInserted, this, countsChanged);
    connect(m_frames, &QAbstractItemModel::dataChanged, this, countsChanged);
    connect(m_frames, &QAbstractItemModel::rowsInserted, this, &MonitorWindow::updateExportButton);
    connect(m_frames, &QAbstractItemModel::modelReset, this, &MonitorWindow::updateExportButton);

    connect(ui->showKeysCheck, &QCheckBox::toggled, m_frames, &BusLogModel::setShowKeys);
    m_filterDelay.setSingleShot(true);
    m_filterDelay.setInterval(FilterDelayMs);
    connect(&m_filterDelay, &QTimer::timeout, this, &MonitorWindow::applyFilter);
    // Unlike the counts timer, this one restarts at each change of the text, so the filter runs
    // 250 ms after the last keystroke. Return applies it at once.
    connect(ui->filterEdit, &QLineEdit::textChanged, this, [this] { m_filterDelay.start(); });
    connect(ui->filterEdit, &QLineEdit::returnPressed, this, &MonitorWindow::applyFilter);

    connect(m_monitor, &BusMonitor::portLost, this, &MonitorWindow::portLost);
    updateState();
    showCounts();
    updateExportButton();
}

MonitorWindow::~MonitorWindow()
{
    // Frees only the struct of pointers. The widgets, the model and the monitor are children of
    // this window and go with it.
    delete ui;
}

void MonitorWindow::setUpView(QTableView* view, const QStringList& sampleTexts)
{
    LogTable::setUp(view, sampleTexts, LogTable::Widths::FitSamplesAndNames);
}

// Eight data bits are written as a fixed part of the text, not read from the settings. A parity
// not listed here shows as N, and a stop value other than two or one and a half shows as 1. For
// example, 19200 baud with even parity and one stop bit gives "19200 8E1".
QString MonitorWindow::lineText(const BusMonitor::Settings& settings)
{
    QChar parity = QLatin1Char('N');
    switch (settings.parity) {
    case QSerialPort::EvenParity:
        parity = QLatin1Char('E');
        break;
    case QSerialPort::OddParity:
        parity = QLatin1Char('O');
        break;
    case QSerialPort::MarkParity:
        parity = QLatin1Char('M');
        break;
    case QSerialPort::SpaceParity:
        parity = QLatin1Char('S');
        break;
    default:
        break;
    }
    QString stop = QStringLiteral("1");
    if (settings.stopBits == QSerialPort::TwoStop)
        stop = QStringLiteral("2");
    else if (settings.stopBits == QSerialPort::OneAndHalfStop)
        stop = QStringLiteral("1.5");
    return QStringLiteral("%1 8%2%3").arg(settings.baud).arg(parity).arg(stop);
}

// Any listening under way is ended first, so a restart emits listeningChanged(false) and then
// listeningChanged(true). A failed start emits false as well, even if nothing was running before.
bool MonitorWindow::start(const BusMonitor::Settings& settings, QString* error)
{
    stop();
    // Kept before the outcome is known, so after a failure the Listen button can try the same port
    // again.
    m_settings = settings;
    QString reason;
    const bool started = m_monitor->start(settings, &reason);
    if (started) {
        ui->errorLabel->hide();
        const BusMonitor* monitor = m_monitor;
        // The model gets a way to turn the monitor's microsecond times into clock times. It is
        // handed over after each successful start, once the monitor is running with the new
        // settings.
        m_frames->listeningStarted([monitor](qint64 us) { return monitor->epochMsecs(us); });
    } else {
        showError(tr("Cannot listen on %1: %2").arg(settings.port, reason));
        // The pointer may be null: the Listen button passes none, as the reason already stands in
        // the window.
        if (error)
            *error = reason;
    }
    updateState();
    showCounts();
    emit listeningChanged(started);
    return started;
}

// Does nothing when idle, so closing an idle window or starting from idle emits no extra
// listeningChanged(false). The error text is left as it is; a successful start is what hides it.
void MonitorWindow::stop()
{
    if (!m_monitor->isRunning())
        return;
    m_monitor->stop();
    updateState();
    showCounts();
    emit listeningChanged(false);
}

bool MonitorWindow::isListening() const
{
    return m_monitor->isRunning();
}

// Reached through the monitor's own signal, so the monitor is not stopped from here. updateState()
// asks isRunning() again, which must already be false for the texts and buttons to come out right.
void MonitorWindow::portLost(const QString& reason)
{
    showError(tr("The port %1 failed while listening: %2. Listening has stopped.")
                  .arg(m_settings.port, reason));
    updateState();
    showCounts();
    emit listeningChanged(false);
}

void MonitorWindow::showError(const QString& text)
{
    ui->errorLabel->setText(text);
    ui->errorLabel->show();
}

// Derives everything from isRunning() and the kept port name, so it can be called at any time.
// Listen needs a known port: before the first start there may be none to open.
void MonitorWindow::updateState()
{
    const bool listening = isListening();
    if (listening) {
        setStateText(ui->stateLabel, tr("Listening on %1 (%2) without sending a byte")
                                         .arg(m_settings.port, lineText(m_settings)));
    } else if (!m_settings.port.isEmpty()) {
        setStateText(ui->stateLabel, tr("Not listening; %1 is free").arg(m_settings.port));
    } else {
        setStateText(ui->stateLabel, tr("Not listening"));
    }
    setWindowTitle(listening ? tr("Bus Monitor - %1").arg(m_settings.port) : tr("Bus Monitor"));
    ui->stopButton->setEnabled(listening);
    ui->listenButton->setEnabled(!listening && !m_settings.port.isEmpty());
}

void MonitorWindow::showCounts()
{
    // These counts are current, so a refresh still pending would only repeat the work.
    m_countsDue.stop();
    const BusCounts& counts = m_monitor->counts();
    ui->totalsLabel->setText(tr("%1 frames, %2 CRC errors, %3 garbage bytes, %4 broadcasts")
                                 .arg(counts.frames)
                                 .arg(counts.crcErrors)
                                 .arg(counts.garbageBytes)
                                 .arg(counts.broadcasts));
    QTableWidget* table = ui->countsTable;
    // Rows beyond the new number are dropped with their items, which empties the table after the
    // counts are cleared.
    table->setRowCount(counts.addresses.size());
    int row = 0;
    for (auto it = counts.addresses.cbegin(); it != counts.addresses.cend(); ++it, ++row) {
        // setItem() takes ownership and deletes the item it replaces, so building new items at
        // every refresh does not pile them up.
        table->setItem(row, 0, numberItem(it.key()));
        table->setItem(row, 1, numberItem(it->requests));
        table->setItem(row, 2, numberItem(it->replies));
        table->setItem(row, 3, numberItem(it->exceptions));
        table->setItem(row, 4, numberItem(it->crcErrors));
        table->setItem(row, 5, numberItem(it->unanswered));
    }
}

void MonitorWindow::applyFilter()
{
    // When Return brings us here the delay may still be running, and would filter a second time
    // with the same text.
    m_filterDelay.stop();
    m_frames->setFilter(LogFilter(ui->filterEdit->text()));
}

void MonitorWindow::closeEvent(QCloseEvent* event)
{
    // Nobody listens to a window that is not shown: the port is released.
    stop();
    // Ignoring the event keeps the widget from being closed by Qt, so it has to be hidden by hand.
    // The window and its rows are still there when it is shown again.
    hide();
    event->ignore();
}

void MonitorWindow::on_listenButton_clicked()
{
    start(m_settings, nullptr);
}

void MonitorWindow::on_stopButton_clicked()
{
    stop();
}

// Rows and counts live in two objects and are cleared one after the other. The counts have to be
// shown from here, because the constructor ties their timer to inserted and changed rows, not to a
// model reset.
void MonitorWindow::on_clearButton_clicked()
{
    m_frames->clear();
    m_monitor->clearCounts();
    showCounts();
}

void MonitorWindow::updateExportButton()
{
    ui->exportButton->setEnabled(m_frames->totalRows() > 0);
}

QString MonitorWindow::exportFileName()
{
    return QFileDialog::getSaveFileName(this, tr("Save As"));
}

void MonitorWindow::on_exportButton_clicked()
{
    const QString fileName = exportFileName();
    if (fileName.isEmpty())
        return;
    // Every frame heard, whatever the filter shows; a failed export leaves no truncated file and
    // destroys no file it was meant to replace.
    const bool csv = LogExport::isCsvName(fileName);
    QString reason;
    // The callback just fills the device it is given and reports success. Handling the file itself
    // is left to SafeFile::write, which also supplies the reason shown below.
    const bool written = SafeFile::write(
        fileName,
        [this, csv](QIODevice& file) {
            return csv ? LogExport::writeCsv(*m_frames, file) : LogExport::write(*m_frames, file);
        },
        SafeFile::Access::Usual, &reason);
    if (!written)
        QMessageBox::warning(this, tr("Export Frames"),
                             tr("Cannot write to %1: %2").arg(fileName, reason));
}
