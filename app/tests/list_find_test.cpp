// The order, filter, count line and tick choices of the lists, without a
// window.

#include "app/list_find.h"

#include <gtest/gtest.h>

namespace lt::lists {
namespace {

// Checks the ordering, filtering, counting and tick helpers of the lists as plain functions. Apart
// from the header click test, each test walks a table of inputs and expected results and names the
// failing case with SCOPED_TRACE. Rows go in as strings, flags or small structs, and positions,
// texts or yes/no answers come back, so no event loop runs. The tests share no state.
struct SortCase {
    const char* name;
    CellOrder order;
    std::vector<std::string> cells;
    bool descending;
    std::vector<std::string> expected;
};

TEST(ListOrder, ColumnsSortByWhatTheirCellsMean) {
    const SortCase cases[] = {
        {"addresses by value, not as text",
         CellOrder::Address,
         {"192.168.77.100", "192.168.77.9", "10.20.30.40", "192.168.77.11"},
         false,
         {"10.20.30.40", "192.168.77.9", "192.168.77.11", "192.168.77.100"}},
        {"addresses falling",
         CellOrder::Address,
         {"192.168.77.9", "192.168.77.100", "192.168.77.11"},
         true,
         {"192.168.77.100", "192.168.77.11", "192.168.77.9"}},
        {"a text that is no address after the addresses",
         CellOrder::Address,
         {"", "192.168.1.300", "192.168.1.2"},
         false,
         {"192.168.1.2", "", "192.168.1.300"}},
        {"versions by their numbers",
         CellOrder::Version,
         {"V2.10.0", "V2.9.1", "V2.9.10", "V10.0", "V2.9.1"},
         false,
         {"V2.9.1", "V2.9.1", "V2.9.10", "V2.10.0", "V10.0"}},
        {"leading zeros do not count, letter case neither",
         CellOrder::Version,
         {"v3.02", "V3.1", "V3.010"},
         false,
         {"V3.1", "v3.02", "V3.010"}},
        {"ports by value",
         CellOrder::Number,
         {"8080", "80", "443", ""},
         false,
         {"80", "443", "8080", ""}},
        {"text without letter case, equal rows keep their order",
         CellOrder::Text,
         {"nvr", "IPC", "DVR", "ipc"},
         false,
         {"DVR", "IPC", "ipc", "nvr"}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> sorted;
        // SortedPositions gives places in the unsorted input, not cells: for "8080", "80", "443",
        // "" it must give 1, 2, 0, 3. The cells are looked up here so that the case can be
        // compared as text.
        for (int position : SortedPositions(c.cells, c.order, c.descending)) {
            sorted.push_back(c.cells[static_cast<size_t>(position)]);
        }
        EXPECT_EQ(sorted, c.expected);
        // A row that comes later goes where the sort puts it, after its equals.
        for (const std::string& cell : c.cells) {
            // The cell put in is already in `sorted`, so an equal is bound to stand before the
            // place found. For a second "V2.9.1" in V2.9.1, V2.9.1, V2.9.10 that place is 2: an
            // equal at 1, a different cell at 2.
            const int at = SortedInsertPosition(sorted, cell, c.order, c.descending);
            // Place 0 would make `at - 1` below index into the vector with a huge number, so the
            // test stops here instead.
            ASSERT_GT(at, 0);
            EXPECT_EQ(CompareCells(c.order, sorted[static_cast<size_t>(at - 1)], cell), 0);
            if (at < static_cast<int>(sorted.size())) {
                // Only "not equal" is asked for, which holds for rising and falling orders alike.
                // A place at the very end has no next row to compare.
                EXPECT_NE(CompareCells(c.order, sorted[static_cast<size_t>(at)], cell), 0);
            }
        }
    }
}

TEST(ListOrder, ASecondClickOnAHeaderReversesAndAnotherHeaderRises) {
    SortState sort;
    // Column 3 goes rising, falling, rising over three clicks. The direction belongs to the
    // column: leaving 3 while it falls still starts 5 rising.
    sort = SortAfterHeaderClick(sort, 3);
    EXPECT_EQ(sort, (SortState{3, false}));
    sort = SortAfterHeaderClick(sort, 3);
    EXPECT_EQ(sort, (SortState{3, true}));
    sort = SortAfterHeaderClick(sort, 3);
    EXPECT_EQ(sort, (SortState{3, false}));
    sort = SortAfterHeaderClick(SortState{3, true}, 5);
    EXPECT_EQ(sort, (SortState{5, false}));
}

TEST(ListFilter, EveryWordMustBeInSomeColumn) {
    // The words of a filter may match in different columns and inside a cell: "ipc v2.0" finds its
    // parts in the kind and the version. "ipc nvr" fails because no column holds "nvr".
    const std::vector<std::string> row = {
        "Online",          "IPC",        "192.168.77.11", "00:1A:2B:3C:4D:5E", "V2.0.3",
        "Upgrade Failed.", "Gate camera"};
    struct {
        const char* filter;
        bool matches;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"ipc", true},
        {"77.1", true},
        {"4d:5e", true},
        {"ipc v2.0", true},
        {"  IPC   online ", true},
        {"gate", true},
        {"failed", true},
        {"nvr", false},
        {"ipc nvr", false},
        {"192.168.78", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(MatchesFilter(c.filter, row), c.matches);
    }
}

TEST(ListCountLine, SaysWhatTheListHolds) {
    struct {
        // A count of -1 for the offline ones leaves that part out, as in the "result" case. The
        // final flag, not the number before it, decides whether "showing" is added, and a total of
        // 1 keeps the noun singular.
        ListCounts counts;
        const char* noun;
        const char* line;
    } cases[] = {
        {{213, 12, 40, 57, true},
         "device",
         "213 devices \xC2\xB7 12 offline \xC2\xB7 40 ticked \xC2\xB7 showing 57"},
        {{213, 12, 40, 213, false}, "device", "213 devices \xC2\xB7 12 offline \xC2\xB7 40 ticked"},
        {{1, 0, 0, 1, false}, "device", "1 device \xC2\xB7 0 offline \xC2\xB7 0 ticked"},
        {{57, -1, 3, 0, true}, "result", "57 results \xC2\xB7 3 ticked \xC2\xB7 showing 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CountLine(c.counts, c.noun), c.line);
    }
}

TEST(ListRange, AShiftClickTicksTheShownRowsBetween) {
    // Rows 1 and 4 are hidden and must stay out of any range. The result rises even when the click
    // lies above the anchor: 5 to 2 gives 2, 3, 5.
    const std::vector<bool> shown = {true, false, true, true, false, true};
    struct {
        const char* name;
        int anchor;
        int clicked;
        std::vector<int> rows;
    } cases[] = {
        {"down", 0, 3, {0, 2, 3}},        {"up", 5, 2, {2, 3, 5}},
        {"no anchor yet", -1, 3, {3}},    {"anchor gone with a refill", 9, 3, {3}},
        {"the anchor itself", 2, 2, {2}}, {"a row out of range", 0, 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RangeRows(c.anchor, c.clicked, shown), c.rows);
    }
}

TEST(ListTickMenu, EntriesComeFromTheShownRowsAndPickOnlyShownRows) {
    const std::vector<TickFacts> rows = {
        {"IPC", "V2.0.3", true, false, true},    // 0
        {"IPC", "V2.10.0", true, false, true},   // 1
        {"NVR", "V4.3.0", false, true, true},    // 2
        {"IPC", "V2.0.3", false, false, false},  // 3: hidden by the filter
        {"DVR", "", false, true, true},          // 4: version not known yet
        {"IPC", "V2.1.0", true, true, true},     // 5
    };
    // Kinds come in text order and versions in number order, each once. Row 4 has no version and
    // adds no version entry.
    const std::vector<TickEntry> entries = TickMenuEntries(rows, true);
    std::vector<std::string> texts;
    for (const TickEntry& entry : entries) {
        texts.push_back(entry.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "All of kind DVR", "All of kind IPC", "All of kind NVR",
                         "All at or below version V2.0.3", "All at or below version V2.1.0",
                         "All at or below version V2.10.0", "All at or below version V4.3.0",
                         "All offline", "All whose last upgrade failed", "What the filter shows",
                         "None"}));
    // Without a status the offline and the failed upgrade entries fall away, so 11 entries become
    // 9.
    EXPECT_EQ(TickMenuEntries(rows, false).size(), entries.size() - 2)
        << "the search results have no status";

    struct {
        TickEntry entry;
        std::vector<int> rows;
    } cases[] = {
        {{TickChoice::Kind, "IPC", ""}, {0, 1, 5}},
        {{TickChoice::AtOrBelowVersion, "V2.1.0", ""}, {0, 5}},
        {{TickChoice::AtOrBelowVersion, "V2.10.0", ""}, {0, 1, 5}},
        {{TickChoice::Offline, "", ""}, {2, 4}},
        {{TickChoice::UpgradeFailed, "", ""}, {2, 4, 5}},
        {{TickChoice::Shown, "", ""}, {0, 1, 2, 4, 5}},
        {{TickChoice::None, "", ""}, {}},
    };
    // For V2.1.0 rows 0 and 5 qualify: row 1 is newer by number, row 3 is hidden, and row 4,
    // without a version, is never picked by version. The trace holds just the choice's number, so
    // the two version cases look alike in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.entry.choice));
        EXPECT_EQ(RowsToTick(c.entry, rows), c.rows);
    }
}

}  // namespace
}  // namespace lt::lists
