#include "widgets/followingtable.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <memory>

namespace FollowingTable {

namespace {

// While rows stream in, a view is drawn again at most this often (ten times a second).
constexpr qint64 RepaintIntervalMs = 100;

// Calls back when the watched widget is hidden and when it is shown; owned by that widget.
class VisibilityHook : public QObject
{
public:
    VisibilityHook(QObject* watched, std::function<void()> hidden, std::function<void()> shown)
        : QObject(watched), m_hidden(std::move(hidden)), m_shown(std::move(shown))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            m_hidden();
        else if (event->type() == QEvent::Show)
            m_shown();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_hidden;
    std::function<void()> m_shown;
};

} // namespace

void follow(QTableView* view)
{
    // Whether the view was at its end is known only before the rows come. The view is drawn
    // again (and scrolled to the new end) at most every RepaintIntervalMs: a burst of rows
    // would otherwise redraw it every time the event loop turns, and drawing the rows in sight
    // costs far more than adding a thousand. In between, its updates wait.
    struct Follow
    {
        bool atEnd = true;
        QTimer due;
        QElapsedTimer sinceShown;
    };
    //
    // A view out of sight (its window closed, or on another tab) is neither drawn nor scrolled
    // while rows come: laying out its rows to scroll them took about 0.1 ms each time, in the
    // middle of a conversation with the reader. It goes to the end when it is shown, if it was
    // there when it was hidden.
    auto follow = std::make_shared<Follow>();
    follow->due.setSingleShot(true);
    // The timer lives in what it refers to: no reference that would keep it alive.
    Follow* const state = follow.get();
    QObject::connect(&follow->due, &QTimer::timeout, view, [view, state] {
        view->setUpdatesEnabled(true);
        if (state->atEnd && view->isVisible())
            view->scrollToBottom();
        state->sinceShown.start();
    });
    const auto noteWhetherAtEnd = [view, state] {
        if (!state->due.isActive()) {
            const QScrollBar* bar = view->verticalScrollBar();
            state->atEnd = bar->value() >= bar->maximum();
        }
    };
    // Scrolled once the shown view has laid itself out.
    view->installEventFilter(
        new VisibilityHook(view, noteWhetherAtEnd, [state] { state->due.start(0); }));
    QAbstractItemModel* model = view->model();
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, view,
                     [view, noteWhetherAtEnd] {
                         if (view->isVisible())
                             noteWhetherAtEnd();
                     });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, [view, follow] {
        if (follow->due.isActive() || !view->isVisible())
            return;
        const qint64 since =
            follow->sinceShown.isValid() ? follow->sinceShown.elapsed() : RepaintIntervalMs;
        if (since < RepaintIntervalMs) {
            view->setUpdatesEnabled(false);
            follow->due.start(int(RepaintIntervalMs - since));
        } else {
            follow->due.start(0);
        }
    });
}

} // namespace FollowingTable
