/*
 * Keeps the queue as a deque under one mutex. Each call locks on its own, so empty() or size() may
 * be stale by the time pop() runs, and pop() reports an empty queue itself.
 */
#include "engine/lstring_vector.h"

namespace cldb {

void lstring_vector::push(const word_list& words) {
    std::lock_guard lock(mutex_);
    items_.push_back(words);
}

std::optional<word_list> lstring_vector::pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
        return std::nullopt;
    }
    // Moves the front out before removing it, so the word list is not copied.
    word_list front = std::move(items_.front());
    items_.pop_front();
    return front;
}

bool lstring_vector::empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
}

std::size_t lstring_vector::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void lstring_vector::clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

} // namespace cldb
