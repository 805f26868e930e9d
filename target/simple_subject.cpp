/*
 * Keeps two-way links between subjects and observers, each side holding pointers to the other.
 * attach, detach and both destructors edit both lists together, so neither side is left pointing
 * at one that has gone. notify walks a copy of the observer list.
 */
#include "target/simple_subject.h"

#include <algorithm>

namespace cldb {

simple_observer::~simple_observer() {
    // Copy: detach edits our list.
    auto subjects = subjects_;
    for (simple_subject* subject : subjects) {
        subject->detach(*this);
    }
}

simple_subject::~simple_subject() {
    // Only the observers' lists are edited; this subject's own list dies with it.
    for (simple_observer* observer : observers_) {
        std::erase(observer->subjects_, this);
    }
}

void simple_subject::attach(simple_observer& observer) {
    // Attaching an observer twice changes nothing, so each pair is linked once.
    if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end()) {
        observers_.push_back(&observer);
        observer.subjects_.push_back(this);
    }
}

void simple_subject::detach(simple_observer& observer) {
    std::erase(observers_, &observer);
    std::erase(observer.subjects_, this);
}

void simple_subject::notify() {
    // An observer may detach itself (or others) while being notified.
    auto observers = observers_;
    for (simple_observer* observer : observers) {
        // Observers detached earlier in this pass are skipped; ones attached during it wait for
        // the next notify.
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) {
            observer->update(*this);
        }
    }
}

} // namespace cldb
