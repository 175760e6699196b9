#include "site/atomic_file.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

namespace lt::site {

namespace {

QString WriteError(const QString& path, const QString& reason) {
    return QStringLiteral("%1 could not be written: %2").arg(path, reason);
}

// Qt loses the reason of some failed writes ("Unknown error"), so a full
// disk is also told by the room left where the file goes.
bool OutOfRoom(const QSaveFile& file, const QString& folder, qint64 needed) {
    if (file.error() == QFileDevice::ResourceError) {
        return true;
    }
    QStorageInfo storage(folder);
    return storage.isValid() && storage.bytesAvailable() < needed;
}

QString FailedWrite(const QSaveFile& file, const QString& path, const QString& folder,
                    qint64 needed) {
    return OutOfRoom(file, folder, needed)
               ? QStringLiteral("Not saved: no space left on %1.").arg(path)
               : WriteError(path, file.errorString());
}

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The folder %1 could not be made.").arg(folder);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = WriteError(path, file.errorString());
        return false;
    }
    // write() may only fill Qt's buffer, and commit() (Qt 6.4) can lose an
    // error of the buffer's last flush and rename a short temporary file over
    // the old one: the bytes must be on the file before the commit.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        *error = FailedWrite(file, path, folder, bytes.size());
        return false;
    }
    if (!file.commit()) {
        *error = FailedWrite(file, path, folder, bytes.size());
        return false;
    }
    // The rename happened; a file of another size means the bytes did not
    // reach it, and the caller must not take the save for done.
    const qint64 written = QFileInfo(path).size();
    if (written != bytes.size()) {
        *error = WriteError(path, QStringLiteral("%1 of %2 bytes reached the file")
                                      .arg(written)
                                      .arg(bytes.size()));
        return false;
    }
    return true;
}

void RemoveSaveLeftovers(const QString& path) {
    const QFileInfo target(path);
    QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + QLatin1Char('.');
    const QStringList found =
        folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QString& name : found) {
        const QStringView suffix = QStringView(name).mid(prefix.size());
        const bool temporary = std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
            return c.isLetterOrNumber() && c.unicode() < 0x80;
        });
        if (temporary) {
            folder.remove(name);
        }
    }
}

}  // namespace lt::site
