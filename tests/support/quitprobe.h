#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs the action inside the application's event loop, as the running program would, and
// tells whether the application was asked to quit.
inline bool quitRequestedDuring(const std::function<void()>& action)
{
    bool quitAsked = true;
    QObject scope; // drops the pending check when a quit request ends the loop first
    QTimer::singleShot(0, &scope, [&] {
        action();
        QTimer::singleShot(0, &scope, [&] {
            quitAsked = false; // still running after the action: nobody asked to quit
            QCoreApplication::quit();
        });
    });
    QCoreApplication::exec();
    return quitAsked;
}
