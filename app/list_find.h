#pragma once

// Finding and choosing rows in a list of hundreds: the order of a column,
// the filter's match, the count line, the rows a shift-click ticks and the
// rows each entry of the Tick menu picks. Plain values in, plain values out:
// nothing here knows a window, so the windows and the tests share it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lt::lists {

// How a column's cells compare.
enum class CellOrder : uint8_t {
    Text,     // case-insensitive
    Address,  // IPv4 addresses by their value; other texts after them
    Number,   // a port: by value; other texts after the numbers
    Version,  // runs of digits by their value, the rest as text
};

// Below 0, 0 or above 0 as `a` sorts before, with or after `b`.
int CompareCells(CellOrder order, std::string_view a, std::string_view b);

// The sort a list shows: a column (-1: the order rows came in) and its
// direction.
struct SortState {
    int column = -1;
    bool descending = false;

    bool operator==(const SortState&) const = default;
};

// The sort after a click on the header of `column`: that column rising, or
// falling when it rose already.
SortState SortAfterHeaderClick(SortState now, int column);

// The positions of `cells` (one text per row, of the sorted column) in the
// order the sort shows them; equal cells keep their order, so that sorting
// by a second column keeps the first one's order within it.
std::vector<int> SortedPositions(std::span<const std::string> cells, CellOrder order,
                                 bool descending);

// Where a row with `cell` goes among `sorted` (already in the sort's
// order): after every row it does not sort before, as a stable sort would
// put a row that came last.
int SortedInsertPosition(std::span<const std::string> sorted, std::string_view cell,
                         CellOrder order, bool descending);

// True when every word of `filter` is part of one of the row's cells,
// letter case aside; an empty filter matches every row.
bool MatchesFilter(std::string_view filter, std::span<const std::string> cells);

// The words of the count line beside a list's filter.
struct ListCounts {
    int rows = 0;
    // Offline rows; negative for a list without a status (the search
    // results), which then says nothing about it.
    int offline = -1;
    int ticked = 0;
    int shown = 0;
    bool filtered = false;
};
// "213 devices · 12 offline · 40 ticked · showing 57" (`noun` "device"),
// the showing part only while a filter is set.
std::string CountLine(const ListCounts& counts, std::string_view noun);

// The rows a shift-click on `clicked` ticks, with `anchor` the row last
// clicked before it: every shown row from one to the other, both included.
// `shown` has one flag per row; an anchor of -1 (none yet) or out of range
// gives the clicked row alone.
std::vector<int> RangeRows(int anchor, int clicked, const std::vector<bool>& shown);

// What the Tick menu knows of a row.
struct TickFacts {
    std::string kind;
    std::string version;
    bool online = true;
    bool upgradeFailed = false;
    bool shown = true;
};

enum class TickChoice : uint8_t {
    Kind,              // every row of `value`'s kind
    AtOrBelowVersion,  // every row whose version is `value` or older
    Offline,
    UpgradeFailed,  // the last upgrade failed
    Shown,          // what the filter shows
    None,           // unticks every row
};

// One entry of the Tick menu.
struct TickEntry {
    TickChoice choice;
    std::string value;  // the kind or version of Kind and AtOrBelowVersion
    std::string text;   // as the menu shows it
};

// The entries of the Tick menu for these rows: one per kind and per version
// among the shown rows (a device list of one model offers no choice of
// kind), then the fixed ones. `withStatus` false leaves out the entries
// that need a device (offline, upgrade failed).
std::vector<TickEntry> TickMenuEntries(std::span<const TickFacts> rows, bool withStatus);

// The rows `entry` ticks. Every entry picks among the rows the filter shows:
// what the user cannot see is never ticked by a menu. None picks no row;
// the caller unticks every row for it.
std::vector<int> RowsToTick(const TickEntry& entry, std::span<const TickFacts> rows);

}  // namespace lt::lists
