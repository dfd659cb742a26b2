/*
 * Forms maker-site addresses from a stored host, or from the built-in default.
 */
#include "settings/maker_site.h"

#include "platform/user_defaults.h"

namespace maker_site {

QString host()
{
    const auto stored = user_defaults::string_for(QString::fromLatin1(host_key));
    // A stored host is trimmed; a missing or whitespace-only one gives the default.
    return stored && !stored->trimmed().isEmpty() ? stored->trimmed() : QString::fromLatin1(host_default);
}

std::optional<QUrl> url(const QString& path_and_query)
{
    QString base = host();
    // Removes trailing slashes, so a host ending in "//" plus "/apps" yields a single slash.
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl u(base + path_and_query, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https")))
        return std::nullopt;
    return u;
}

} // namespace maker_site
