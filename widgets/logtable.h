#pragma once

class QStringList;
class QTableView;

// How the program's log tables look: whole rows selected, one line per row, rows of one height
// that is never measured and no row numbers, so that a view over a million rows asks its model
// only for the rows in sight; columns as wide as their usual text.
namespace LogTable {

enum class Widths
{
    FitSamples,
    FitSamplesAndNames
};

// Set up once the view has its model. `sampleTexts` are the usual texts of the first columns.
void setUp(QTableView* view, const QStringList& sampleTexts, Widths widths = Widths::FitSamples);

} // namespace LogTable
