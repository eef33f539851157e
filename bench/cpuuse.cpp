/*
 * Measures how much CPU time a connected window uses while nobody touches it, and while its
 * console polls. runCpuUse() starts the simulator as a separate process, has measureProgram() run
 * the real program against it, and then connects a window inside the benchmark to the same device,
 * first idle and then polling. Each figure is the difference of two sample() readings with wait()
 * between them. The status becomes 1 when a run cannot be set up or when the program's idle share
 * or the polling share exceeds its target; the in-process idle figure is just printed.
 */
#include "bench/cpuuse.h"

#include "bench/benchstats.h"
#include "config/devuvovivude.h"
#include "shell/cursorrest.h"
#include "widgets/commandconsoledialog.h"
#include "widgets/logwindow.h"
#include "widgets/trafficlogmodel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace bench {

namespace {

constexpr int Address = 95;
constexpr int Baud = 115200;
// Time for a window to connect and read the reader's settings before the span starts; the
// program's text cursor rests once it has had no input for CursorRest::RestMs.
constexpr int SettleMs = 5000;
constexpr double IdleTarget = 0.05;
constexpr double PollingTarget = 0.5;

// CPU time and time slices of every thread of a process, in nanoseconds: finer than the
// clock ticks of /proc/PID/stat, which could not tell 0.01 % from nothing over 40 s.
struct CpuSample
{
    qint64 ns = 0;
    qint64 slices = 0;
};

// Adds up the threads listed under the process's task folder; a pid of 0 means this process. A
// thread whose file cannot be opened, for instance because it has just ended, is left out.
CpuSample sample(qint64 pid)
{
    const QString tasks =
        pid > 0 ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task");
    CpuSample total;
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        QFile stat(tasks + QLatin1Char('/') + thread + QStringLiteral("/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // schedstat holds three numbers: time on the CPU, time spent waiting to run, and the count
        // of time slices. The middle one is skipped, since waiting costs no CPU.
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        if (fields.size() >= 3) {
            total.ns += fields.at(0).toLongLong();
            total.slices += fields.at(2).toLongLong();
        }
    }
    return total;
}

// Runs an event loop instead of sleeping, so that a window in this process keeps handling its
// timers and port while it is measured.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Span
{
    double cpuMs = 0;
    double share = 0; // per cent of one core
    double wakeUpsPerSecond = 0;
};

Span measure(qint64 pid, int seconds)
{
    const CpuSample before = sample(pid);
    wait(seconds * 1000);
    const CpuSample after = sample(pid);
    Span span;
    span.cpuMs = double(after.ns - before.ns) / 1e6;
    // 10 ms of CPU over 40 s is 10 / 40000 * 100 = 0.025 %, half of IdleTarget.
    span.share = span.cpuMs / (seconds * 1000.0) * 100;
    // The slices the threads were given stand in for wake-ups: 80 over 40 s print as 2.0.
    span.wakeUpsPerSecond = double(after.slices - before.slices) / seconds;
    return span;
}

void printSpan(const char* what, const Span& span, double target)
{
    std::printf("%-44s %9.1f %9.3f %% %11.1f   at most %.2f %%: %s\n", what, span.cpuMs, span.share,
                span.wakeUpsPerSecond, target, span.share <= target ? "met" : "MISSED");
    std::fflush(stdout);
}

// The bare fallback name is left to QProcess, which searches PATH for it.
QString besideBenchmark(const QString& relative, const QString& fallback)
{
    const QString built = QDir(QCoreApplication::applicationDirPath()).filePath(relative);
    return QFile::exists(built) ? built : fallback;
}

// The real program from outside, with its settings in a folder of its own.
bool measureProgram(const QString& program, const QString& device, const QString& record,
                    int seconds, Span* span)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    QProcess window;
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(program, {QStringLiteral("--port"), device, QStringLiteral("-a"),
                           QString::number(Address), QStringLiteral("-b"), QString::number(Baud)});
    if (!window.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return false;
    }
    // Long enough for the window to connect and for its text cursor to rest, so that neither falls
    // into the measured span.
    wait(CursorRest::RestMs + 1000);
    QFile heard(record);
    // A live process proves little, so the simulator's record must also contain ATI as a sign that
    // the program talked to the reader; otherwise the idle figure could come from a window showing
    // an error.
    const bool connected = heard.open(QIODevice::ReadOnly) && heard.readAll().contains("ATI");
    if (window.state() != QProcess::Running || !connected) {
        std::fprintf(stderr, "%s did not connect to the virtual reader\n", qPrintable(program));
        window.kill();
        window.waitForFinished();
        return false;
    }
    *span = measure(window.processId(), seconds);
    window.kill();
    window.waitForFinished();
    return true;
}

} // namespace

