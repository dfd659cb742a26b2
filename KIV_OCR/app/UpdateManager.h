// The update check: once per launch, reads the product's page record on the
// maker's web site, compares the newest version stated there with the
// application's short version and offers the update in an alert, unless the
// user chose to skip exactly this pair of versions.
//
// The check runs on the manager's own queue (a blocking GET with a timeout);
// the alert comes on the main queue some time after the check decided to
// offer it. Nothing needs to keep the manager: its queued work does.
#pragma once

#include "platform/dispatch.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Keys of the skip record in user defaults.
namespace update_keys {
inline constexpr const char* no_alert_again = "NO_ALERt_AGAIN";
inline constexpr const char* local_version = "NO_ALERt_AGAIN_localVersionVersio";
inline constexpr const char* newest_version = "NO_ALERt_AGAIN_appStoreVersion";
} // namespace update_keys

// What the page record says: the newest version and what is new in it.
struct PageRecord {
    double mac_version = 0;
    QString mac_new_content;
};

// The last element's "acf"."mac_version" (a number) and "mac_new_content"
// (a text, else empty) of a JSON array; none for anything else.
std::optional<PageRecord> parse_page_record(const QByteArray& utf8);
// A version text as a 32-bit float when the whole text is a decimal number
// ("2.3", "2"); none otherwise ("2.3.1", "", "v2").
std::optional<float> version_number(const QString& text);
// The shortest decimal text that reads back as the same float, with ".0" for
// a whole number ("2.3", "2.0").
QString float_text(float v);
// The shortest decimal text that reads back as the same double ("2.4", "3").
QString double_text(double v);

class UpdateManager : public std::enable_shared_from_this<UpdateManager> {
public:
    static constexpr std::chrono::milliseconds kAlertDelay{2000};
    static constexpr std::chrono::milliseconds kFetchTimeout{15000};

    // Makes a manager and queues its check; the result may be dropped.
    static std::shared_ptr<UpdateManager> start(std::chrono::milliseconds alert_delay = kAlertDelay);
    ~UpdateManager();

    // The check (on `queue`): page record, versions, skip record, and the
    // alert queued on the main queue when the update is offered.
    void check_update();
    // The alert (main queue) and what its buttons do.
    void show_update_alert(float local, float remote, double remote_number, const QString& new_content,
                           const QString& local_text);
    void open_product_page();
    // Records that the user skips this pair of versions.
    static void skip_version(const QString& newest_text, const QString& local_text);

    std::shared_ptr<dispatch::Group> group;
    std::unique_ptr<dispatch::Queue> queue;
    const QString appID_license = QStringLiteral("kiv_ocr");
    const QString to_url_license = QStringLiteral("/kiv_ocr");

private:
    explicit UpdateManager(std::chrono::milliseconds alert_delay);
    std::chrono::milliseconds alert_delay_;
};
