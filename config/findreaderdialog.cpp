/*
 * Searches a serial port for a reader at a given address by trying one set of line settings after
 * another. The finder does the trying and reports by signals, which the dialog turns into
 * progress, result texts and button states. When a device answers, the identify function passed in
 * by the caller decides whether it is a reader. Only then are the settings kept in found and the
 * Use button enabled, so an accepted dialog has a result to offer.
 */
#include "config/findreaderdialog.h"
#include "ui_findreaderdialog.h"

#include "widgets/statelabel.h"

#include <QPushButton>

FindReaderDialog::FindReaderDialog(const QString& portName, int address, Identify identify,
                                   QWidget* parent)
    : QDialog(parent), ui(new Ui::FindReaderDialog), portName(portName),
      identify(std::move(identify))
{
    ui->setupUi(this);
    // A window does not grow for a wrapped label's height on its own: the intro gets the
    // height it needs at its narrowest, in whatever language it is.
    ui->introLabel->setMinimumHeight(
        ui->introLabel->heightForWidth(ui->introLabel->minimumWidth()));
    ui->addressSpin->setValue(address);
    ui->useButton->setEnabled(false);
    ui->abortButton->setEnabled(false);
    // One step for each setting of the sweep.
    ui->progressBar->setMaximum(ReaderFinder::sweep().size());
    ui->progressBar->setValue(0);
    connect(ui->searchButton, &QPushButton::clicked, this, &FindReaderDialog::search);
    connect(ui->abortButton, &QPushButton::clicked, &finder, &ReaderFinder::abort);
    connect(ui->useButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->closeButton, &QPushButton::clicked, this, &FindReaderDialog::reject);
    connect(&finder, &ReaderFinder::trying, this, &FindReaderDialog::tryingSetting);
    connect(&finder, &ReaderFinder::found, this, &FindReaderDialog::readerFound);
    connect(&finder, &ReaderFinder::exhausted, this, &FindReaderDialog::searchEnded);
}

FindReaderDialog::~FindReaderDialog()
{
    // Aborting could emit signals, and their slots would touch the widgets; they are blocked
    // before ui is deleted.
    finder.blockSignals(true);
    finder.abort();
    delete ui;
}

int FindReaderDialog::address() const
{
    return ui->addressSpin->value();
}

// Use is only ever switched off here. Switching it on is left to readerFound, so a new search
// withdraws the earlier result.
void FindReaderDialog::setSearching(bool searching)
{
    ui->searchButton->setEnabled(!searching);
    ui->addressSpin->setEnabled(!searching);
    ui->abortButton->setEnabled(searching);
    if (searching)
        ui->useButton->setEnabled(false);
}

void FindReaderDialog::search()
{
    setStateText(ui->resultLabel, QString());
    ui->progressBar->setValue(0);
    QString error;
    setSearching(true);
    // The buttons were switched before the start, so a failed start has to switch them back.
    if (!finder.start(portName, address(), &error)) {
        setSearching(false);
        setStateText(ui->resultLabel,
                     tr("The port %1 could not be opened: %2").arg(portName, error));
    }
}

void FindReaderDialog::tryingSetting(const ReaderFinder::LineSettings& settings, int index,
                                     int total)
{
    // index counts from zero: the first of 12 settings shows "1 of 12" with the bar still empty.
    ui->progressBar->setValue(index);
    setStateText(
        ui->triedLabel,
        tr("Trying %1 (%2 of %3)").arg(ReaderFinder::describe(settings)).arg(index + 1).arg(total));
}

void FindReaderDialog::readerFound(const ReaderFinder::LineSettings& settings)
{
    setSearching(false);
    ui->progressBar->setValue(ui->progressBar->maximum());
    const QString line = ReaderFinder::describe(settings);
    setStateText(ui->triedLabel, QString());
    // The address field was locked during the search, so address() is still the one searched for.
    // Without an identify function the text stays empty and the device is treated as unidentified.
    const QString identification = identify ? identify(settings, address()) : QString();
    if (identification.isEmpty()) {
        setStateText(ui->resultLabel,
                     tr("A device answers at %1, but it did not identify itself as "
                        "a reader.")
                         .arg(line));
        return;
    }
    found = settings;
    setStateText(ui->triedLabel, tr("Found at %1").arg(line));
    setStateText(ui->resultLabel,
                 tr("A reader answers at %1:").arg(line) + QLatin1Char('\n') + identification);
    ui->useButton->setEnabled(true);
    ui->useButton->setDefault(true);
}

// Both ways of ending without a reader arrive here, and Use stays disabled.
void FindReaderDialog::searchEnded(bool aborted)
{
    setSearching(false);
    setStateText(ui->triedLabel, QString());
    setStateText(ui->resultLabel, aborted
                                      ? tr("The search was aborted.")
                                      : tr("No reader answered at address %1 with any of the %2 "
                                           "settings tried.")
                                            .arg(address())
                                            .arg(ReaderFinder::sweep().size()));
}

// Escape and the window's close button come through here as well as Close, so no search goes on
// behind a closed dialog.
void FindReaderDialog::reject()
{
    finder.abort();
    QDialog::reject();
}
