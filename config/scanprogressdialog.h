#pragma once

// The progress of a bus scan: the address being probed, the readers found so far, the time
// left, Abort, and the choice of a quick scan that can still be made while it runs.

#include <QDialog>

namespace Ui {
class ScanProgressDialog;
}

class ScanProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ScanProgressDialog(QWidget* parent = nullptr);
    ~ScanProgressDialog() override;

    void setMaximum(int maximum);
    void setValue(int value);
    int value() const;
    void setLabelText(const QString& text);
    QString labelText() const;
    // The second line: where the scan is and how long it still takes.
    void setDetailText(const QString& text);
    QString detailText() const;

    bool isQuick() const;
    void setQuick(bool quick);

    bool wasCanceled() const { return canceled; }

public slots:
    void cancel();

protected:
    void reject() override; // Escape and the window's close button abort too

private:
    Ui::ScanProgressDialog* ui;
    bool canceled = false;
};
