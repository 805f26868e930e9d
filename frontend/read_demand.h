// What the open windows need read from the board: each window holds a claim on the sources it shows, and
// after a stop only the claimed sources the stop could have changed are read again.
#pragma once

#include "engine/requests.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace nimbrel {

class emulatormodel;

// Something a window shows from the board: the requests that read it again, and whether running the
// target changes it (memories it writes, its registers) or only the host does (program memory and the
// breakpoints change by a download, an edit or a typed command).
class read_source {
public:
    virtual ~read_source() = default;
    virtual cldb::requests::batch refresh_requests() const = 0;
    virtual bool changed_by_target() const { return true; }
};

// The model's book of claims and of which sources are out of date (GUI thread only). Sources registered
// up front keep their place and their state with no claim; any other source is forgotten with its
// last claim, so a new object at the same address starts out of date.
class read_demand {
public:
    // A fixed source, read in the order of registration, before sources claimed later.
    void register_source(const read_source& source);
    // One claim more or less on the source.
    void add(const read_source& source);
    void remove(const read_source& source);

    bool claimed(const read_source& source) const;
    // Never read, or changed since its last read; an unknown source is out of date.
    bool stale(const read_source& source) const;
    // The requests were sent: the source is up to date once they have run.
    void mark_read(const read_source& source);
    // The target ran (a step, run, reset): every source it changes is out of date.
    void target_ran();
    // Anything may have changed (a connection, download, typed command): every source is out of date.
    void all_changed();
    // The reads of every claimed source that is out of date, in source order; each is marked read.
    cldb::requests::batch take_stale_reads();
    // Counts target_ran() and all_changed(): a window compares it to tell a read after a stop (new marks
    // of what changed) from a read after its own edit (the marks of the last stop stay).
    std::uint64_t generation() const { return generation_; }

private:
    struct entry {
        const read_source* source;
        int claims = 0;
        bool stale = true;
        bool fixed = false;
    };
    entry* find(const read_source& source);
    const entry* find(const read_source& source) const;

    std::vector<entry> entries_;
    std::uint64_t generation_ = 0;
};

// A window's claim on what it shows: while it lives, those sources are read after every stop that could
// have changed them, and taking it reads them at once when they are out of date and the target is
// stopped. It may outlive the model (then it does nothing).
class read_claim {
public:
    read_claim() = default;
    read_claim(emulatormodel& model, std::vector<const read_source*> sources);
    ~read_claim();
    read_claim(read_claim&& other) noexcept;
    read_claim& operator=(read_claim&& other) noexcept;
    read_claim(const read_claim&) = delete;
    read_claim& operator=(const read_claim&) = delete;

private:
    void release();

    std::weak_ptr<read_demand> demand_;
    std::vector<const read_source*> sources_;
};

} // namespace nimbrel
