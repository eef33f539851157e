#include "widgets/logwindow.h"
#include "ui_logwindow.h"

#include "files/safefile.h"
#include "shell/qmaterialicon.h"
#include "widgets/followingtable.h"
#include "widgets/logexport.h"
#include "widgets/logfilter.h"
#include "widgets/logtable.h"
#include "widgets/trafficlogmodel.h"
#include "widgets/wirelogmodel.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

namespace {

void setButtonIcons(Ui::LogWindow* ui)
{
    ui->clearButton->setIcon(QMaterialIcon::icon(QStringLiteral("clear_all"), QColor(), QString()));
    ui->exportButton->setIcon(QMaterialIcon::icon(QStringLiteral("save"), QColor(), QString()));
}

// Typing in the filter box filters a long log once the typing pauses, not at every key.
constexpr int FilterDelayMs = 250;

} // namespace

LogWindow::LogWindow(QWidget* parent)
    : QWidget(parent), ui(new Ui::LogWindow), m_computed(new TrafficLogModel(this)),
      m_wire(new WireLogModel(this))
{
    ui->setupUi(this);
    setButtonIcons(ui);
    ui->captureLabel->hide();
    ui->captureLabel->setStyleSheet(QStringLiteral("color: #ef2929;"));

    ui->logTable->setModel(m_computed);
    ui->wireTable->setModel(m_wire);
    // Each column but the stretched last one is wide enough for its usual text: a time stamp, a
    // direction mark, a frame of 16 bytes, the longest outcome. Measured once instead of resizing
    // to the contents, which would walk every row of a long log.
    setUpView(ui->logTable, {QStringLiteral("0000.00.00 00:00:00"), QStringLiteral("<<")});
    QStringList outcomes;
    for (int o = int(WireOutcome::Pending); o <= int(WireOutcome::Broadcast); ++o)
        outcomes << WireLogModel::outcomeName(WireOutcome(o), 255);
    QString widestOutcome;
    for (const QString& text : qAsConst(outcomes)) {
        if (ui->wireTable->fontMetrics().horizontalAdvance(text) >
            ui->wireTable->fontMetrics().horizontalAdvance(widestOutcome))
            widestOutcome = text;
    }
    setUpView(ui->wireTable, {QStringLiteral("0000.00.00 00:00:00.000"), QStringLiteral("<<"),
                              QStringLiteral("00 ").repeated(16), widestOutcome});
    FollowingTable::follow(ui->logTable);
    FollowingTable::follow(ui->wireTable);

    connect(ui->viewTabs, &QTabWidget::currentChanged, this, &LogWindow::updateExportButton);
    // One switch for both views, off at every start.
    connect(ui->showKeysCheck, &QCheckBox::toggled, m_computed, &TrafficLogModel::setShowKeys);
    connect(ui->showKeysCheck, &QCheckBox::toggled, m_wire, &WireLogModel::setShowKeys);
    m_filterDelay.setSingleShot(true);
    m_filterDelay.setInterval(FilterDelayMs);
    connect(&m_filterDelay, &QTimer::timeout, this, &LogWindow::applyFilter);
    connect(ui->filterEdit, &QLineEdit::textChanged, this, [this] { m_filterDelay.start(); });
    connect(ui->filterEdit, &QLineEdit::returnPressed, this, &LogWindow::applyFilter);
    updateExportButton();
    ui->exportStatusLabel->hide();
    fitWireColumns();
}

void LogWindow::fitWireColumns()
{
    // The measured columns, the stretched last one at least as wide as its header, the frame
    // and a vertical scroll bar: asked of the layout as the table's smallest width, so the
    // tabs, margins and buttons around it count too. The user may make it narrower again.
    QTableView* view = ui->wireTable;
    const int last = m_wire->columnCount() - 1;
    int columns = view->horizontalHeader()->sectionSizeHint(last);
    for (int column = 0; column < last; ++column)
        columns += view->columnWidth(column);
    const int needed = columns + 2 * view->frameWidth() +
                       view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    const int smallest = view->minimumWidth();
    view->setMinimumWidth(needed);
    const int wide = minimumSizeHint().width();
    view->setMinimumWidth(smallest);
    resize(qMax(width(), wide), height());
}

