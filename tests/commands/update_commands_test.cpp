// apply_update through the command table and the routing of page calls, with the update's process faked: a
// successful update leaves the page's call unanswered (the process ends), a failed one is answered.
#include "commands/update_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "commands/route.hpp"
#include "update/update_fixture.hpp"

namespace hml::commands {
namespace {

using nlohmann::json;

class UpdateCommand : public update::test::UpdateFixture {
  protected:
    ScopedUpdateHost faked{[this](const shell::AppHandle&) { return host; }};

    struct Call {
        int answers = 0;
        std::optional<Outcome> outcome;
        std::weak_ptr<void> held;  // alive while the call's answer is kept, dropped or not
    };

    Call route_apply_update() {
        Call call;
        auto token = std::make_shared<int>(0);
        call.held = token;
        std::thread task;
        commands::CallPort port{
            .answer =
                [&call, token](Outcome o) {
                    call.answers++;
                    call.outcome = std::move(o);
                },
            .spawn = [&](std::move_only_function<void()> t) { task = std::thread(std::move(t)); },
            .state = [this] { return state; },
        };
        token.reset();
        EXPECT_TRUE(commands::route_command("apply_update", json::object(), shell::AppHandle(), std::move(port)));
        if (task.joinable()) task.join();
        return call;
    }
};

TEST_F(UpdateCommand, ASuccessfulUpdateIsNeverAnsweredAndItsCallIsKept) {
    offer(update::test::newer_version, json::array({serve_file("hm", "new program")}));
    Call call = route_apply_update();
    EXPECT_EQ(ends, 1);  // this process would end now
    EXPECT_EQ(call.answers, 0);
    // Dropping the call would settle the page's promise just as an answer would.
    EXPECT_FALSE(call.held.expired());
}

TEST_F(UpdateCommand, AFailedUpdateIsAnsweredWithItsError) {
    offer(update::test::newer_version, json::array({serve_file("hm", "new program")}));
    restart_failure = "Exec format error";
    Call call = route_apply_update();
    EXPECT_EQ(ends, 0);
    ASSERT_EQ(call.answers, 1);
    ASSERT_FALSE(*call.outcome);
    EXPECT_EQ(std::get<core::Error>(call.outcome->error()), core::error_new("update_failed", "Exec format error"));
    EXPECT_TRUE(call.held.expired());
}

}  // namespace
}  // namespace hml::commands
