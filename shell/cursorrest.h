#pragma once

// A blinking text cursor wakes the program twice a second for as long as a field has the
// focus, while nobody may be looking. After a rest without keyboard or mouse input the cursor
// stops blinking and stays shown, as GTK desktops do; the next key press, click or wheel turn
// starts it blinking again. Installed on the application, for every window.

#include <QObject>
#include <QTimer>

class CursorRest : public QObject
{
    Q_OBJECT

public:
    static constexpr int RestMs = 10000;

    explicit CursorRest(int restMs = RestMs, QObject* parent = nullptr);
    ~CursorRest() override;

    bool isResting() const { return m_resting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rest();

    QTimer m_timer;
    int m_flashTime; // the desktop's, given back after a rest
    bool m_resting = false;
};
