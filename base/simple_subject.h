// The program's own observer pattern: a subject keeps its observers and calls each one's update when
// notified; observers detach themselves when they are destroyed.
#pragma once

#include <algorithm>
#include <vector>

namespace cldb {

class simple_subject;

class simple_observer {
public:
    simple_observer() = default;
    simple_observer(const simple_observer&) = delete;
    simple_observer& operator=(const simple_observer&) = delete;
    virtual ~simple_observer();

    virtual void update(simple_subject* subject) = 0;

private:
    friend class simple_subject;
    std::vector<simple_subject*> subjects_;
};

class simple_subject {
public:
    simple_subject() = default;
    simple_subject(const simple_subject&) = delete;
    simple_subject& operator=(const simple_subject&) = delete;
    virtual ~simple_subject() {
        for (simple_observer* observer : observers_)
            std::erase(observer->subjects_, this);
    }

    void attach(simple_observer* observer) {
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
            return;
        observers_.push_back(observer);
        observer->subjects_.push_back(this);
    }
    void detach(simple_observer* observer) {
        std::erase(observers_, observer);
        std::erase(observer->subjects_, this);
    }
    // Observers may detach (or attach others) while being told; the list is copied first.
    void notify() {
        const std::vector<simple_observer*> current = observers_;
        for (simple_observer* observer : current)
            if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
                observer->update(this);
    }
    size_t observer_count() const { return observers_.size(); }

private:
    std::vector<simple_observer*> observers_;
};

inline simple_observer::~simple_observer() {
    const std::vector<simple_subject*> current = subjects_;
    for (simple_subject* subject : current)
        subject->detach(this);
}

} // namespace cldb
