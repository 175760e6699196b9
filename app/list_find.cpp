#include "app/list_find.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <numeric>
#include <set>

namespace lt::lists {
namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int CompareText(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char x = Lower(a[i]);
        const char y = Lower(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The value of a dotted IPv4 address, or none for any other text.
std::optional<uint32_t> AddressValue(std::string_view text) {
    uint32_t value = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
        unsigned octet = 0;
        const auto [next, error] = std::from_chars(at, end, octet);
        if (error != std::errc() || next == at || next - at > 3 || octet > 255) {
            return std::nullopt;
        }
        value = (value << 8) | octet;
        at = next;
    }
    return at == end ? std::optional<uint32_t>(value) : std::nullopt;
}

std::optional<uint64_t> NumberValue(std::string_view text) {
    uint64_t value = 0;
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || next != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Values first, in their order; texts that are none after them, as text.
template <typename T>
int CompareValues(const std::optional<T>& x, const std::optional<T>& y, std::string_view a,
                  std::string_view b) {
    if (x && y) {
        return *x == *y ? 0 : *x < *y ? -1 : 1;
    }
    if (x || y) {
        return x ? -1 : 1;
    }
    return CompareText(a, b);
}

int CompareVersions(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && IsDigit(b[endB])) {
                ++endB;
            }
            // Leading zeros do not count: long runs compare by length first.
            std::string_view x = a.substr(i, endA - i);
            std::string_view y = b.substr(j, endB - j);
            while (x.size() > 1 && x.front() == '0') {
                x.remove_prefix(1);
            }
            while (y.size() > 1 && y.front() == '0') {
                y.remove_prefix(1);
            }
            if (x.size() != y.size()) {
                return x.size() < y.size() ? -1 : 1;
            }
            if (const int c = x.compare(y); c != 0) {
                return c < 0 ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        const char x = Lower(a[i]);
        const char y = Lower(b[j]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        ++i;
        ++j;
    }
    const bool aLeft = i < a.size();
    const bool bLeft = j < b.size();
    return aLeft == bLeft ? 0 : aLeft ? 1 : -1;
}

bool Contains(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) {
        return false;
    }
    for (size_t at = 0; at + word.size() <= text.size(); ++at) {
        size_t k = 0;
        while (k < word.size() && Lower(text[at + k]) == Lower(word[k])) {
            ++k;
        }
        if (k == word.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace

int CompareCells(CellOrder order, std::string_view a, std::string_view b) {
    switch (order) {
        case CellOrder::Address:
            return CompareValues(AddressValue(a), AddressValue(b), a, b);
        case CellOrder::Number:
            return CompareValues(NumberValue(a), NumberValue(b), a, b);
        case CellOrder::Version:
            return CompareVersions(a, b);
        case CellOrder::Text:
            break;
    }
    return CompareText(a, b);
}

SortState SortAfterHeaderClick(SortState now, int column) {
    if (now.column == column) {
        return SortState{column, !now.descending};
    }
    return SortState{column, false};
}

std::vector<int> SortedPositions(std::span<const std::string> cells, CellOrder order,
                                 bool descending) {
    std::vector<int> positions(cells.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&](int x, int y) {
        const int c =
            CompareCells(order, cells[static_cast<size_t>(x)], cells[static_cast<size_t>(y)]);
        return descending ? c > 0 : c < 0;
    });
    return positions;
}

int SortedInsertPosition(std::span<const std::string> sorted, std::string_view cell,
                         CellOrder order, bool descending) {
    const auto at = std::upper_bound(sorted.begin(), sorted.end(), cell,
                                     [&](std::string_view value, const std::string& row) {
                                         const int c = CompareCells(order, value, row);
                                         return descending ? c > 0 : c < 0;
                                     });
    return static_cast<int>(at - sorted.begin());
}

bool MatchesFilter(std::string_view filter, std::span<const std::string> cells) {
    size_t at = 0;
    while (at < filter.size()) {
        while (at < filter.size() && std::isspace(static_cast<unsigned char>(filter[at]))) {
            ++at;
        }
        size_t end = at;
        while (end < filter.size() && !std::isspace(static_cast<unsigned char>(filter[end]))) {
            ++end;
        }
        if (end == at) {
            break;
        }
        const std::string_view word = filter.substr(at, end - at);
        if (std::none_of(cells.begin(), cells.end(),
                         [word](const std::string& cell) { return Contains(cell, word); })) {
            return false;
        }
        at = end;
    }
    return true;
}

std::string CountLine(const ListCounts& counts, std::string_view noun) {
    std::string line = std::to_string(counts.rows) + " " + std::string(noun);
    if (counts.rows != 1) {
        line += 's';
    }
    // U+00B7, the middle dot, between the parts.
    constexpr std::string_view DOT = " \xC2\xB7 ";
    if (counts.offline >= 0) {
        line += std::string(DOT) + std::to_string(counts.offline) + " offline";
    }
    line += std::string(DOT) + std::to_string(counts.ticked) + " ticked";
    if (counts.filtered) {
        line += std::string(DOT) + "showing " + std::to_string(counts.shown);
    }
    return line;
}

std::vector<int> RangeRows(int anchor, int clicked, const std::vector<bool>& shown) {
    const int count = static_cast<int>(shown.size());
    if (clicked < 0 || clicked >= count) {
        return {};
    }
    if (anchor < 0 || anchor >= count) {
        return {clicked};
    }
    std::vector<int> rows;
    for (int row = std::min(anchor, clicked); row <= std::max(anchor, clicked); ++row) {
        if (shown[static_cast<size_t>(row)] || row == clicked) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<TickEntry> TickMenuEntries(std::span<const TickFacts> rows, bool withStatus) {
    std::set<std::string> kinds;
    std::vector<std::string> versions;
    for (const TickFacts& row : rows) {
        if (!row.shown) {
            continue;
        }
        if (!row.kind.empty()) {
            kinds.insert(row.kind);
        }
        if (!row.version.empty()) {
            versions.push_back(row.version);
        }
    }
    std::sort(versions.begin(), versions.end(),
              [](const std::string& a, const std::string& b) { return CompareVersions(a, b) < 0; });
    versions.erase(std::unique(versions.begin(), versions.end(),
                               [](const std::string& a, const std::string& b) {
                                   return CompareVersions(a, b) == 0;
                               }),
                   versions.end());
    std::vector<TickEntry> entries;
    for (const std::string& kind : kinds) {
        entries.push_back({TickChoice::Kind, kind, "All of kind " + kind});
    }
    for (const std::string& version : versions) {
        entries.push_back(
            {TickChoice::AtOrBelowVersion, version, "All at or below version " + version});
    }
    if (withStatus) {
        entries.push_back({TickChoice::Offline, {}, "All offline"});
        entries.push_back({TickChoice::UpgradeFailed, {}, "All whose last upgrade failed"});
    }
    entries.push_back({TickChoice::Shown, {}, "What the filter shows"});
    entries.push_back({TickChoice::None, {}, "None"});
    return entries;
}

std::vector<int> RowsToTick(const TickEntry& entry, std::span<const TickFacts> rows) {
    std::vector<int> picked;
    if (entry.choice == TickChoice::None) {
        return picked;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const TickFacts& row = rows[i];
        if (!row.shown) {
            continue;
        }
        bool pick = false;
        switch (entry.choice) {
            case TickChoice::Kind:
                pick = row.kind == entry.value;
                break;
            case TickChoice::AtOrBelowVersion:
                // A version not known yet is no version at or below any.
                pick = !row.version.empty() && CompareVersions(row.version, entry.value) <= 0;
                break;
            case TickChoice::Offline:
                pick = !row.online;
                break;
            case TickChoice::UpgradeFailed:
                pick = row.upgradeFailed;
                break;
            case TickChoice::Shown:
                pick = true;
                break;
            case TickChoice::None:
                break;
        }
        if (pick) {
            picked.push_back(static_cast<int>(i));
        }
    }
    return picked;
}

}  // namespace lt::lists
