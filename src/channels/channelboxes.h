#pragma once

// How a channel's opening ends, and the boxes of the channels' steps: each box opens once the
// window shows the step as far as it went.
#include "platform/prompter.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Why an opening failed, with the box the click shows for it.
struct OpenFailure {
    enum class Box { Information, Error };
    Box box = Box::Information;
    QString text;
    bool retryable = true; // false: the entries themselves can never open
};
using OpenResult = std::optional<OpenFailure>; // nullopt: opened, or nothing to open
// Where an opening ends: called once, now or from the event loop (not at all when another step
// of the channels came meanwhile).
using Opened = std::function<void(const OpenResult&)>;

// The boxes of the channels on one prompter (the operator's own for a click, a BoxGate for what
// comes without one); tellState is called before each box.
class ChannelBoxes {
public:
    ChannelBoxes(Prompter& to, std::function<void()> tellState) : m_to(to), m_tellState(std::move(tellState))
    {
    }

    void inform(const QString& text);
    void warn(const QString& text);
    // The failure's box; none for a failure without a text.
    void show(const OpenFailure& failure);

private:
    Prompter& m_to;
    std::function<void()> m_tellState;
};
