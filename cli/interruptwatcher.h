#pragma once

// SIGINT and SIGTERM turned into a Qt signal: the handler only writes a byte into a pipe, and
// the event loop (which runs inside every wait for the reader) reads it. So Ctrl+C ends an
// apply between two commands, never in the middle of one, and the tool can still report what
// the reader was told. Further signals change nothing: the report is always printed.

#include <QObject>

class QSocketNotifier;

namespace Cli {

class InterruptWatcher : public QObject
{
    Q_OBJECT
public:
    // One at a time: the handlers are process-wide.
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override;

    bool isInterrupted() const { return m_interrupted; }

signals:
    void interrupted();

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
    bool m_interrupted = false;
};

} // namespace Cli
