#pragma once

#include <QDialog>
#include <QTimer>

namespace Ui {
class CommandConsoleDialog;
}

// A free-form command window: it emits what the user types (or an empty command on every poll)
// and shows whatever text it is handed back. It knows nothing of the reader it talks to.
class CommandConsoleDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CommandConsoleDialog(QWidget* parent = nullptr);
    ~CommandConsoleDialog() override;

signals:
    // A command to send; an empty string is a poll.
    void commit(const QString& data);

public slots:
    // Appends a paragraph; markup such as a coloured status line is rendered.
    void display(const QString& reply);
    // Appends a paragraph shown character for character, for text that comes from outside
    // (the reader's replies), so markup in it can neither hide text nor restyle the log.
    void displayPlain(const QString& text);
    // Ends polling, as unticking Poll does (there is nothing to poll without a reader).
    void stopPolling();
    // Starts polling again, as ticking Poll does (the reader is back).
    void startPolling();

public:
    bool isPolling() const;

private slots:
    void on_closeTool_clicked();
    void on_sendTool_clicked();
    void on_clearTool_clicked();
    void on_pollCheck_toggled(bool on);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void setIcons();

    Ui::CommandConsoleDialog* ui;
    QTimer pollTimer{this};
};
