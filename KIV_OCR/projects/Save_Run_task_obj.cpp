/*
 * Writes one task's entry of a project file under fixed keys and reads it back. Reading recovers
 * each key on its own, so a damaged field costs only that field. The job is archived as a nested
 * object and restored without opening its media; the task's file is opened later.
 */
#include "projects/Save_Run_task_obj.h"

#include "platform/keyed_archive.h"
#include "platform/stdout_log.h"

namespace {

QUrl empty_file_url()
{
    // A file scheme with an empty path, so a rejected or missing URL still reads as a local file
    // URL.
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    return url;
}

} // namespace

KeyedArchiver Save_Run_task_obj::encode() const
{
    KeyedArchiver coder(kClassName);
    coder.encode_url("raw_url", raw_url);
    // The job must be present, since it is dereferenced without a check.
    coder.encode_object("out_subORC", out_subORC->encode());
    const QString number = state.stored_text();
    log_line(QStringLiteral("状态保存前 ") + number);
    coder.encode_string("state_int", number);
    if (bookmarkData)
        coder.encode_data("bookmarkData", *bookmarkData);
    return coder;
}

Save_Run_task_obj_ptr Save_Run_task_obj::decode(const KeyedUnarchiver& coder)
{
    QUrl url = empty_file_url();
    if (const auto u = coder.decode_url("raw_url"); u && u->isLocalFile() && u->host().isEmpty())
        url = *u;
    My_video_subORC_ptr job;
    bool job_unreadable = false;
    if (const auto j = coder.decode_object("out_subORC", My_video_subORC::kClassName)) {
        job = My_video_subORC::decode_without_media(*j); // restoring opens the task's file
    } else {
        job = My_video_subORC::init_path(QString());
        // A missing key gives a new job without the flag. Only a key that is present but cannot be
        // decoded marks the job as unreadable.
        job_unreadable = coder.contains("out_subORC");
    }
    const auto text = coder.decode_string("state_int");
    const EnumState state = EnumState::from_stored_text(text);
    // An absent state text is logged as "0", next to the state it opened as.
    log_line(QStringLiteral("状态读出前 %1 %2").arg(text.value_or(QStringLiteral("0")), state.debug_text()));
    auto entry = std::make_shared<Save_Run_task_obj>(url, state, std::move(job), coder.decode_data("bookmarkData"));
    entry->job_unreadable = job_unreadable;
    return entry;
}
