#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class QIODevice;
class QTableView;
class TrafficLogModel;
class WireLogModel;

namespace Ui {
class LogWindow;
}

// The traffic log, in two views. Computed: one row per Modbus request or reply as the program
// computed its frame, with the time it was recorded and its direction. Wire: every frame that
// actually crossed the port (filled by a WireRecorder), with millisecond times, its bytes, the
// outcome of its exchange and a reading of it. Both keep their rows in models that stay small at
// a million rows; a filter box narrows both, Clear and Export act on the view in front, and each
// view follows new rows while it is scrolled to the end. Closing only hides the window, so the
// rows survive until cleared.
class LogWindow : public QWidget
{
    Q_OBJECT

public:
    explicit LogWindow(QWidget* parent = nullptr);
    ~LogWindow() override;

    TrafficLogModel* computedLog() const { return m_computed; }
    WireLogModel* wireLog() const { return m_wire; }

public slots:
    // A computed row, stamped with the current time.
    void append(const QString& direction, const QString& data);
    // Says above the wire view why it stays empty (empty: nothing to say).
    void setWireNotice(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Asks the user where to export; an empty name means cancelled. Overridable so the export can
    // run without a file dialog.
    virtual QString exportFileName();

private slots:
    void on_clearButton_clicked();
    void on_exportButton_clicked();

private:
    void setUpView(QTableView* view, const QStringList& sampleTexts);
    bool wireInFront() const;
    void updateExportButton();
    void applyFilter();
    bool save(const QString& fileName, const std::function<bool(QIODevice&)>& write);
    // Opens wide enough for every column of the wire view.
    void fitWireColumns();
    void warnCannotWrite(const QString& fileName, const QString& reason);

    Ui::LogWindow* ui;
    TrafficLogModel* m_computed;
    WireLogModel* m_wire;
    QTimer m_filterDelay;
};