int runCpuUse(const CpuOptions& options)
{
    const QString program =
        options.program.isEmpty()
            ? besideBenchmark(QStringLiteral("../app/zoduvaziru"), QStringLiteral("zoduvaziru"))
            : options.program;
    const QString simulator = options.simulator.isEmpty()
                                  ? besideBenchmark(QStringLiteral("../sim/zoduvaziru-reader-sim"),
                                                    QStringLiteral("zoduvaziru-reader-sim"))
                                  : options.simulator;

    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("record"));
    QProcess reader;
    reader.start(simulator, {QStringLiteral("--record"), record});
    // The simulator's first output line is taken as its device path, so the run waits up to 5 s
    // for that output.
    if (!reader.waitForStarted() || !reader.waitForReadyRead(5000)) {
        std::fprintf(stderr, "cannot start the virtual reader %s\n", qPrintable(simulator));
        return 1;
    }
    const QString device = QString::fromLocal8Bit(reader.readLine()).trimmed();

    std::printf("CPU use while waiting, connected to a virtual reader at %d (%d baud, a process "
                "of its own, not counted), %d s each; load average %.1f at the start.\n"
                "%s\n\n",
                Address, Baud, options.seconds, loadAverage(), qPrintable(program));
    std::printf("%-44s %9s %11s %11s\n", "", "CPU ms", "of a core", "wake-ups/s");
    std::fflush(stdout);

    int status = 0;
    Span span;
    if (!measureProgram(program, device, record, options.seconds, &span))
        return 1;
    printSpan("idle, the program measured from outside", span, IdleTarget);
    // The comparison yields 0 or 1, so one missed target is enough to make the status 1, and a
    // later one that is met does not clear it.
    status |= span.share > IdleTarget;

    // Stored and synced before the window is constructed, with the address and baud that the
    // program run gets through -a and -b.
    QSettings store;
    store.setValue(QStringLiteral("RS485/Address"), Address);
    store.setValue(QStringLiteral("RS485/Baud"), Baud);
    store.setValue(QStringLiteral("RS485/Parity"), 0);
    store.setValue(QStringLiteral("RS485/StopBits"), 1);
    store.sync();
    CursorRest cursorRest;
    DEVUVOVivude window;
    window.show();
    if (!window.connect(device, true)) {
        std::fprintf(stderr, "the window did not connect: %s\n",
                     qPrintable(window.lastConnectError()));
        return 1;
    }
    // Measured once the text cursor rests, as it does in the program after a while without
    // input.
    wait(qMax(SettleMs, CursorRest::RestMs + 1000));
    span = measure(0, options.seconds);
    // A cross-check of the program's figure: the benchmark's own process counts too.
    printSpan("idle, a window in the benchmark's process", span, IdleTarget);

    CommandConsoleDialog* console = window.commandConsole();
    console->show();
    // Found by object name, so renaming pollCheck in the console ends the run with 1 here.
    auto* poll = console->findChild<QCheckBox*>(QStringLiteral("pollCheck"));
    if (!poll)
        return 1;
    poll->setChecked(true);
    wait(SettleMs);
    // The log may already have rows from connecting and settling; the difference counts those of
    // the span alone.
    const int rowsBefore = window.trafficLog()->computedLog()->totalRows();
    span = measure(0, options.seconds);
    const int rows = window.trafficLog()->computedLog()->totalRows() - rowsBefore;
    printSpan("console polling, the same window", span, PollingTarget);
    status |= span.share > PollingTarget;
    std::printf("(%d traffic log rows while polling: %.1f a second)\n", rows,
                double(rows) / options.seconds);
    poll->setChecked(false);
    std::printf("Load average at the end: %.1f\n", loadAverage());

    reader.terminate();
    reader.waitForFinished();
    return status;
}

} // namespace bench
