// The emulator model as breakpoint control: setting and clearing breakpoints, reading the call stack.
#include "frontend/emulatormodel.h"

#include "engine/requests.h"

namespace nimbrel {

void emulatormodel::read_call_stack() {
    send_words(cldb::requests::call_stack());
}

void emulatormodel::set_breakpoint(std::uint32_t address) {
    send_requests({cldb::requests::break_set(address), cldb::requests::breakpoint_read(address)});
    breakpoints_->notify();
}

void emulatormodel::clear_breakpoint(std::uint32_t address) {
    send_requests({cldb::requests::break_clear(address), cldb::requests::breakpoint_read(address)});
    breakpoints_->notify();
}

} // namespace nimbrel
