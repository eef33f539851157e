#pragma once

#include <QDialog>
#include <QStringList>
#include <QTimer>

namespace Ui {
class CommandConsoleDialog;
}

// A free-form command window that behaves like a terminal: it emits what the user types (or an
// empty command on every poll), echoes each command above its reply ("> ATI"), shows whatever
// text it is handed back with "ERROR" lines picked out, and recalls the last commands with Up and
// Down, also in the next run (from "<application>-console.conf" beside the settings; commands
// that carry a card key are not kept there). It knows nothing of the reader it talks to.
class CommandConsoleDialog : public QDialog
{
    Q_OBJECT

public:
    // Commands kept for recall.
    static constexpr int HistorySize = 100;

    explicit CommandConsoleDialog(QWidget* parent = nullptr);
    ~CommandConsoleDialog() override;

    // The commands Up recalls, oldest first.
    QStringList history() const { return m_history; }

signals:
    // A command to send; an empty string is a poll.
    void commit(const QString& data);

public slots:
    // Appends a paragraph; markup such as a coloured status line is rendered.
    void display(const QString& reply);
    // Appends a paragraph shown character for character, for text that comes from outside
    // (the reader's replies), so markup in it can neither hide text nor restyle the log. Lines
    // that say "ERROR" are shown in red.
    void displayPlain(const QString& text);
    // Ends polling, as unticking Poll does (there is nothing to poll without a reader).
    void stopPolling();
    // Starts polling again, as ticking Poll does (the reader is back); a closed console
    // stays without polling.
    void startPolling();

public:
    bool isPolling() const;

private slots:
    void on_closeTool_clicked();
    void on_sendTool_clicked();
    void on_clearTool_clicked();
    void on_clearLogTool_clicked();
    void on_pollCheck_toggled(bool on);

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setIcons();
    void appendPlain(const QString& text, bool echo);
    void remember(const QString& command);
    void recall(int step);

    Ui::CommandConsoleDialog* ui;
    QTimer pollTimer{this};
    QStringList m_history;
    int m_recalled = 0; // the position in m_history shown in the field; its size: the draft
    QString m_draft;    // what was typed before Up was first pressed
};
