// The job's lock: a user's edit of the items is made in one step, so that a
// save encoding the job on another thread, a window reading the items or a
// run's end replacing them waits for the edit and then sees it whole. Checked
// from inside an edit under way: what another thread asks of the job must not
// come back before the edit is in. Without the lock it comes back at once and
// with the list as it was, in every build (no race detector needed).
#include "platform/keyed_archive.h"
#include "recognition/My_video_subORC.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

namespace {

My_sub_ok_ptr item(const QString& text)
{
    return std::make_shared<My_sub_ok>(MediaTime::from_seconds(0, 600), MediaTime::from_seconds(1, 600), text,
                                       my_sub_list_t{});
}

QString first_text(const std::optional<My_sub_ok_list_t>& list)
{
    return list && !list->isEmpty() ? list->first()->text : QStringLiteral("<none>");
}

struct Access {
    const char* name;
    // Run on another thread while the edit is under way; gives the first
    // item's text as it saw it (or, for a replacement, as it left it).
    std::function<QString(My_video_subORC&)> call;
    const char* seen;  // what the other thread gives
    const char* after; // the first text once both are done
};

class JobLockTest : public ::testing::TestWithParam<Access> {};

TEST_P(JobLockTest, AnotherThreadWaitsForAnEditUnderWay)
{
    const Access& k = GetParam();
    const auto job = My_video_subORC::init_path(QString());
    job->set_my_sub_ok_list(My_sub_ok_list_t{item("before")});
    std::future<QString> other;
    const auto edited = job->edit_my_sub_ok_list([&](std::optional<My_sub_ok_list_t>& list) {
        other = std::async(std::launch::async, [&] { return k.call(*job); });
        // However long the edit takes, the other thread does not get through.
        EXPECT_EQ(other.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
            << "the job was read or written while an edit held it";
        list = My_sub_ok_list_t{item("edited")};
        return true;
    });
    ASSERT_TRUE(edited);
    EXPECT_EQ(first_text(edited->items), "edited");
    EXPECT_EQ(other.get(), QString::fromUtf8(k.seen));
    EXPECT_EQ(first_text(job->my_sub_ok_list()), QString::fromUtf8(k.after));
}

INSTANTIATE_TEST_SUITE_P(
    Accesses, JobLockTest,
    ::testing::Values(
        Access{"save_encodes",
               [](My_video_subORC& job) {
                   const QByteArray bytes = keyed_archive::archived_data(job.encode());
                   const auto coder = keyed_archive::unarchive_object(bytes, My_video_subORC::kClassName);
                   return coder ? first_text(My_video_subORC::decode(*coder)->my_sub_ok_list()) : QString();
               },
               "edited", "edited"},
        Access{"window_reads", [](My_video_subORC& job) { return first_text(job.my_sub_ok_list()); }, "edited",
               "edited"},
        Access{"window_reads_with_count",
               [](My_video_subORC& job) { return first_text(job.my_sub_ok_list_state().items); }, "edited",
               "edited"},
        Access{"run_end_replaces",
               [](My_video_subORC& job) {
                   job.set_my_sub_ok_list(My_sub_ok_list_t{item("replaced")});
                   return first_text(job.my_sub_ok_list());
               },
               "replaced", "replaced"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
