/*
 * Checks for a newer version on a background queue and, if one should be offered, shows an alert
 * on the main queue after a delay. start creates a shared manager, and the queued lambda holds a
 * copy, so the manager lives until the check runs. The check makes a blocking GET for the page
 * record and parses its last element. It compares that version with the application's own and with
 * a skip record kept in user defaults. When an update is offered, the alert lambda holds
 * shared_from_this. The alert's buttons open the product page, store the skip record, or do
 * nothing.
 */
#include "app/UpdateManager.h"

#include "settings/maker_site.h"
#include "app/shell_seams.h"
#include "platform/stdout_log.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <charconv>

namespace {

// Uses its own translation context, separate from the one the menu texts use.
QString tr_text(const char* chinese) { return QCoreApplication::translate("Localizable_upate", chinese); }

template <class T>
QString shortest_text(T v)
{
    // 64 characters are more than enough for the shortest form of any float or double.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    // If conversion fails, the result is an empty text rather than a partly filled buffer.
    return QString::fromLatin1(buf, r.ec == std::errc() ? r.ptr - buf : 0);
}

// The body of a GET as UTF-8 text, or none (no answer, an HTTP error, a
// timeout, the program quitting, or bytes that are not UTF-8).
std::optional<QString> read_text(const QUrl& url, std::chrono::milliseconds timeout)
{
    // The network access manager and the event loop are local, so the calling thread blocks until
    // the reply finishes, the timer fires or the application quits.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // The transfer timeout aborts a transfer that stalls; the single-shot timer below bounds the
    // whole wait.
    request.setTransferTimeout(int(timeout.count()));
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    // A reply that has already finished skips the loop, so the code does not wait for the timer.
    if (!reply->isFinished())
        loop.exec();
    // Still unfinished after the loop means a timeout or a quit: the reply is aborted and no text
    // is returned.
    if (!reply->isFinished()) {
        reply->abort();
        return std::nullopt;
    }
    if (reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    const QByteArray body = reply->readAll();
    // The decoder is stateless, so hasError reports any invalid UTF-8 in the whole body.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

bool stored_flag()
{
    // A missing key reads as "not skipped".
    const QVariant v = user_defaults::value(QString::fromLatin1(update_keys::no_alert_again));
    return v.isValid() && v.toBool();
}

// A missing key uses `absent`; any text that version_number refuses, such as "2.3.1", yields 0.
float recorded_version(const char* key, const QString& absent)
{
    const QString text = user_defaults::string_for(QString::fromLatin1(key)).value_or(absent);
    return version_number(text).value_or(0.0f);
}

} // namespace

std::optional<PageRecord> parse_page_record(const QByteArray& utf8)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    // A parse error, a non-array document or an empty array all give no record.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().isEmpty())
        return std::nullopt;
    // Only the array's last element is read.
    const QJsonValue last = doc.array().last();
    if (!last.isObject())
        return std::nullopt;
    const QJsonValue acf = last.toObject().value(QLatin1String("acf"));
    if (!acf.isObject())
        return std::nullopt;
    const QJsonValue version = acf.toObject().value(QLatin1String("mac_version"));
    // The version must be a JSON number; a string such as "2.4" is refused.
    if (!version.isDouble())
        return std::nullopt;
    const QJsonValue content = acf.toObject().value(QLatin1String("mac_new_content"));
    // Content that is missing or not a string becomes empty text.
    return PageRecord{version.toDouble(), content.isString() ? content.toString() : QString()};
}

std::optional<float> version_number(const QString& text)
{
    // The pattern is anchored at both ends and allows digits with at most one fractional part: no
    // sign, exponent or spaces.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Rounds to the nearest float, so "2.10" and "2.1" give equal values.
    const float v = text.toFloat(&ok);
    return ok ? std::optional<float>(v) : std::nullopt;
}

QString float_text(float v)
{
    QString t = shortest_text(v);
    // Converts 2.0f, whose shortest form is "2", into "2.0". Texts with an exponent, "nan" or
    // "inf" are left as they are.
    if (!t.contains(u'.') && !t.contains(u'e') && !t.contains(u'n') && !t.contains(u'i'))
        t += QStringLiteral(".0");
    return t;
}

QString double_text(double v) { return shortest_text(v); }

std::shared_ptr<UpdateManager> UpdateManager::start(std::chrono::milliseconds alert_delay)
{
    // A plain new is used because make_shared cannot reach the private constructor.
    std::shared_ptr<UpdateManager> manager(new UpdateManager(alert_delay));
    // The lambda's copy of the pointer keeps the manager alive until the check has run.
    manager->queue->async([self = manager] { self->check_update(); }, manager->group);
    return manager;
}

UpdateManager::UpdateManager(std::chrono::milliseconds alert_delay)
    : group(std::make_shared<dispatch::Group>()),
      queue(std::make_unique<dispatch::Queue>(QStringLiteral("com.KIV_OCR.UpdateManager"), dispatch::Queue::Kind::Concurrent)),
      alert_delay_(alert_delay)
{
}

UpdateManager::~UpdateManager() = default;

void UpdateManager::check_update()
{
    // Every failure to read the record ends the check silently.
    const auto address = maker_site::url(QStringLiteral("/wp-json/wp/v2/pages?slug=") + appID_license);
    if (!address)
        return;
    const auto text = read_text(*address, kFetchTimeout);
    if (!text)
        return;
    // The decoded text is re-encoded to UTF-8 for the JSON parser.
    const auto record = parse_page_record(text->toUtf8());
    if (!record)
        return;

    const QString local_text = QCoreApplication::applicationVersion();
    const auto local_number = version_number(local_text);
    if (!local_number) {
        // Floats cannot compare a version such as 2.3.1: offer nothing.
        log_line(QStringLiteral("本地版本号无法比较: ") + local_text);
        return;
    }
    const float local = *local_number;
    // The remote version is narrowed to float so both sides compare at the same precision: a
    // record of 2.3 and a local "2.3" compare equal.
    const float remote = float(record->mac_version);

    bool offer = false;
    const bool skipped = stored_flag();
    // With no skip record stored, the update is offered when the remote version is newer and the
    // flag is unset.
    if (!user_defaults::contains(QString::fromLatin1(update_keys::local_version))) {
        offer = local < remote && !skipped;
    } else {
        const float recorded_local = recorded_version(update_keys::local_version, QString());
        const float recorded_remote = recorded_version(update_keys::newest_version, QStringLiteral("0"));
        // The skip holds only for the same pair of versions with the flag set. Example: the user
        // skipped local 2.3 / remote 2.4, then remote becomes 2.5; the flag is cleared and the
        // update is offered because 2.3 < 2.5.
        if (local == recorded_local && remote == recorded_remote && skipped) {
            offer = false;
        } else {
            // Either version changed since the skip: the skip no longer holds.
            user_defaults::set_value(QString::fromLatin1(update_keys::no_alert_again), false);
            offer = local < remote;
        }
    }
    // The update is not offered when the remote version is equal or older, or when the skip still
    // holds.
    if (!offer) {
        log_line(QStringLiteral("已经是最新版本了哦"));
        return;
    }
    // Everything the alert needs is captured by value; the original local text is kept so the skip
    // record stores it exactly as reported.
    dispatch::main_after(alert_delay_, [self = shared_from_this(), local, remote, number = record->mac_version,
                                        content = record->mac_new_content, local_text] {
        self->show_update_alert(local, remote, number, content, local_text);
    });
}

void UpdateManager::show_update_alert(float local, float remote, double remote_number, const QString& new_content,
                                      const QString& local_text)
{
    log_line(QStringLiteral("检测到新版本"));
    shell::UpdateAlert alert;
    alert.message = QStringLiteral("检测到新版本");
    // Versions are shown through float_text: remote 2.4 shows as "2.4", and a whole 3 shows as
    // "3.0".
    alert.informative = tr_text("本地版本") + QStringLiteral(": ") + float_text(local) + QStringLiteral("\n")
                        + tr_text("最新版本") + QStringLiteral(": ") + float_text(remote) + QStringLiteral("\n\n")
                        + tr_text("更新内容") + QStringLiteral(":\n") + new_content;
    log_line(new_content);
    alert.buttons = {tr_text("去更新"), tr_text("跳过本版本更新"), tr_text("下次再说")};
    // Indices follow the button order. 0 opens the page, 1 skips, and any other answer, including
    // -1 for none, does nothing.
    switch (shell::present_update_alert(alert)) {
    case 0:
        open_product_page();
        break;
    case 1:
        // The newest version is stored as the double's shortest text (2.4 as "2.4"), which
        // recorded_version parses again on the next check.
        skip_version(double_text(remote_number), local_text);
        break;
    default:
        break;
    }
}

void UpdateManager::open_product_page()
{
    // The path is resolved against the maker's site; if no address can be formed, nothing opens.
    if (const auto url = maker_site::url(to_url_license))
        shell::open_web_page(*url);
}

void UpdateManager::skip_version(const QString& newest_text, const QString& local_text)
{
    // Together these three values form the skip record that check_update compares against.
    user_defaults::set_value(QString::fromLatin1(update_keys::no_alert_again), true);
    user_defaults::set_value(QString::fromLatin1(update_keys::local_version), local_text);
    user_defaults::set_value(QString::fromLatin1(update_keys::newest_version), newest_text);
}
