// The program's own observer pattern: a subject notifies its attached observers; either side may go
// away first and the other forgets it.
#pragma once

#include <vector>

namespace cldb {

class simple_subject;

class simple_observer {
public:
    simple_observer() = default;
    simple_observer(const simple_observer&) = delete;
    simple_observer& operator=(const simple_observer&) = delete;
    virtual ~simple_observer();

    virtual void update(simple_subject& subject) = 0;

private:
    friend class simple_subject;
    std::vector<simple_subject*> subjects_;
};

class simple_subject {
public:
    simple_subject() = default;
    simple_subject(const simple_subject&) = delete;
    simple_subject& operator=(const simple_subject&) = delete;
    virtual ~simple_subject();

    void attach(simple_observer& observer);
    void detach(simple_observer& observer);
    // Calls update on every attached observer, in attach order.
    void notify();
    std::size_t observer_count() const { return observers_.size(); }

private:
    std::vector<simple_observer*> observers_;
};

} // namespace cldb
