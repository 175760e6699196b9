#pragma once

#include "jobs/search_session.h"

// The main window's search threads belong to its search session: a window
// may be freed while its search still runs (jobs/search_session.h).
using lt::jobs::WaitForSearchThreads;
