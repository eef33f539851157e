#pragma once

#include <QStringList>

class QApplication;
class QCoreApplication;

// The start-up sequence: identity, command line, language setting, main window, port choice,
// connection, event loop and tear-down. Returns the process exit code.
int runStartup(QApplication& app, const QStringList& arguments);

// Whether the arguments may only ask for information (help or version), which needs no
// display: then they are answered with a core application in place of the window's.
bool asksOnlyForInformation(int argc, char** argv);
// True when the arguments were answered (help, version, or an error in them), with the exit
// code; false when the program is to start after all.
bool printInformation(QCoreApplication& app, const QStringList& arguments, int* exitCode);
