#pragma once

#include <utility>

// The answers a step waits for from the event loop (a name looked up, a connection made in the
// background, an attempt that ends later) are for that step alone: a later step abandons them,
// and they then do nothing when they come. One counter for every such answer of an owner, so
// that no answer has a check of its own.
//
//     resolver.lookup(host, this, m_answers.guard([this](const AddressOrError& a) { ... }));
//     m_answers.abandon(); // the operator acted: the look-up's answer is for nothing
class PendingAnswers {
public:
    // Every answer guarded until now comes to nothing.
    void abandon() { ++m_generation; }
    // answer, called only when no abandon() came between now and the call. The guard refers
    // to this object: it must outlive the answer, as the context of a look-up ensures.
    template <class Answer> auto guard(Answer answer)
    {
        return [this, generation = m_generation, answer = std::move(answer)](auto&&... args) mutable {
            if (generation == m_generation)
                answer(std::forward<decltype(args)>(args)...);
        };
    }

private:
    unsigned m_generation = 0;
};
