/*
 * Translates between the row numbers a view uses and those of the whole log. Without a filter the
 * two are equal and m_visible stays empty; with one, setFilter() fills m_visible in ascending
 * order and rowAdded() extends it at the end.
 */
#include "widgets/filteredlogmodel.h"

#include <algorithm>

void FilteredLogModel::setFilter(const LogFilter& filter)
{
    beginResetModel();
    m_filter = filter;
    m_filtered = !filter.isEmpty();
    // The swap gives up the capacity too, which clear() would keep.
    std::vector<quint32>().swap(m_visible);
    if (m_filtered) {
        for (int row = 0; row < totalRows(); ++row) {
            if (accepts(row))
                m_visible.push_back(quint32(row));
        }
    }
    endResetModel();
}

int FilteredLogModel::rowAt(int visibleRow) const
{
    return m_filtered ? int(m_visible[size_t(visibleRow)]) : visibleRow;
}

int FilteredLogModel::visibleRowOf(int row) const
{
    if (!m_filtered)
        return row;
    // With rows 2, 5 and 9 shown, 5 is found at position 1, while 6 stops at 9 and gives -1.
    const auto it = std::lower_bound(m_visible.begin(), m_visible.end(), quint32(row));
    return it != m_visible.end() && *it == quint32(row) ? int(it - m_visible.begin()) : -1;
}

int FilteredLogModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_filtered ? int(m_visible.size()) : totalRows();
}

void FilteredLogModel::rowAdded(int row)
{
    if (!m_filtered) {
        beginInsertRows(QModelIndex(), row, row);
        endInsertRows();
    } else if (accepts(row)) {
        const int shown = int(m_visible.size());
        beginInsertRows(QModelIndex(), shown, shown);
        m_visible.push_back(quint32(row));
        endInsertRows();
    }
}
