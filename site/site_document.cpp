#include "site/site_document.h"

#include <QUuid>

#include "site/atomic_file.h"

namespace lt::site {

SiteLoad SiteDocument::Open(const QString& path, bool missingIsNew) {
    // A save that was killed left its temporary file; the site file itself
    // is whole, the old or the new one.
    RemoveSaveLeftovers(path);
    SiteLoad load = LoadSiteFile(path);
    if (load.problem == SiteProblem::Missing && missingIsNew) {
        m_site = NewSite();
        m_path = path;
        SiteLoad created;
        // Its log is the empty one it has, whatever lies beside it.
        created.logInSite = true;
        return created;
    }
    if (load.problem == SiteProblem::None) {
        m_site = load.site;
        m_path = path;
    }
    return load;
}

bool SiteDocument::Save(QString* error) const {
    if (m_path.isEmpty()) {
        *error = QStringLiteral("This site has no file yet; save it as a new file.");
        return false;
    }
    return SaveSiteFile(m_path, m_site, error);
}

bool SiteDocument::SaveAs(const QString& path, QString* error) {
    // The new id goes on a copy, so a failed write leaves m_site untouched.
    Site copy = m_site;
    copy.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!SaveSiteFile(path, copy, error)) {
        return false;
    }
    m_site = std::move(copy);
    m_path = path;
    return true;
}

void SiteDocument::Bind(const QString& path, Site site) {
    m_site = std::move(site);
    m_path = path;
}

}  // namespace lt::site
