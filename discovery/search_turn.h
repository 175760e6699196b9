#pragma once

#include <chrono>

namespace lt::discovery {

// How long a search the user started waits for this program's own
// background search to give the local search port back.
constexpr std::chrono::milliseconds USER_SEARCH_PORT_WAIT{2000};

// While one lives, the searches its thread makes are background searches:
// they give way to a search the user starts. Every other search is the
// user's.
class BackgroundSearchScope {
public:
    BackgroundSearchScope();
    ~BackgroundSearchScope();
    BackgroundSearchScope(const BackgroundSearchScope&) = delete;
    BackgroundSearchScope& operator=(const BackgroundSearchScope&) = delete;
};

// The right of one search of this process to hold the local search port.
// A user's search waits, bounded, for a background search to end; a
// background search is refused while a user's search waits or runs, and is
// told to end early (ShouldYield) when one starts waiting. Another process
// holding the port is not this gate's business: the bind then fails.
class SearchTurn {
public:
    SearchTurn();
    ~SearchTurn();
    SearchTurn(const SearchTurn&) = delete;
    SearchTurn& operator=(const SearchTurn&) = delete;

    // False for a background search that must not run now.
    bool Granted() const { return m_granted; }
    bool Background() const { return m_background; }
    // True, for a background search, once a user's search waits for the port.
    bool ShouldYield() const;

private:
    bool m_background;
    bool m_granted = false;
};

}  // namespace lt::discovery
