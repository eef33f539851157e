// zoduvaziru-cli: the reader's configuration from a terminal or a script, without a display.

#include "cli/runner.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zoduvaziru-cli"));
    return Cli::run(QCoreApplication::arguments().mid(1));
}
