#pragma once

#include <string>

// The files this running program stages, told apart from those of any
// other program that stages into the same folder (another window, the CLI)
// by their names and, when they are removed, by their inodes: a program
// removes only what it made, and only while the name still holds that file.

// This program's name among all that run or have run: "<pid>-<random>".
std::string StagingInstance();

// Holds this program's lock in `folder` for as long as it runs, so that
// another can tell that its files are still in use. Any thread; the first
// call per folder makes the lock.
void HoldStagingLock(const std::string& folder);

// Notes that this program made the file at `path` just now.
void RecordStagedFile(const std::string& path);

// Removes `path` when this program made it and the name still holds that
// file; a file of another program, or one put there since, stays. False only
// when a file of ours could not be removed. Any thread.
[[nodiscard]] bool RemoveStagedFile(const std::string& path);

// Removes every file this program staged that is still there.
void RemoveOwnStagedFiles();

// Removes from `folder` the files staged by programs that have ended (a
// crash, SIGKILL): their lock is free. Files of running programs stay.
void RemoveStagingLeftOvers(const std::string& folder);
