#pragma once

#include <QStringList>

namespace Cli {

// Runs zoduvaziru-cli on `arguments` (without the program's name) and returns its exit code
// (see Cli::Exit). Needs a QCoreApplication.
int run(const QStringList& arguments);

} // namespace Cli
