/*
 * Carries one call's answer to the outbox, with channel_ doubling as the mark that the call is
 * still open. Resolving or rejecting moves the channel out, so a second answer does nothing, and
 * destruction or replacement rejects a call still open.
 */
#include "shell/outbox.hpp"
#include "shell/shell.hpp"

namespace hml::shell {

// Where one call's answer goes: the outbox, and the page that made the call.
struct Responder::Channel {
    // Weak, so a command that runs on does not keep the outbox alive; once it is gone, answers are
    // dropped.
    std::weak_ptr<Outbox> outbox;
    std::uint64_t page;
};

std::shared_ptr<Responder::Channel> make_responder_channel(const std::shared_ptr<Outbox>& outbox, std::uint64_t page) {
    return std::make_shared<Responder::Channel>(Responder::Channel{outbox, page});
}

Responder::Responder(std::shared_ptr<Channel> channel, std::uint64_t id) : channel_(std::move(channel)), id_(id) {}

Responder::Responder(Responder&& other) noexcept
    : channel_(std::move(other.channel_)), id_(std::exchange(other.id_, 0)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // Must come before the members are overwritten, since reject needs the old channel and id.
        if (channel_) reject("the command was replaced before it answered");
        channel_ = std::move(other.channel_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Responder::~Responder() {
    if (channel_) reject("the command ended without an answer");
}

void Responder::resolve(std::string json_text) {
    auto channel = std::move(channel_);
    if (!channel) return;
    if (auto outbox = channel->outbox.lock()) outbox->push_answer(channel->page, id_, true, std::move(json_text));
}

void Responder::reject(nlohmann::json value) {
    auto channel = std::move(channel_);
    if (!channel) return;
    if (auto outbox = channel->outbox.lock()) {
        // A plain text is dumped with its quotes, so it arrives as valid JSON; invalid UTF-8 is
        // replaced instead of throwing.
        outbox->push_answer(channel->page, id_, false,
                            value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

// Also true for a default-constructed or moved-from responder, which has no call to answer.
bool Responder::answered() const { return channel_ == nullptr; }

}  // namespace hml::shell
