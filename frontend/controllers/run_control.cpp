// The emulator model as run control: run, stop, the steps, run to, the resets, and the stop the status
// word reveals.
#include "frontend/emulatormodel.h"

#include "engine/requests.h"

namespace nimbrel {

void emulatormodel::run() {
    status_->set_last_action({});
    send_requests({cldb::requests::run(), cldb::requests::status()});
    demand_->target_ran();
    running_ = true;
    stopped_by_host_ = false;
}

void emulatormodel::stop() {
    send_words(cldb::requests::stop());
    demand_->target_ran();
    refresh_shown();
    running_ = false;
    stopped_by_host_ = true;
}

void emulatormodel::target_stopped() {
    running_ = false;
    // After Stop the model has read what the windows show already; a stop the status word reveals (a
    // breakpoint, a HALT, a run typed in a command) leaves it out of date. The status word that showed
    // the stop is known, so it is not read again.
    if (!stopped_by_host_) {
        demand_->target_ran();
    }
    stopped_by_host_ = false;
    read_stale_claims();
}

void emulatormodel::step() {
    status_->set_last_action("step");
    send_words(cldb::requests::step());
    demand_->target_ran();
    refresh_shown();
}

void emulatormodel::step_into() {
    status_->set_last_action("step");
    send_words(cldb::requests::step_into());
    demand_->target_ran();
    refresh();
}

void emulatormodel::step_over() {
    status_->set_last_action("step over");
    send_words(cldb::requests::step_over());
    demand_->target_ran();
    refresh();
}

void emulatormodel::step_out() {
    status_->set_last_action("step out");
    send_words(cldb::requests::step_out());
    demand_->target_ran();
    refresh();
}

void emulatormodel::run_to(std::uint32_t address) {
    status_->set_last_action("run to");
    send_words(cldb::requests::run_to(address));
    demand_->target_ran();
    refresh();
}

void emulatormodel::reset() {
    status_->set_last_action({});
    send_words(cldb::requests::reset());
    demand_->target_ran();
    refresh_shown();
}

void emulatormodel::reset_io() {
    send_words(cldb::requests::resetio());
    demand_->target_ran();
    refresh_shown();
}

void emulatormodel::reset_emulator() {
    send_requests({cldb::requests::resetemulator(), cldb::requests::reset(), cldb::requests::version(),
                   cldb::requests::header()});
    demand_->all_changed();
    refresh_shown();
}

} // namespace nimbrel
