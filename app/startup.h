#pragma once

#include <QStringList>

class QApplication;

// The start-up sequence: identity, command line, language setting, main window, port choice,
// connection, event loop and tear-down. Returns the process exit code.
int runStartup(QApplication& app, const QStringList& arguments);
