/*
 * Maps each target command effect onto exactly one call of the run controller or of the memory
 * accessor, and returns whether the effect was one of these. The step effect becomes step_into.
 * The caller checks the result to decide whether it must still handle the effect itself.
 */
#include "frontend/controllers/target_commands.h"

#include "frontend/controllers/memory_access.h"
#include "frontend/controllers/run_control.h"

namespace nimbrel {

bool carry_out_target_command(command_effect effect, run_control& run, memory_access& memory) {
    using E = command_effect;
    switch (effect) {
    case E::refresh_all:
        memory.refresh_all();
        return true;
    case E::run:
        run.run();
        return true;
    case E::stop:
        run.stop();
        return true;
    case E::step:
        run.step_into();
        return true;
    case E::step_over:
        run.step_over();
        return true;
    case E::step_out:
        run.step_out();
        return true;
    case E::reset:
        run.reset();
        return true;
    case E::reset_io:
        run.reset_io();
        return true;
    case E::reset_emulator:
        run.reset_emulator();
        return true;
    case E::apply_all:
        memory.apply_all();
        return true;
    case E::apply:
        memory.apply();
        return true;
    case E::refresh:
        memory.refresh();
        return true;
    // Every effect not listed above touches neither controller and gives false, so the caller's
    // own handling takes over.
    default:
        return false;
    }
}

} // namespace nimbrel
