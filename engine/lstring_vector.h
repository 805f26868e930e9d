// The engine's input queue: word lists in arrival order, guarded so the owner's thread can push while
// the engine thread pops. Unbounded, like the front end's batches.
#pragma once

#include "engine/command_base.h"

#include <deque>
#include <mutex>
#include <optional>

namespace cldb {

class lstring_vector {
public:
    void push(const word_list& words);
    // The front word list, removed; nothing when the queue is empty.
    std::optional<word_list> pop();
    bool empty() const;
    std::size_t size() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<word_list> items_;
};

} // namespace cldb
