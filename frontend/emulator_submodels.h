// The emulator model's sub-models: one per memory area, the CPU registers, the breakpoint set and the
// status. Each is a subject its views observe; each knows the engine requests that refresh and write it.
#pragma once

#include "base/simple_subject.h"
#include "engine/requests.h"
#include "frontend/read_demand.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cldb {
class memory_map;
}

namespace nimbrel {

class emulatormodel;

class emulator_interface : public cldb::simple_subject, public read_source {
public:
    explicit emulator_interface(emulatormodel& model, std::string display_name);
    ~emulator_interface() override = default;

    const std::string& display_name() const { return display_name_; }
    virtual cldb::requests::batch write_back_requests() const = 0;
    // Tells the views to redraw from the shared record.
    virtual void changed() { notify(); }

protected:
    emulatormodel& model_;

private:
    std::string display_name_;
};

class emulator_memory : public emulator_interface {
public:
    // Byte states: 4 as read, 1 written locally.
    static constexpr std::uint8_t state_read = 4;
    static constexpr std::uint8_t state_written = 1;

    // Clears the area in the image.
    emulator_memory(emulatormodel& model, std::string display_name, std::string area_name,
                    std::size_t image_position, std::size_t size);

    // The whole area: "memory lwrite AREA 0 SIZE" and "memory read AREA 0 SIZE".
    cldb::requests::batch write_back_requests() const override;
    cldb::requests::batch refresh_requests() const override;

    const std::string& area_name() const { return area_name_; }
    // Program memory and the breakpoints: only the host changes them, so a stop never reads them again.
    bool changed_by_target() const override { return changed_by_target_; }
    void set_changed_by_target(bool changed) { changed_by_target_ = changed; }
    std::size_t size() const { return size_; }
    // The area follows the selected chip: the new size, clipped to the area's room in the image (bytes
    // beyond the old size start as read); the views are told.
    void resize(std::size_t size);
    // The byte as the record holds it, or as the user edited it while the write is on its way.
    std::uint8_t byte(std::size_t index) const;
    // An edit sent to the board: shown until the write's result comes back (the engine stores the byte
    // in the record once the board took it).
    void set_pending(std::size_t index, std::uint8_t value);
    void clear_pending(std::size_t index);
    bool pending(std::size_t index) const { return pending_.contains(index); }
    std::size_t image_position() const { return image_position_; }
    std::uint8_t byte_state(std::size_t index) const { return states_.at(index); }
    void mark_written(std::size_t index);
    int edit_count() const { return edits_; }
    bool dirty() const { return dirty_; }
    void set_dirty(bool dirty) { dirty_ = dirty; }

private:
    std::string area_name_;
    std::size_t image_position_;
    std::size_t size_;
    std::vector<std::uint8_t> states_;
    std::map<std::size_t, std::uint8_t> pending_;
    int edits_ = 0;
    bool dirty_ = false;
    bool changed_by_target_ = true;
};

// The IO area; it also marks every IO register as shown (the IO mask).
class io_memory : public emulator_memory {
public:
    explicit io_memory(emulatormodel& model);
    // Every IO register may be read: the mask the engine keeps in its record (engine thread).
    static void mark_all_readable(cldb::memory_map& record);
};

class emulator_regs : public emulator_interface {
public:
    explicit emulator_regs(emulatormodel& model);
    cldb::requests::batch write_back_requests() const override { return {cldb::requests::lregwrite()}; }
    cldb::requests::batch refresh_requests() const override { return {cldb::requests::reg()}; }

    // "A", "B", "DSP", "PC", "PSP" and "X" in name order.
    std::vector<std::string> names() const;
    bool has(const std::string& name) const { return registers_.count(name) != 0; }
    // The register's value in the decoded register shadow (PC with C in bit 15 and Z in bit 14).
    std::uint16_t value(const std::string& name) const;

private:
    std::map<std::string, std::function<std::uint16_t()>> registers_;
};

// The program addresses with a breakpoint, rebuilt whenever the breakpoint memory changes.
class emulator_breakpoints : public cldb::simple_subject, public cldb::simple_observer {
public:
    explicit emulator_breakpoints(emulator_memory& breakpoint_memory);
    void update(cldb::simple_subject* subject) override;
    const std::set<std::uint32_t>& addresses() const { return addresses_; }

private:
    emulator_memory& memory_;
    std::set<std::uint32_t> addresses_;
};

// The engine's and board's state words as last seen by the front end.
class emulator_status : public emulator_interface {
public:
    explicit emulator_status(emulatormodel& model);
    cldb::requests::batch write_back_requests() const override { return {}; }
    cldb::requests::batch refresh_requests() const override { return {cldb::requests::status()}; }

    // Compares the copies with the shared record; when the target has just stopped by itself (running
    // bit gone from a word that had both the run and the running bits) the views are reloaded.
    void check();

    std::int32_t port_state() const { return port_state_; }
    std::int32_t engine_state() const { return engine_state_; }
    std::int32_t connect_phase() const { return connect_phase_; }
    std::uint32_t board_status() const { return board_status_; }
    // The board's version reply, or while the board is in its flash monitor what the monitor tells
    // (its reply to the version request would be the firmware's, which does not run).
    const std::string& version_text() const { return version_text_; }
    bool in_monitor() const { return in_monitor_; }
    // The text the window shows for the firmware's version while the board is in its flash monitor.
    static constexpr const char* monitor_version_text = "firmware not running (board in its flash monitor)";

    // The target's run state in plain words for a status word: "RUNNING", or "STOPPED" with the reason of
    // the last stop when the board gives one ("STOPPED (breakpoint)").
    static std::string run_state_text(std::uint32_t board_status);
    // The same for the board's status now, with a stop the debugger's own stepping made named by it
    // ("STOPPED (step over)"): such a stop ends at a breakpoint of the debugger's, or at none, so the
    // word alone would say "breakpoint" or nothing. A stop at one of the user's breakpoints stays
    // "STOPPED (breakpoint)".
    std::string run_state() const;
    // What the window asked the target to do last: "step", "step over", "step out", "run to"; empty
    // for a run or anything else.
    void set_last_action(std::string action) { last_action_ = std::move(action); }

private:
    std::int32_t port_state_ = -1;
    std::int32_t engine_state_ = 0;
    std::int32_t connect_phase_ = 0;
    std::uint32_t board_status_ = 0;
    std::string version_text_;
    bool in_monitor_ = false;
    std::string last_action_;
};

} // namespace nimbrel
