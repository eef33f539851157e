#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// Without a display the toolkit ends the process with abort() and a hint to reinstall the
// program. While the application object is made, a guard holds back the display platform's
// complaints; should the toolkit give up, one line says that no display was found and what
// to do instead, and the process ends with status 1. Once the application stands, the guard
// lets what it held back through.
class DisplayGuard
{
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

    // The line printed when no display could be opened.
    static const char* noDisplayLine();

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    struct Held
    {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    QtMessageHandler m_previous = nullptr;
    QVector<Held> m_held;
};
