#include "cli/interruptwatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Cli {

namespace {

int pipeEnds[2] = {-1, -1};

void onSignal(int)
{
    // Only async-signal-safe calls here.
    const char byte = 1;
    const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    (void)written;
}

void install(int signalNumber, void (*handler)(int), unsigned flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = int(flags);
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent)
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptWatcher::onReadable);
    // Ctrl+C pressed again by an impatient user is the same request: the program still stops
    // at the next step and reports what the readers were told, which is what the operator
    // needs to know most then. Every wait is bounded, so the stop comes soon.
    install(SIGINT, onSignal, SA_RESTART);
    install(SIGTERM, onSignal, SA_RESTART);
}

InterruptWatcher::~InterruptWatcher()
{
    install(SIGINT, SIG_DFL, 0);
    install(SIGTERM, SIG_DFL, 0);
    delete m_notifier;
    for (int& end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void InterruptWatcher::onReadable()
{
    char bytes[16];
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
    m_interrupted = true;
    emit interrupted();
}

} // namespace Cli
