#pragma once

#include <QWidget>

namespace Ui {
class LogWindow;
}

// The traffic log: one table row per Modbus request or reply, with the time it was recorded, its
// direction and its frame text. Closing only hides the window, so the rows survive until cleared.
class LogWindow : public QWidget
{
    Q_OBJECT

public:
    explicit LogWindow(QWidget* parent = nullptr);
    ~LogWindow() override;

public slots:
    void append(const QString& direction, const QString& data);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Asks the user where to export; an empty name means cancelled. Overridable so the export can
    // run without a file dialog.
    virtual QString exportFileName();

private slots:
    void on_clearButton_clicked();
    void on_exportButton_clicked();

private:
    void warnCannotWrite(const QString& fileName, const QString& reason);

    Ui::LogWindow* ui;
};
