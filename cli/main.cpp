// zoduvaziru-cli: the reader's configuration from a terminal or a script, without a display.

#include "cli/runner.h"
#include "files/nocoredump.h"
#include "link/modbusmessages.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    NoCoreDump::keepSecretsOutOfCoreDumps();
    QCoreApplication app(argc, argv);
    ModbusMessages::quietUnlessAsked();
    QCoreApplication::setApplicationName(QStringLiteral("zoduvaziru-cli"));
    return Cli::run(QCoreApplication::arguments().mid(1));
}
