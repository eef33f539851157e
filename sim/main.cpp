// zoduvaziru-reader-sim: virtual RFID readers on a pseudo-terminal, for trying the utility
// and any other Modbus RTU master without hardware.

#include "sim/commandrecord.h"
#include "sim/simoptions.h"
#include "sim/virtualbus.h"

#include <csignal>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <vector>

int main(int argc, char** argv)
{
    const std::string program = argc > 0 ? argv[0] : "zoduvaziru-reader-sim";
    sim::SimOptions options;
    std::string error;
    if (!sim::parseSimOptions(argc, argv, options, error)) {
        std::cerr << program << ": " << error << "\nTry '" << program << " --help'.\n";
        return 2;
    }
    if (options.help) {
        std::cout << sim::simUsage(program);
        return 0;
    }

    // A closed stdout must not end the readers; they stop on the signals below only.
    std::signal(SIGPIPE, SIG_IGN);
    // The signals are taken by the wait below, never by a serving thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::VirtualBus bus;
    if (options.readers.empty())
        options.readers.push_back(95);
    std::vector<const sim::VirtualReader*> readers;
    for (int address : options.readers) {
        sim::VirtualReader& reader = bus.addReader(address);
        if (options.identification)
            reader.setIdentification(*options.identification);
        reader.setReplyDelay(options.replyDelayMs);
        readers.push_back(&reader);
    }
    sim::CommandRecordFile record;
    if (!options.record.empty() && !record.open(options.record, &error)) {
        std::cerr << program << ": " << error << "\n";
        return 1;
    }
    sim::LineEmulation line;
    line.baud = options.baud;
    line.processingUs = options.processingUs;
    bus.setLineEmulation(line);

    if (!bus.start(&error)) {
        std::cerr << program << ": " << error << "\n";
        return 1;
    }
    if (!options.link.empty() && !bus.publishLink(options.link, &error)) {
        std::cerr << program << ": " << error << "\n";
        bus.stop();
        return 1;
    }
    std::cout << bus.devicePath() << std::endl;

    if (options.record.empty()) {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        bus.stop();
        return 0;
    }
    // Often enough that a test reading the file sees a command soon after its answer.
    const timespec recordInterval{0, 50 * 1000 * 1000};
    while (sigtimedwait(&stopSignals, nullptr, &recordInterval) < 0)
        record.update(readers);
    bus.stop();
    record.update(readers);
    return 0;
}
