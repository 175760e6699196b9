/*
 * Walks one folder level and removes the entries that are not real directories, leaving early when
 * the folder cannot be opened.
 */
#include "app/staging_folder.h"

#include <filesystem>
#include <system_error>

void ClearStagingFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A missing folder ends here too.
    if (error) {
        return;
    }
    for (const fs::directory_entry& entry : it) {
        std::error_code entryError;
        // A link is removed itself, whatever it points at.
        if (!entry.is_directory(entryError) || entry.is_symlink(entryError)) {
            fs::remove(entry.path(), entryError);
        }
    }
}
