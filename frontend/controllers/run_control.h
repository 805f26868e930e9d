// What running the target needs: run, stop, the steps and the resets, and whether they are allowed now.
// The emulator model implements it; the run commands and the views that step receive only this.
#pragma once

#include <cstdint>

namespace nimbrel {

class run_control {
public:
    virtual ~run_control() = default;

    virtual void run() = 0;
    virtual void stop() = 0;
    // One instruction, counted for the status bar (Step Into, F11).
    virtual void step_into() = 0;
    virtual void step_over() = 0;
    virtual void step_out() = 0;
    virtual void run_to(std::uint32_t address) = 0;
    virtual void reset() = 0;
    virtual void reset_io() = 0;
    virtual void reset_emulator() = 0;

    virtual bool run_allowed() const = 0;
    virtual bool stop_allowed() const = 0;
    // Connected and the board's last status word has the running bit.
    virtual bool target_running() const = 0;
};

} // namespace nimbrel