LogWindow::~LogWindow()
{
    delete ui;
}

void LogWindow::setUpView(QTableView* view, const QStringList& sampleTexts)
{
    LogTable::setUp(view, sampleTexts);
    connect(view->model(), &QAbstractItemModel::rowsInserted, this, &LogWindow::updateExportButton);
    connect(view->model(), &QAbstractItemModel::modelReset, this, &LogWindow::updateExportButton);
}

void LogWindow::append(const QString& direction, const QString& data)
{
    m_computed->append(QDateTime::currentMSecsSinceEpoch(), direction, data);
}

void LogWindow::setWireNotice(const QString& text)
{
    ui->captureLabel->setText(text);
    ui->captureLabel->setVisible(!text.isEmpty());
}

bool LogWindow::wireInFront() const
{
    return ui->viewTabs->currentWidget() == ui->wirePage;
}

void LogWindow::updateExportButton()
{
    ui->exportButton->setEnabled(wireInFront() ? m_wire->totalRows() > 0
                                               : m_computed->totalRows() > 0);
}

void LogWindow::applyFilter()
{
    m_filterDelay.stop();
    const LogFilter filter(ui->filterEdit->text());
    m_computed->setFilter(filter);
    m_wire->setFilter(filter);
}

void LogWindow::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}

QString LogWindow::exportFileName()
{
    return QFileDialog::getSaveFileName(this, tr("Save As"));
}

void LogWindow::on_clearButton_clicked()
{
    if (wireInFront())
        m_wire->clear();
    else
        m_computed->clear();
}

void LogWindow::on_exportButton_clicked()
{
    // What is typed in the filter box is what the user sees as the filter.
    if (m_filterDelay.isActive())
        applyFilter();
    const FilteredLogModel* log =
        wireInFront() ? static_cast<FilteredLogModel*>(m_wire) : m_computed;
    LogExport::Rows rows = LogExport::Rows::All;
    if (!LogFilter(ui->filterEdit->text()).isEmpty()) {
        QMessageBox box(
            QMessageBox::Question, tr("Export"),
            tr("Export the %1 rows shown, or all %2?").arg(log->rowCount()).arg(log->totalRows()),
            QMessageBox::Cancel, this);
        QPushButton* shown = box.addButton(tr("Rows &shown"), QMessageBox::AcceptRole);
        QPushButton* all = box.addButton(tr("&All rows"), QMessageBox::AcceptRole);
        box.setDefaultButton(shown);
        box.exec();
        if (box.clickedButton() == shown)
            rows = LogExport::Rows::Shown;
        else if (box.clickedButton() != all)
            return;
    }
    const QString fileName = exportFileName();
    if (fileName.isEmpty())
        return;
    const int count = rows == LogExport::Rows::Shown ? log->rowCount() : log->totalRows();
    // A name ending in ".csv" asks for comma-separated values, any other for the tab-separated
    // text.
    const bool csv = LogExport::isCsvName(fileName);
    bool written = false;
    if (wireInFront()) {
        written = save(fileName, [this, csv, rows](QIODevice& file) {
            return csv ? LogExport::writeCsv(*m_wire, file, rows)
                       : LogExport::write(*m_wire, file, rows);
        });
    } else {
        written = save(fileName, [this, csv, rows](QIODevice& file) {
            return csv ? LogExport::writeCsv(*m_computed, file, rows)
                       : LogExport::write(*m_computed, file, rows);
        });
    }
    ui->exportStatusLabel->setText(
        written ? tr("%1 rows written to %2").arg(count).arg(QDir::toNativeSeparators(fileName))
                : QString());
    ui->exportStatusLabel->setVisible(written);
}

bool LogWindow::save(const QString& fileName, const std::function<bool(QIODevice&)>& write)
{
    // A failed export never leaves a truncated log behind or destroys the file it was meant to
    // replace.
    QString reason;
    if (!SafeFile::write(fileName, write, SafeFile::Access::Usual, &reason)) {
        warnCannotWrite(fileName, reason);
        return false;
    }
    return true;
}

void LogWindow::warnCannotWrite(const QString& fileName, const QString& reason)
{
    QMessageBox::warning(this, tr("Save Log"), tr("Cannot write to %1: %2").arg(fileName, reason));
}
