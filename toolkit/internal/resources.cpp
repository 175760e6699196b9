/*
 * Loads skin files by name from one process-wide state: first from a zip archive, then from a
 * plain folder. Changing the folder or the archive name closes the open archive, and the next load
 * opens it again from the new place, so the two setters may be called in either order. Loads and
 * setters hold the same mutex, because they share the archive handle.
 */
#include "toolkit/internal/resources.h"

#include <zip.h>

#include <QFile>

#include <mutex>

namespace lt::toolkit {
namespace {

struct ResourceState {
    std::mutex mutex;
    std::string folder;
    std::string archiveName;
    zip_t* archive = nullptr;
    bool archiveTried = false;
};

ResourceState& State() {
    static ResourceState state;
    return state;
}

// Clears the record of the last attempt as well, so that the next load tries to open again. The
// caller holds the mutex.
void CloseArchive(ResourceState& state) {
    if (state.archive)
        zip_close(state.archive);
    state.archive = nullptr;
    state.archiveTried = false;
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Tries once per setting. A failed open leaves a null archive with archiveTried set, so later
// loads go straight to the folder.
zip_t* OpenArchive(ResourceState& state) {
    if (!state.archiveTried && !state.archiveName.empty()) {
        state.archiveTried = true;
        int error = 0;
        state.archive =
            zip_open(Joined(state.folder, state.archiveName).c_str(), ZIP_RDONLY, &error);
    }
    return state.archive;
}

bool ReadFromArchive(zip_t* archive, const std::string& name, QByteArray& out) {
    // An exact match wins. The second search ignores case and the entry's directories, so "ok.png"
    // also finds "images/OK.PNG".
    zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    if (index < 0)
        index = zip_name_locate(archive, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_NODIR);
    if (index < 0)
        return false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size must be known here, as the buffer is allocated before reading.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return false;
    // Skin files are small; anything huge is not ours.
    constexpr zip_uint64_t MAX_RESOURCE_SIZE = 64u * 1024u * 1024u;
    if (stat.size > MAX_RESOURCE_SIZE)
        return false;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        return false;
    out.resize(static_cast<qsizetype>(stat.size));
    zip_int64_t got = zip_fread(file, out.data(), stat.size);
    zip_fclose(file);
    // A short read counts as a failure, and the partial data is dropped.
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

void SetResourceFolder(const std::string& folder) {
    ResourceState& state = State();
    std::lock_guard lock(state.mutex);
    CloseArchive(state);
    state.folder = folder;
}

const std::string& ResourceFolder() {
    return State().folder;
}

void SetResourceArchive(const std::string& zipName) {
    ResourceState& state = State();
    std::lock_guard lock(state.mutex);
    CloseArchive(state);
    state.archiveName = zipName;
}

const std::string& ResourceArchive() {
    return State().archiveName;
}

bool LoadResource(const std::string& name, QByteArray& out) {
    if (name.empty())
        return false;
    ResourceState& state = State();
    std::lock_guard lock(state.mutex);
    // A name the archive lacks is also looked for in the folder.
    if (zip_t* archive = OpenArchive(state)) {
        if (ReadFromArchive(archive, name, out))
            return true;
    }
    QFile file(QString::fromStdString(Joined(state.folder, name)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out = file.readAll();
    return true;
}

}  // namespace lt::toolkit
