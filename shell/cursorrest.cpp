/*
 * Stops text cursors from blinking by setting the application's flash time to 0 when a single-shot
 * timer runs out. An event filter on the application restarts that timer on every input event it
 * recognises and first restores the flash time read at construction.
 */
#include "shell/cursorrest.h"

#include <QApplication>
#include <QEvent>

CursorRest::CursorRest(int restMs, QObject* parent)
    : QObject(parent), m_flashTime(QApplication::cursorFlashTime())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(restMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, &CursorRest::rest);
    qApp->installEventFilter(this);
    // A desktop that does not blink has nothing to rest.
    if (m_flashTime > 0)
        m_timer.start();
}

CursorRest::~CursorRest()
{
    // The flash time is application-wide, so it must not stay at 0 after this object is gone.
    if (m_resting)
        QApplication::setCursorFlashTime(m_flashTime);
}

void CursorRest::rest()
{
    m_resting = true;
    QApplication::setCursorFlashTime(0);
}

bool CursorRest::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
        if (m_flashTime <= 0)
            break;
        if (m_resting) {
            m_resting = false;
            QApplication::setCursorFlashTime(m_flashTime);
        }
        // Starting a running timer begins its interval anew.
        m_timer.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
