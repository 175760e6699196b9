#pragma once

#include <QString>

#include "site/site_file.h"
#include "site/site_model.h"

namespace lt::site {

// The open site and the file it is saved to. A file that was refused (damaged,
// newer, unreadable) is never bound, so nothing is ever written over it.
class SiteDocument {
public:
    SiteDocument() : m_site(NewSite()) {}

    // Opens the site at `path` and binds to it. A missing file, when
    // `missingIsNew`, gives a new empty site bound to `path` (written at
    // the first save). Any refusal leaves the open site and its binding as
    // they were; the returned load then says why.
    SiteLoad Open(const QString& path, bool missingIsNew);
    // Writes the open site to the bound file. False, with a message, when
    // none is bound or the write fails.
    [[nodiscard]] bool Save(QString* error) const;
    // Gives the site a new id (another file is another site in the secret
    // store), writes it to `path` and binds to it. On failure the site keeps
    // its id and binding.
    [[nodiscard]] bool SaveAs(const QString& path, QString* error);
    // Binds to `path` with `site`, which the caller has written there.
    void Bind(const QString& path, Site site);

    Site& Current() { return m_site; }
    const Site& Current() const { return m_site; }
    // Empty while no file is bound.
    const QString& Path() const { return m_path; }

private:
    Site m_site;
    QString m_path;
};

}  // namespace lt::site
