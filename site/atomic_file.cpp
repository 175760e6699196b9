/*
 * Makes the target's folder, then lets QSaveFile collect the bytes in a temporary file that takes
 * the target's name only at commit().
 */
#include "site/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace lt::site {

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The folder %1 could not be made.").arg(folder);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1 could not be written: %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        *error = QStringLiteral("%1 could not be written: %2").arg(path, file.errorString());
        // The message is built before this call, because cancelWriting() sets an error text of its
        // own.
        file.cancelWriting();
        return false;
    }
    // commit() flushes, syncs and renames; a full disk shows up here.
    if (!file.commit()) {
        *error = QStringLiteral("%1 could not be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace lt::site
