#pragma once

#include <chrono>

// The search threads of the main window touch nothing of it: each searches
// into a table of its own and hands the results to the UI thread, where a
// closure that finds its window gone is dropped. So a window may be freed
// while its search still runs. This waits until every search thread has
// ended, or `limit` has passed; true when none is left (for tests and the
// end of the program).
bool WaitForSearchThreads(std::chrono::milliseconds limit);
