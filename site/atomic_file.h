#pragma once

#include <QByteArray>
#include <QString>

namespace lt::site {

// Replaces the file at `path` by `bytes` in one step (QSaveFile): a crash or
// a full disk leaves the old file as it was and no partial file beside it.
// Creates missing parent folders. On failure `error` says why, for the user:
// a full disk as "no space left on <path>".
[[nodiscard]] bool WriteFileAtomically(const QString& path, const QByteArray& bytes,
                                       QString* error);

// Removes the temporary files that saves of `path` left beside it when they
// were killed before their commit (QSaveFile names them `<name>.XXXXXX`, six
// letters or digits). A save of the same file in progress in another
// process loses its temporary file too; that save fails and says so.
void RemoveSaveLeftovers(const QString& path);

}  // namespace lt::site
