#include "frontend/read_demand.h"

#include "frontend/emulatormodel.h"

#include <algorithm>

namespace nimbrel {

read_demand::entry* read_demand::find(const read_source& source) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&source](const entry& each) { return each.source == &source; });
    return found == entries_.end() ? nullptr : &*found;
}

const read_demand::entry* read_demand::find(const read_source& source) const {
    return const_cast<read_demand*>(this)->find(source);
}

void read_demand::register_source(const read_source& source) {
    if (entry* known = find(source)) {
        known->fixed = true;
        return;
    }
    entries_.push_back({&source, 0, true, true});
}

void read_demand::add(const read_source& source) {
    if (entry* known = find(source)) {
        ++known->claims;
        return;
    }
    entries_.push_back({&source, 1, true, false});
}

void read_demand::remove(const read_source& source) {
    entry* known = find(source);
    if (known == nullptr || known->claims == 0) {
        return;
    }
    if (--known->claims == 0 && !known->fixed) {
        std::erase_if(entries_, [&source](const entry& each) { return each.source == &source; });
    }
}

bool read_demand::claimed(const read_source& source) const {
    const entry* known = find(source);
    return known != nullptr && known->claims > 0;
}

bool read_demand::stale(const read_source& source) const {
    const entry* known = find(source);
    return known == nullptr || known->stale;
}

void read_demand::mark_read(const read_source& source) {
    if (entry* known = find(source)) {
        known->stale = false;
    }
}

void read_demand::target_ran() {
    ++generation_;
    for (entry& each : entries_) {
        if (each.source->changed_by_target()) {
            each.stale = true;
        }
    }
}

void read_demand::all_changed() {
    ++generation_;
    for (entry& each : entries_) {
        each.stale = true;
    }
}

cldb::requests::batch read_demand::take_stale_reads() {
    cldb::requests::batch reads;
    for (entry& each : entries_) {
        if (each.claims > 0 && each.stale) {
            cldb::requests::append(reads, each.source->refresh_requests());
            each.stale = false;
        }
    }
    return reads;
}

read_claim::read_claim(emulatormodel& model, std::vector<const read_source*> sources)
    : sources_(std::move(sources)) {
    demand_ = model.claim(sources_);
}

read_claim::~read_claim() {
    release();
}

read_claim::read_claim(read_claim&& other) noexcept
    : demand_(std::move(other.demand_)), sources_(std::move(other.sources_)) {
    other.demand_.reset();
    other.sources_.clear();
}

read_claim& read_claim::operator=(read_claim&& other) noexcept {
    if (this != &other) {
        release();
        demand_ = std::move(other.demand_);
        sources_ = std::move(other.sources_);
        other.demand_.reset();
        other.sources_.clear();
    }
    return *this;
}

void read_claim::release() {
    if (std::shared_ptr<read_demand> demand = demand_.lock()) {
        for (const read_source* source : sources_) {
            demand->remove(*source);
        }
    }
    demand_.reset();
    sources_.clear();
}

} // namespace nimbrel
