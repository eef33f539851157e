#include "widgets/logwindow.h"
#include "ui_logwindow.h"

#include "shell/qmaterialicon.h"
#include "widgets/logexport.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>
#include <QStyle>

namespace {

void setButtonIcons(Ui::LogWindow* ui)
{
    ui->clearButton->setIcon(QMaterialIcon::icon(QStringLiteral("clear_all"), QColor(), QString()));
    ui->exportButton->setIcon(QMaterialIcon::icon(QStringLiteral("save"), QColor(), QString()));
}

} // namespace

LogWindow::LogWindow(QWidget* parent) : QWidget(parent), ui(new Ui::LogWindow)
{
    ui->setupUi(this);
    setButtonIcons(ui);
    on_clearButton_clicked();
}

LogWindow::~LogWindow()
{
    delete ui;
}

void LogWindow::append(const QString& direction, const QString& data)
{
    QTableWidget* table = ui->logTable;
    const int row = table->rowCount();
    table->setRowCount(row + 1);
    table->setItem(row, 0,
                   new QTableWidgetItem(QDateTime::currentDateTime().toString(
                       QStringLiteral("yyyy.MM.dd hh:mm:ss"))));
    table->setItem(row, 1, new QTableWidgetItem(direction));
    table->setItem(row, 2, new QTableWidgetItem(data));
    ui->exportButton->setEnabled(true);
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
    QTableWidget* table = ui->logTable;
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({tr("Time"), QString(), tr("Data")});
    table->horizontalHeader()->setStretchLastSection(true);
    // Wide enough for a whole time stamp and a direction mark, so neither is cut off; measured
    // once instead of resizing to the contents, which would walk every row of a long log.
    const QFontMetrics metrics(table->font());
    const int padding =
        4 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 8;
    table->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("0000.00.00 00:00:00")) +
                                 padding);
    table->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("<<")) + padding);
    ui->exportButton->setEnabled(false);
}

void LogWindow::on_exportButton_clicked()
{
    const QString fileName = exportFileName();
    if (fileName.isEmpty())
        return;

    // Written to a temporary file that replaces the target only when complete, so a failed export
    // never leaves a truncated log behind or destroys the file it was meant to replace.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        warnCannotWrite(fileName, file.errorString());
        return;
    }
    if (!LogExport::write(*ui->logTable, file) || !file.flush()) {
        // A short write leaves no reason behind; writing the rest once more fails outright and
        // names it (disk full, file too large).
        file.flush();
        warnCannotWrite(fileName, file.errorString());
        return; // the temporary file is discarded with `file`
    }
    if (!file.commit())
        warnCannotWrite(fileName, file.errorString());
}

void LogWindow::warnCannotWrite(const QString& fileName, const QString& reason)
{
    QMessageBox::warning(this, tr("Save Log"), tr("Cannot write to %1: %2").arg(fileName, reason));
}
