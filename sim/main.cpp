// zoduvaziru-reader-sim: virtual RFID readers on a pseudo-terminal (and over Modbus TCP), for
// trying the utility and any other Modbus master without hardware.

#include "sim/commandrecord.h"
#include "sim/controlcommands.h"
#include "sim/simoptions.h"
#include "sim/virtualbus.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {

// Often enough that a test reading the record file sees a command soon after its answer.
constexpr int recordIntervalMs = 50;

} // namespace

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
        reader.setLineSettings(options.readerBaud, options.readerParity);
        reader.setGarbled(options.garbled);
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
    bus.setEcho(options.echo);
    bus.setTap(options.tap);
    bus.setGatewayTimeout(options.gatewayTimeoutMs);
    // Made before the device path is printed, so that whoever waits for the path can write
    // into the channel at once.
    sim::ControlChannel control;
    if (!options.control.empty() && !control.open(options.control, &error)) {
        std::cerr << program << ": " << error << "\n";
        return 1;
    }
    // The stop signals arrive as readable data, so one wait covers them and the channel.
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::cerr << program << ": cannot wait for signals: " << std::strerror(errno) << "\n";
        return 1;
    }

    if (!bus.start(&error)) {
        std::cerr << program << ": " << error << "\n";
        close(signals);
        return 1;
    }
    if (!options.link.empty() && !bus.publishLink(options.link, &error)) {
        std::cerr << program << ": " << error << "\n";
        bus.stop();
        close(signals);
        return 1;
    }
    if (options.tcpPort >= 0 && !bus.startTcp(options.tcpPort, &error, options.tcpHost)) {
        std::cerr << program << ": " << error << "\n";
        bus.stop();
        close(signals);
        return 1;
    }
    // The TCP address after the device path, with the port taken when 0 was asked for.
    const auto printAddresses = [&bus] {
        std::cout << bus.devicePath() << "\n";
        if (!bus.tapPath().empty())
            std::cout << bus.tapPath() << "\n";
        if (bus.isTcpListening())
            std::cout << "tcp://" << bus.tcpHost() << ":" << bus.tcpPort() << "\n";
        std::cout << std::flush;
    };
    printAddresses();

    sim::ControlSetup setup;
    setup.link = options.link;
    setup.replyDelayMs = options.replyDelayMs;
    setup.garbled = options.garbled;
    // On return the listener takes the same port again, also one picked for 0.
    if (options.tcpPort >= 0) {
        setup.tcpPort = bus.tcpPort();
        setup.tcpHost = options.tcpHost;
    }
    const bool recording = !options.record.empty();
    for (;;) {
        pollfd watched[2] = {{signals, POLLIN, 0}, {control.fd(), POLLIN, 0}};
        if (poll(watched, 2, recording ? recordIntervalMs : -1) < 0 && errno != EINTR) {
            std::cerr << program << ": cannot wait: " << std::strerror(errno) << "\n";
            break;
        }
        if (watched[0].revents & POLLIN)
            break;
        if (watched[1].revents & POLLIN) {
            for (const std::string& text : control.readLines()) {
                const auto command = sim::parseControlCommand(text, error);
                if (!command) {
                    std::cerr << program << ": " << error << "\n";
                    continue;
                }
                if (!sim::applyControlCommand(*command, bus, setup, &error)) {
                    std::cerr << program << ": " << text << ": " << error << "\n";
                    continue;
                }
                if (command->action == sim::ControlCommand::Action::Return)
                    printAddresses();
            }
        }
        if (recording)
            record.update(readers);
    }
    bus.stop();
    if (recording)
        record.update(readers);
    close(signals);
    return 0;
}
