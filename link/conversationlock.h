#pragma once

// One conversation with the reader at a time. A read, a write, a connection or a console
// command is a sequence of requests whose replies belong together (a command, then its reply
// size, then its reply); anything that talks to the reader in between, from an event served
// while one of those requests waits, would take replies that are not its own.
//
// Whoever starts talking holds the lock for the whole sequence; whoever finds it held waits
// for released() or gives up (a console poll simply skips its turn).

#include <QObject>

class ConversationLock : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isHeld() const { return m_depth > 0; }

    // Holds the lock while it lives. Holds nest: a write that ends in a read keeps it.
    class Hold
    {
    public:
        explicit Hold(ConversationLock* lock) : m_lock(lock) { ++m_lock->m_depth; }
        ~Hold()
        {
            if (--m_lock->m_depth == 0)
                emit m_lock->released();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ConversationLock* m_lock;
    };

signals:
    // The last hold ended.
    void released();

private:
    int m_depth = 0;
};
