#pragma once

// The bus monitor: listens to a serial bus without sending a byte and shows every frame it
// hears as it comes, in a table like the wire view's (time, the quiet before the frame, bytes,
// kind and a reading, keys masked), with the frames, CRC errors and garbage counted, and the
// requests, replies, exceptions, CRC errors and unanswered requests of each address. The filter
// box, following new rows, Clear and Export work as in the traffic log. Stop releases the port,
// Listen takes it again; a port that fails while listening is said in red above the frames. Closing
// the window stops listening.

#include "link/busmonitor.h"

#include <QTimer>
#include <QWidget>

class BusLogModel;
class QTableView;

namespace Ui {
class MonitorWindow;
}

class MonitorWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MonitorWindow(QWidget* parent = nullptr);
    ~MonitorWindow() override;

    // Listens on `settings.port`; false with the reason when the port cannot be opened. The
    // frames already shown stay.
    bool start(const BusMonitor::Settings& settings, QString* error);
    // Stops listening and releases the port.
    void stop();
    bool isListening() const;
    // The port listened to, now or last.
    QString portName() const { return m_settings.port; }
    const BusMonitor::Settings& settings() const { return m_settings; }

    BusLogModel* frames() const { return m_frames; }
    const BusCounts& counts() const { return m_monitor->counts(); }

    // "115200 8N1": a line's settings as people write them.
    static QString lineText(const BusMonitor::Settings& settings);

signals:
    void listeningChanged(bool listening);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Asks the user where to export; an empty name means cancelled. Overridable so the export can
    // run without a file dialog.
    virtual QString exportFileName();

private slots:
    void on_listenButton_clicked();
    void on_stopButton_clicked();
    void on_clearButton_clicked();
    void on_exportButton_clicked();

private:
    void setUpView(QTableView* view, const QStringList& sampleTexts);
    void portLost(const QString& reason);
    void showError(const QString& text);
    void updateState();
    void showCounts();
    void applyFilter();
    void updateExportButton();

    Ui::MonitorWindow* ui;
    BusLogModel* m_frames;
    BusMonitor* m_monitor;
    BusMonitor::Settings m_settings;
    QTimer m_countsDue;
    QTimer m_filterDelay;
};
