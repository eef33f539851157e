#pragma once

// What the traffic log's two models share: a filter over rows that are only ever added at the
// end, and the list of the rows it lets through. A row is numbered in the order it came; the
// view sees the rows the filter shows, numbered from 0.

#include "widgets/logfilter.h"

#include <QAbstractTableModel>

#include <vector>

class FilteredLogModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Shows only the rows that match (an empty filter shows all).
    void setFilter(const LogFilter& filter);

    // Every row, whatever the filter shows.
    virtual int totalRows() const = 0;
    // The row shown at `visibleRow`.
    int rowAt(int visibleRow) const;
    // Where `row` is shown; -1 when the filter hides it.
    int visibleRowOf(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    const LogFilter& filter() const { return m_filter; }
    // Whether the filter lets the row through.
    virtual bool accepts(int row) const = 0;
    // The row just added at the end is shown if the filter lets it through.
    void rowAdded(int row);
    // Every row is gone; within a model reset.
    void forgetRows() { std::vector<quint32>().swap(m_visible); }

private:
    LogFilter m_filter;
    bool m_filtered = false;
    std::vector<quint32> m_visible; // the rows shown while filtered, ascending
};
