#include "widgets/followingtable.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <memory>

namespace FollowingTable {

namespace {

// While rows stream in, a view is drawn again at most this often (ten times a second).
constexpr qint64 RepaintIntervalMs = 100;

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
    auto follow = std::make_shared<Follow>();
    follow->due.setSingleShot(true);
    // The timer lives in what it refers to: no reference that would keep it alive.
    Follow* const state = follow.get();
    QObject::connect(&follow->due, &QTimer::timeout, view, [view, state] {
        view->setUpdatesEnabled(true);
        if (state->atEnd)
            view->scrollToBottom();
        state->sinceShown.start();
    });
    QAbstractItemModel* model = view->model();
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, view, [view, follow] {
        if (!follow->due.isActive()) {
            const QScrollBar* bar = view->verticalScrollBar();
            follow->atEnd = bar->value() >= bar->maximum();
        }
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, [view, follow] {
        if (follow->due.isActive())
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
