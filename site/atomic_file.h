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

}  // namespace lt::site
