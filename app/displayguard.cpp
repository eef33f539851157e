/*
 * Swaps Qt's process-wide message handler while a guard lives: messages of the qt.qpa categories
 * are queued, a fatal one ends the process, and the rest go straight on to the previous handler.
 * The destructor puts that handler back and then replays the queue in order.
 */
#include "app/displayguard.h"

#include <cstdio>
#include <cstdlib>

namespace {

// handle() is a static function without a context argument and reaches the guard through this.
DisplayGuard* active = nullptr;

} // namespace

DisplayGuard::DisplayGuard()
{
    active = this;
    m_previous = qInstallMessageHandler(&DisplayGuard::handle);
}

DisplayGuard::~DisplayGuard()
{
    // Restored before the replay: with handle() still installed, the messages would be appended to
    // the very list this loop walks.
    qInstallMessageHandler(m_previous);
    active = nullptr;
    for (const Held& held : m_held) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        qt_message_output(held.type, context, held.text);
    }
}

const char* DisplayGuard::noDisplayLine()
{
    // Written before any translation can be loaded, so in English.
    return "zoduvaziru: no display was found; run it in a desktop session, under a virtual X "
           "server (xvfb-run zoduvaziru --demo), or use zoduvaziru-cli\n";
}

void DisplayGuard::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs(noDisplayLine(), stderr);
        std::fflush(stderr);
        // Straight out: the half-made application object has nothing worth tearing down.
        std::_Exit(1);
    }
    const QByteArray category(context.category ? context.category : "");
    if (active && category.startsWith("qt.qpa")) {
        active->m_held.append({type, category, text});
        return;
    }
    if (active && active->m_previous)
        active->m_previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}
