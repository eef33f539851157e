#include "widgets/logtable.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStringList>
#include <QStyle>
#include <QTableView>

namespace LogTable {

void setUp(QTableView* view, const QStringList& sampleTexts, Widths widths)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setWordWrap(false);
    view->horizontalHeader()->setStretchLastSection(true);
    QHeaderView* rows = view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // No row numbers: the header would measure a hundred of them after every new row.
    rows->hide();
    rows->setDefaultSectionSize(view->fontMetrics().height() + 6);
    const QFontMetrics metrics(view->font());
    const QFontMetrics headerMetrics(view->horizontalHeader()->font());
    const int padding =
        4 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 8;
    for (int column = 0; column < sampleTexts.size(); ++column) {
        int width = metrics.horizontalAdvance(sampleTexts.at(column));
        if (widths == Widths::FitSamplesAndNames) {
            // As wide as the usual text or the column's name, whichever is wider.
            const QString name = view->model()->headerData(column, Qt::Horizontal).toString();
            width = qMax(width, headerMetrics.horizontalAdvance(name) + padding);
        }
        view->setColumnWidth(column, width + padding);
    }
}

} // namespace LogTable
