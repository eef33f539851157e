/*
 * Shows the save-profile form and reads its two tick boxes at the moment of asking, so ask before
 * the dialog is destroyed.
 */
#include "config/saveprofiledialog.h"
#include "ui_saveprofiledialog.h"

SaveProfileDialog::SaveProfileDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::SaveProfileDialog)
{
    ui->setupUi(this);
}

SaveProfileDialog::~SaveProfileDialog()
{
    delete ui;
}

bool SaveProfileDialog::includeKeys() const
{
    return ui->keysCheck->isChecked();
}

bool SaveProfileDialog::includeBusSettings() const
{
    return ui->busCheck->isChecked();
}
