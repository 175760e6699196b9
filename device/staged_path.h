#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where a device's copy of a chosen firmware file is staged:
// "<stagingFolder>/<ip><suffix>", the suffix being the chosen file's name
// from its first dot on (empty without a dot). The ip comes off the wire, so
// it names a file only when it is a canonical dotted quad; the copy then
// always lies directly inside the staging folder. None otherwise, and when
// the path would not fit the 260 bytes of m_stagedPath.
std::optional<std::string> StagedPathFor(const std::string& stagingFolder, std::string_view ip,
                                         std::string_view chosenPath);

// The folder beside the executable where firmware files are staged
// ("<exe dir>/TMP"); the one place that names it.
std::string StagingFolder();
