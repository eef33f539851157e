#pragma once

class QTableView;

// A log table that follows new rows while it is scrolled to its end, and stays where the user
// scrolled it otherwise. While rows stream in, it is drawn again at most ten times a second: a
// burst of rows would otherwise redraw it every time the event loop turns, and drawing the rows
// in sight costs far more than adding a thousand.
namespace FollowingTable {

// Set up once the view has its model.
void follow(QTableView* view);

} // namespace FollowingTable
