#pragma once

#include <cstddef>
#include <deque>

#include <QByteArray>
#include <QString>

#include "site/site_model.h"

namespace lt::site {

// A site's activity log lives beside its file, in `<site>.log`: one JSON
// object per line ({"time", "action", "device", "detail", "protocol"}),
// oldest first; a line written before devices had protocols has no
// "protocol" and is of a native device.
// Entries are appended; the file is never read back whole on a save, so a
// long log costs a save nothing. It keeps the newest MAX_LOG_ENTRIES: once it
// holds twice as many lines, it is rewritten (atomically) with only those.
inline constexpr size_t MAX_LOG_ENTRIES = 10000;

QString LogPathFor(const QString& sitePath);

// The entries as the file's lines, each ended by a newline.
QByteArray LogLines(const std::deque<LogEntry>& entries);

struct LogLoad {
    std::deque<LogEntry> entries;  // the newest MAX_LOG_ENTRIES
    size_t lines = 0;              // lines in the file, read or not
    // False when a line could not be read (an append cut by a crash or a
    // full disk) or the file could not be read: it is then rewritten whole
    // at the next save rather than appended to.
    bool whole = true;
};

// A missing file is an empty log. A line that cannot be read is skipped.
LogLoad LoadLogFile(const QString& path);

// Appends `lines` (LogLines) to the file at `path`, flushed. On failure the
// file may end in a cut line, which the reader skips.
[[nodiscard]] bool AppendToLogFile(const QString& path, const QByteArray& lines, QString* error);

}  // namespace lt::site
