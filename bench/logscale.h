#pragma once

// zoduvaziru-bench --log-scale N: the traffic log's two views with N rows each, one line per view:
//   view=NAME rows=N bytes_per_row=B append_s=S export_s=E clear_frees_mb=M scroll_s=T resize_s=R
// bytes_per_row is the growth of the process's resident memory while the rows came, divided by
// N; append_s the time to add them (the view shown, the event loop turning every 1000 rows);
// scroll_s the time to scroll to the top and back to the end; resize_s the time to resize the
// window twice; export_s the time of the TSV export; clear_frees_mb what Clear gave back.

int runLogScale(int rows);
