#pragma once

// Save profile: what goes into the file besides the reader's settings. Keys are secrets, and
// the bus settings (the connectivity record) would move every reader the profile is written to
// onto the saved reader's address, so both stay out unless ticked; neither is remembered.

#include <QDialog>

namespace Ui {
class SaveProfileDialog;
}

class SaveProfileDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SaveProfileDialog(QWidget* parent = nullptr);
    ~SaveProfileDialog() override;

    bool includeKeys() const;
    bool includeBusSettings() const;

private:
    Ui::SaveProfileDialog* ui;
};
