#include "bench/utilityclient.h"

#include "bench/benchstats.h"
#include "config/devuvovivude.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

namespace bench {

namespace {

// A message box means the run went wrong; it is closed so that the benchmark goes on and the
// run is reported instead of waiting for a user who is not there.
constexpr int messageBoxCheckMs = 200;

} // namespace

UtilityRun timeUtilityConnect(const UtilitySettings& settings)
{
    QSettings store;
    store.setValue(QStringLiteral("RS485/Address"), settings.address);
    store.setValue(QStringLiteral("RS485/Baud"), settings.baud);
    store.setValue(QStringLiteral("RS485/Parity"), 0);
    store.setValue(QStringLiteral("RS485/StopBits"), 1);
    store.sync();

    UtilityRun run;
    DEVUVOVivude window;
    QTimer messageBoxes;
    QObject::connect(&messageBoxes, &QTimer::timeout, [&run] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            run.error = box->text();
            box->reject();
        }
    });
    messageBoxes.start(messageBoxCheckMs);

    const Stopwatch stopwatch;
    run.connected = window.connect(settings.device, true);
    run.ms = stopwatch.elapsedMs();
    if (!run.connected && run.error.isEmpty())
        run.error = window.lastConnectError();
    if (!run.error.isEmpty())
        run.connected = false;
    return run;
}

} // namespace bench
