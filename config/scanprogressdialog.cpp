/*
 * Passes a scan's progress, texts and quick choice to and from the form's widgets, which hold
 * these values themselves. Abort and reject() both end in cancel(), which only raises a flag, so
 * whoever runs the scan has to look at wasCanceled().
 */
#include "config/scanprogressdialog.h"
#include "ui_scanprogressdialog.h"

ScanProgressDialog::ScanProgressDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::ScanProgressDialog)
{
    ui->setupUi(this);
    connect(ui->abortButton, &QPushButton::clicked, this, &ScanProgressDialog::cancel);
}

ScanProgressDialog::~ScanProgressDialog()
{
    delete ui;
}

void ScanProgressDialog::setMaximum(int maximum)
{
    ui->progressBar->setMaximum(maximum);
}

void ScanProgressDialog::setValue(int value)
{
    ui->progressBar->setValue(value);
}

int ScanProgressDialog::value() const
{
    return ui->progressBar->value();
}

void ScanProgressDialog::setLabelText(const QString& text)
{
    ui->label->setText(text);
}

QString ScanProgressDialog::labelText() const
{
    return ui->label->text();
}

void ScanProgressDialog::setDetailText(const QString& text)
{
    ui->detailLabel->setText(text);
}

QString ScanProgressDialog::detailText() const
{
    return ui->detailLabel->text();
}

bool ScanProgressDialog::isQuick() const
{
    return ui->quickCheck->isChecked();
}

void ScanProgressDialog::setQuick(bool quick)
{
    ui->quickCheck->setChecked(quick);
}

void ScanProgressDialog::cancel()
{
    // Nothing in this class lowers the flag again, so a canceled dialog object stays canceled.
    canceled = true;
}

void ScanProgressDialog::reject()
{
    // QDialog::reject() is not called, so Escape leaves the dialog visible until its owner closes
    // it.
    cancel();
}
