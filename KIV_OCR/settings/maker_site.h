// Addresses on the maker's web site. The host is one setting for all of them
// (user defaults "setting_maker_site_host"), so a test or a mirror can point
// the program elsewhere.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace maker_site {

inline constexpr const char* host_key = "setting_maker_site_host";
inline constexpr const char* host_default = "https://kivocr.app";

inline constexpr const char* contact_path = "/contact";
inline constexpr const char* apps_path = "/apps";

// Scheme and host (and port), as stored, or the default.
QString host();
// The host followed by the path (and query); none when that is not an http
// or https address with a host.
std::optional<QUrl> url(const QString& path_and_query);

} // namespace maker_site
