#pragma once

// Questions put to the user: the buttons a question offers, the answer the
// interface gives, and the one-shot reply slot that carries the answer back.
// The bus is one-way; the reply slot inside a question is the only way back.

#include "korvel_events/error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvel_events {

// What a button collects besides the click.
struct PickFolder {
    // Title of the folder picker the interface opens.
    std::string title;
    bool operator==(PickFolder const&) const = default;
};
struct SelectionInput {
    // Key of the interface overlay that collects the selection ("java-vendor").
    std::string hint;
    bool operator==(SelectionInput const&) const = default;
};
using PromptInput = std::variant<std::monostate, PickFolder, SelectionInput>;

// Emphasis of a button; the values are the codes the interface reads.
enum class ChoiceStyle : std::uint8_t { Primary = 0, Secondary = 1, Destructive = 2 };

struct PromptChoice {
    PromptInput input;
    std::string label;
    // Identifies the button in the answer; compared byte for byte.
    std::string id;
    ChoiceStyle style = ChoiceStyle::Primary;

    // A button with no input and style Primary.
    PromptChoice(std::string id_, std::string label_) : label(std::move(label_)), id(std::move(id_)) {}
    // The same with style Secondary.
    static PromptChoice secondary(std::string id, std::string label)
    {
        PromptChoice choice(std::move(id), std::move(label));
        choice.style = ChoiceStyle::Secondary;
        return choice;
    }
    // Replaces the input by a selection collected by the overlay `hint`.
    PromptChoice with_selection(std::string hint) &&
    {
        input = SelectionInput{std::move(hint)};
        return std::move(*this);
    }

    bool operator==(PromptChoice const&) const = default;
};

// What the pressed button collected.
struct AnswerFolder {
    std::filesystem::path folder;
    bool operator==(AnswerFolder const&) const = default;
};
struct AnswerSelection {
    std::string selection;
    bool operator==(AnswerSelection const&) const = default;
};
using AnswerInput = std::variant<std::monostate, AnswerFolder, AnswerSelection>;

struct PromptAnswer {
    // The id of the button pressed.
    std::string choice;
    AnswerInput input;
};

namespace detail {
struct ReplyState;
}

// The sending end of a reply slot; the interface owns it. Sending an absent
// answer means the user cancelled or dismissed the question; dropping it
// unanswered means the question was discarded.
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<detail::ReplyState> state) : m_state(std::move(state)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&&) noexcept;
    ReplySender(ReplySender const&) = delete;
    ReplySender& operator=(ReplySender const&) = delete;
    ~ReplySender();

    // Delivers the answer; the slot is used once, so the sender is spent afterwards.
    void send(std::optional<PromptAnswer> answer) &&;
    // False once the asking side is gone (its task was cancelled).
    bool is_awaited() const;

private:
    void drop();
    std::shared_ptr<detail::ReplyState> m_state;
};

// The receiving end, kept by the asking task.
class ReplyReceiver {
public:
    explicit ReplyReceiver(std::shared_ptr<detail::ReplyState> state) : m_state(std::move(state)) {}
    ReplyReceiver(ReplyReceiver&&) noexcept = default;
    ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;
    ReplyReceiver(ReplyReceiver const&) = delete;
    ReplyReceiver& operator=(ReplyReceiver const&) = delete;
    ~ReplyReceiver();

    // The answer (absent when cancelled), or BusClosed when the sender was
    // dropped without answering. Waits as long as it takes.
    korvel_common::Task<std::expected<std::optional<PromptAnswer>, EventError>> wait();

private:
    std::shared_ptr<detail::ReplyState> m_state;
};

std::pair<ReplySender, ReplyReceiver> make_reply_slot();

// A question as the caller builds it. Each button is paired with the value that
// `ask` returns when it is chosen; the values never leave the asking task.
template<typename V>
struct Prompt {
    std::string title;
    std::string body;
    std::vector<std::pair<PromptChoice, V>> choices;
    std::optional<std::string> cancel_label;

    // No buttons and no cancel label yet.
    Prompt(std::string title_, std::string body_) : title(std::move(title_)), body(std::move(body_)) {}

    Prompt&& with_cancel(std::string label) &&
    {
        cancel_label = std::move(label);
        return std::move(*this);
    }
    Prompt&& with_choice(PromptChoice choice, V value) &&
    {
        choices.emplace_back(std::move(choice), std::move(value));
        return std::move(*this);
    }
};

} // namespace korvel_events
