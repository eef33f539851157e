/*
 * Plays a numbered sequence of Modbus frames into a pseudo-terminal and checks that a bus monitor
 * on the other side hears the same sequence. A frame follows from its index alone, so the writer
 * thread and the checking sink each rebuild it and share no record of what was sent. The monitor
 * must be listening before the writer starts, and the writer must be joined before its totals are
 * read. The verdict compares frames sent with frames heard and CPU time with wall time.
 */
#include "bench/monitorload.h"

#include "link/busmonitor.h"
#include "link/rtuframe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

constexpr int Baud = 115200;
constexpr int BitsPerCharacter = 10;
// An adapter hands bytes on about every millisecond.
constexpr int BurstUs = 1000;

// Modbus RTU sends the checksum low byte first: a CRC of 0x1234 is appended as 34 12.
QByteArray withCrc(const QByteArray& bytes)
{
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

// The i-th frame on the line, and the kind the monitor must see: a PLC's round over three
// readers, nine frames per round.
QByteArray frameAt(qint64 i, BusKind* kind)
{
    // The address changes once per round: 5, 6, 7, then 5 again. Frame 31 falls in round 3, so it
    // has address 5, and 31 % 9 = 4 makes it the 04 request.
    const char address = char(5 + (i / 9) % 3);
    const auto hex = [address](const char* digits) {
        return withCrc(QByteArray(1, address) + QByteArray::fromHex(digits));
    };
    switch (i % 9) {
    case 0:
        *kind = BusKind::Request;
        return hex("03 0000 0006");
    case 1:
        *kind = BusKind::Reply;
        // The reply text with its fill byte: twelve bytes, six registers.
        return withCrc(QByteArray(1, address) + QByteArray::fromHex("030C") + "+G=30\r\nOK\r\n" +
                       QByteArray(1, '\0'));
    case 2:
        *kind = BusKind::Request;
        return withCrc(QByteArray(1, address) + QByteArray::fromHex("1000000003 06") + "AT+G?" +
                       '\0');
    case 3:
        *kind = BusKind::Reply;
        return hex("10 0000 0003");
    case 4:
        *kind = BusKind::Request;
        return hex("04 0000 0001");
    case 5:
        *kind = BusKind::Exception;
        return hex("84 02");
    case 6:
        *kind = BusKind::Broadcast;
        return withCrc(QByteArray::fromHex("00 06 007E 0000"));
    case 7:
        *kind = BusKind::Request;
        // This request and the reply after it are the same bytes, as a single-register write is
        // echoed. Only their order tells the two kinds apart.
        return hex("06 007E 0000");
    default:
        *kind = BusKind::Reply;
        return hex("06 007E 0000");
    }
}

struct Checker : BusTraffic::Sink
{
    // Doubles as the index of the frame expected next. A lost or split frame shifts it against the
    // line, so later frames count as wrong too: wrong shows that something broke, not how often.
    qint64 heard = 0;
    qint64 wrong = 0;
    qint64 textChars = 0;

    void frame(const BusFrame& frame) override
    {
        BusKind kind;
        if (frameAt(heard, &kind) != frame.bytes || kind != frame.kind)
            ++wrong;
        ++heard;
        // What the command-line tool makes of every frame.
        textChars += WireDecoder::spacedHex(frame.bytes, frame.keyMask).size() +
                     BusTraffic::text(frame).size();
    }
    void unanswered(qint64) override {}
};

double threadCpuSeconds()
{
    // RUSAGE_THREAD covers just the calling thread, which keeps the writer's work out of the
    // figure.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The second field of statm is the resident size in pages: 2500 pages of 4096 bytes give 10000
// KiB. An unreadable file gives 0.
long residentKb()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int runMonitorLoad(int seconds)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    char name[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        std::fprintf(stderr, "cannot create a pseudo-terminal\n");
        return 1;
    }

    Checker checker;
    BusMonitor monitor(&checker);
    BusMonitor::Settings settings;
    settings.port = QString::fromLatin1(name);
    settings.baud = Baud;
    QString error;
    if (!monitor.start(settings, &error)) {
        std::fprintf(stderr, "cannot listen on %s: %s\n", name, qPrintable(error));
        close(master);
        return 1;
    }

    std::atomic<bool> stop{false};
    std::atomic<qint64> sentFrames{0};
    std::atomic<qint64> sentBytes{0};
    std::thread writer([&] {
        QElapsedTimer clock;
        clock.start();
        // Starts at byte number written of the stream, so after a short or failed write the rest
        // stays in front and is due again on the next turn.
        QByteArray pending;
        qint64 next = 0;
        qint64 written = 0;
        // Due bytes are counted from the start, not per sleep, so a long sleep is caught up and
        // fractions are not lost: 1 ms gives 11 bytes, 10 ms give 115.
        while (!stop) {
            // Bytes the line has carried by now, at 10 bits per character.
            const qint64 due = clock.nsecsElapsed() / 1000 * Baud / BitsPerCharacter / 1000000;
            while (pending.size() < due - written) {
                BusKind kind;
                pending += frameAt(next++, &kind);
            }
            const int size = int(qMin<qint64>(due - written, pending.size()));
            if (size > 0) {
                const ssize_t n = write(master, pending.constData(), size_t(size));
                if (n > 0) {
                    pending.remove(0, int(n));
                    written += n;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(BurstUs));
        }
        // The frame being written at the end goes out whole.
        while (!pending.isEmpty()) {
            const ssize_t n = write(master, pending.constData(), size_t(pending.size()));
            if (n <= 0)
                break;
            pending.remove(0, int(n));
            written += n;
        }
        // Counts every frame begun, so heard can match it only once the tail above has gone out.
        sentFrames = next;
        sentBytes = written;
    });

    const long rssBefore = residentKb();
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    writer.join();
    // The last bytes are read and cut.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double cpu = threadCpuSeconds() - cpuBefore;
    const long rssGrowth = residentKb() - rssBefore;
    monitor.stop();
    close(master);

    const BusCounts& counts = monitor.counts();
    // Frames lost at the very end leave wrong at 0 but heard too low; a loss earlier on shows in
    // wrong as well.
    const bool whole = checker.heard == sentFrames && checker.wrong == 0 &&
                       counts.garbageBytes == 0 && counts.crcErrors == 0;
    std::printf("Bus monitor at %d baud, back-to-back frames for %d s\n", Baud, seconds);
    std::printf("  sent      %lld frames, %lld bytes (%.0f bytes/s)\n", qint64(sentFrames),
                qint64(sentBytes), double(sentBytes) / elapsed);
    std::printf("  heard     %lld frames, %lld cut or read wrongly, %lld garbage bytes, %lld CRC "
                "errors\n",
                checker.heard, checker.wrong, counts.garbageBytes, counts.crcErrors);
    std::printf("  CPU       %.2f s in %.1f s: %.1f %% of a core (target < 10 %%)\n", cpu, elapsed,
                100.0 * cpu / elapsed);
    std::printf("  memory    %+ld KiB while listening (no rows kept)\n", rssGrowth);
    std::printf("  verdict   %s\n", whole ? "every frame whole and right" : "FRAMES LOST OR CUT");
    // Success also needs the CPU share below 10 %: 5.4 s in 60.2 s passes at 0.09. Memory growth
    // has no limit here.
    return whole && cpu / elapsed < 0.10 ? 0 : 1;
}

} // namespace bench
