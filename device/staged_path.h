#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "device/staged_files.h"

// Where a device's copy of a chosen firmware file is staged:
// "<stagingFolder>/lt-<instance>-<job>-<ip><suffix>", the suffix being the
// chosen file's name from its first dot on (empty without a dot). Every
// call names a new job, so that neither two programs (StagingInstance) nor
// two devices behind one address share a file. The ip comes off the wire,
// so it names a file only when it is a canonical dotted quad; the copy then
// always lies directly inside the staging folder. None otherwise, without a
// staging folder, and when the path would not fit the 260 bytes of
// m_stagedPath.
std::optional<std::string> StagedPathFor(const std::string& stagingFolder, std::string_view ip,
                                         std::string_view chosenPath);
// A name for a batch's one copy of the chosen file,
// "<stagingFolder>/lt-<instance>-<job>-chosen-<what>".
std::optional<std::string> StagedCopyPath(const std::string& stagingFolder, std::string_view what);
// True for a name that this program gave.
bool IsOwnStagingName(std::string_view stagedPath);

// The staging folder: "<programFolder>/TMP" when that is a folder of this
// user's own that this process may write to (the build tree, a copy of the
// program's folder); otherwise "<cacheFolder>/TMP", created when missing,
// since an installed program cannot write beside its executable. Without a
// cache folder, the one beside the program. A TMP that is a symbolic link
// or another user's is never taken: empty when there is no other.
std::string ChooseStagingFolder(const std::string& programFolder, const std::string& cacheFolder);
// Why StagingFolder() is empty, for the user.
std::string StagingFolderProblem();

// The staging folder of this process, the one place that names it: beside
// the executable, or in the user's own cache folder
// (QStandardPaths::CacheLocation).
std::string StagingFolder();

// Copies the chosen file `source` to `staged` for the SDK. An older file of
// that name goes first, so that it can never be sent in the new one's place;
// the copy counts only when it arrived whole (the copy's errors checked and
// its size compared with the source's). None on success; otherwise why not,
// as the row shows it ("cannot stage the file: no space left on device"),
// and no partial copy is left. Once `stop` is set the copy ends, as failed.
std::optional<std::string> StageCopy(const std::string& source, const std::string& staged,
                                     const std::atomic<bool>* stop = nullptr);
