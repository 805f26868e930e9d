// The "flash" group: talks to the board's flash monitor. The front end waits on the flash busy flag,
// so every sub-command that clears it sets it again on every path.
#include "commands/command_groups.h"
#include "engine/board_exchange.h"
#include "engine/memory_map.h"
#include "engine/number.h"
#include "formats/flash_mct.h"
#include "formats/flash_monitor.h"
#include "formats/flash_writer.h"
#include "formats/module_file.h"
#include "formats/safe_files.h"

#include <cstdio>
#include <fstream>
#include <limits>

namespace cldb {

namespace {

// Clears the busy flag for the life of a sub-command and sets it when the sub-command ends.
class flash_busy_scope {
public:
    explicit flash_busy_scope(memory_map& record) : record_(record) { record_.flash_busy = 0; }
    ~flash_busy_scope() { record_.flash_busy = 1; }
    flash_busy_scope(const flash_busy_scope&) = delete;
    flash_busy_scope& operator=(const flash_busy_scope&) = delete;

private:
    memory_map& record_;
};

std::uint32_t number_word(const std::string& word) {
    return static_cast<std::uint32_t>(read_number(word));
}

// The common frame of the sub-commands that need a ready monitor: busy flag cleared, a status
// exchange, the word count checked, the work, busy flag set; status 1 unless the monitor was not ready
// or the work failed.
class flash_sub_command : public sub_command_base {
public:
    flash_sub_command(const char* name, const char* help) : sub_command_base(name, help) {}

    int execute(engine_context& context, const word_list& words) override {
        flash_busy_scope busy(context.record());
        context_ = &context;
        serialbuf& link = context.connection().buffer();
        status_ = 1;
        if (!FmStatusCmd().exchange(link).ready()) {
            fail("the board's flash monitor does not answer ready (a reset with the boot button held starts "
                 "it)");
        } else if (accepts(words.size())) {
            work(words, link);
        } else {
            fail("wrong number of words");
        }
        return status_ == 1 ? 0 : -1;
    }

protected:
    virtual bool accepts(std::size_t word_count) const = 0;
    virtual void work(const word_list& words, serialbuf& link) = 0;

    // A failure the user must hear about: status -1 and a line on the console.
    void fail(const std::string& message) {
        status_ = -1;
        context_->console() << "flash " << name_ << ": " << message << "\n";
    }
    // The flash progress byte of the shared record.
    std::atomic<std::uint8_t>* progress_byte() { return &context_->record().flash_progress; }

    // The context of the sub-command that runs, for the steps of its work.
    engine_context* context_ = nullptr;
};

class flash_baud : public flash_sub_command {
public:
    flash_baud() : flash_sub_command("baud", " <baud_rate> changes development board baud rate") {}

protected:
    bool accepts(std::size_t count) const override { return count == 3; }
    void work(const word_list& words, serialbuf& link) override {
        static const char* const rates[] = {"19200", "38400", "57600", "115200"};
        int index = 0;
        for (int candidate = 0; candidate < 4; ++candidate) {
            if (words[2] == rates[candidate]) {
                index = candidate;
            }
        }
        // Only the board changes speed; the engine's port follows with "connect" at the new rate.
        FmBaudCmd(index).exchange(link);
    }
};

class flash_crc : public flash_sub_command {
public:
    flash_crc() : flash_sub_command("crc", " calculates module or flash memory range crc") {}

protected:
    bool accepts(std::size_t count) const override { return count == 3 || count == 4; }
    void work(const word_list& words, serialbuf& link) override {
        if (words.size() == 4) {
            FmCrcCmd(number_word(words[2]), number_word(words[3])).exchange(link);
            return;
        }
        FlashMCT table;
        if (!table.read(link)) {
            fail("the Module Control Table could not be read");
            return;
        }
        const FlashMCTEntry& entry = table.entry(number_word(words[2]));
        FmCrcCmd(entry.start, entry.end).exchange(link);
    }
};

class flash_enable : public flash_sub_command {
public:
    flash_enable() : flash_sub_command("enable", " enables flash boot module programming") {}

protected:
    bool accepts(std::size_t count) const override { return count == 2; }
    void work(const word_list&, serialbuf& link) override { FmEnableCmd().exchange(link); }
};

class flash_goto : public flash_sub_command {
public:
    flash_goto() : flash_sub_command("goto", " transfers control to flash module") {}

protected:
    bool accepts(std::size_t count) const override { return count == 3; }
    void work(const word_list& words, serialbuf& link) override {
        FmGotoCmd(number_word(words[2])).exchange(link);
    }
};

// Reading flash into a file is not a monitor operation of this board: it does nothing.
class flash_fread : public sub_command_base {
public:
    flash_fread() : sub_command_base("fread", " reads flash module or memory range into file") {}
    int execute(engine_context& context, const word_list&) override {
        return wrong_form(context, "reading flash into a file is not an operation of this board's monitor; "
                                   "nothing was done");
    }
};

// Where each kind of module goes in flash.
struct module_layout {
    std::uint32_t size_limit;
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t offset; // subtracted from a flash address to give the module address
    bool shows_progress;
    table_row_update row; // row index 0: no table update
};

constexpr std::uint32_t no_limit = std::numeric_limits<std::uint32_t>::max();
constexpr module_layout all_layout{no_limit, 0x0000, 0x3FD00, 0, true, {0, 0, 0}};
constexpr module_layout boot_layout{0x4000, 0x0000, 0x4000, 0, false, {1, 0x5F3B, 0x400}};
constexpr module_layout firmware_layout{0xD000, 0x4200, 0x11200, 0, true, {3, 0x5F3D, 0x4600}};
constexpr module_layout usbcode_layout{0x2100, 0x11200, 0x13300, 0x11200, false, {4, 0x5F6B, 0}};
// In the order of the netlist file's parts: NANO, MICRO, FPGA.
constexpr module_layout netlist_layouts[3] = {
    {1024, 0x13C00, 0x14000, 0x13C00, false, {6, 0x5F6D, 0}},
    {0x900, 0x13300, 0x13C00, 0x13300, false, {5, 0x5F6C, 0}},
    {0x2BD00, 0x14000, 0x3FD00, 0x14000, true, {7, 0x5F6A, 0}},
};

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

class flash_fwrite : public flash_sub_command {
public:
    flash_fwrite() : flash_sub_command("fwrite", " writes flash modules from file") {}

protected:
    bool accepts(std::size_t count) const override { return count == 4; }

    void work(const word_list& words, serialbuf& link) override {
        std::optional<module_kind> kind = find_module_kind(words[2]);
        if (!kind) {
            fail("unknown module kind \"" + words[2] + "\" (all, firmware, usbcode, netlist or boot)");
            return;
        }
        if (std::string problem = regular_file_problem(words[3]);
            !problem.empty() && !problem.starts_with("cannot open")) {
            fail(words[3] + ": " + problem);
            return;
        }
        std::ifstream file(words[3], std::ios::binary);
        if (!file) {
            fail("cannot open " + words[3]);
            return;
        }
        if (*kind == module_kind::netlist) {
            write_netlist(file, link);
            return;
        }
        std::unique_ptr<SRecModule> module = load_srecord_module(file, *kind);
        if (!module->is_valid()) {
            fail(words[3] + ": " + module->error());
            return;
        }
        if (fits(*module, layout_of(*kind), module_kind_word(*kind))) {
            write_module(*module, layout_of(*kind), module_kind_word(*kind), link);
        }
    }

private:
    static const module_layout& layout_of(module_kind kind) {
        switch (kind) {
        case module_kind::boot:
            return boot_layout;
        case module_kind::firmware:
            return firmware_layout;
        case module_kind::usbcode:
            return usbcode_layout;
        default:
            return all_layout;
        }
    }

    void write_netlist(std::istream& file, serialbuf& link) {
        netlist_file netlist = load_netlist(file);
        if (!netlist.valid) {
            fail(netlist.error);
            return;
        }
        for (std::size_t part = 0; part < netlist.parts.size(); ++part) {
            const std::string what = "netlist part \"" + std::string(netlist_part_names[part]) + "\"";
            // A part over its limit is skipped and the others still go in; a board failure ends the write.
            if (fits(netlist.parts[part], netlist_layouts[part], what) &&
                !write_module(netlist.parts[part], netlist_layouts[part], what, link)) {
                return;
            }
        }
    }

    bool fits(const FlashModule& module, const module_layout& layout, const std::string& what) {
        if (module.size() <= layout.size_limit) {
            return true;
        }
        fail(what + " is " + hex(module.size()) + " bytes, more than its " + hex(layout.size_limit) +
             "; not programmed");
        return false;
    }

    // Programs the module, has the board check it by CRC, then records it in its table row; a module
    // the board failed is never recorded. Returns false when the board failed it.
    bool write_module(const FlashModule& module, const module_layout& layout, const std::string& what,
                      serialbuf& link) {
        engine_clock& clock = context_->clock();
        flash_progress progress;
        if (layout.shows_progress) {
            progress.byte = progress_byte();
        }
        std::string failure =
            program_range(link, clock, module, layout.start, layout.end, layout.offset, progress);
        if (failure.empty()) {
            failure = verify_range(link, layout.start, layout.end,
                                   module_range_crc(module, layout.start, layout.end, layout.offset));
        }
        if (!failure.empty()) {
            if (layout.row.index != 0) {
                failure += "; table entry " + std::to_string(layout.row.index) + " left unchanged";
            }
            fail(what + ": " + failure);
            return false;
        }
        if (layout.row.index != 0) {
            failure =
                update_table_entry(link, clock, module, layout.start, layout.end, layout.offset, layout.row);
            if (!failure.empty()) {
                fail(what + ": " + failure);
                return false;
            }
        }
        return true;
    }
};

class flash_mct : public flash_sub_command {
public:
    flash_mct() : flash_sub_command("mct", " displays flash Module Control Table") {}

protected:
    bool accepts(std::size_t) const override { return true; }
    void work(const word_list& words, serialbuf& link) override {
        if (words.size() == 3) {
            index_ = number_word(words[2]);
        }
        if (!table_.read(link)) {
            fail("the Module Control Table could not be read");
        }
    }

private:
    FlashMCT table_;
    std::uint32_t index_ = 0;
};

class flash_read : public flash_sub_command {
public:
    flash_read() : flash_sub_command("read", " reads flash memory range") {}

protected:
    bool accepts(std::size_t count) const override { return count == 4; }
    void work(const word_list& words, serialbuf& link) override {
        FmDumpCmd(number_word(words[2]), number_word(words[3])).exchange(link);
    }
};

// Also the front end's ready test: the progress byte ends at 1 only when the monitor answers ready.
class flash_status : public sub_command_base {
public:
    flash_status() : sub_command_base("status", " displays flash programming status") {}
    int execute(engine_context& context, const word_list&) override {
        flash_busy_scope busy(context.record());
        context.record().flash_progress.store(0);
        serialbuf& link = context.connection().buffer();
        FmStatusReply reply = FmStatusCmd().exchange(link);
        if (!reply.valid) {
            // No monitor answered: not "done" (1), which the front end takes for a ready monitor.
            status_ = -1;
            context.console()
                << "flash status: no reply from the board's flash monitor (a reset with the boot "
                   "button held starts it)\n";
            return -1;
        }
        if (reply.ready()) {
            context.record().flash_progress.store(1);
        }
        status_ = 1;
        return 0;
    }
};

class flash_command : public main_command_base {
public:
    flash_command() : main_command_base("flash", "flash commands") {
        add_sub_command(std::make_unique<flash_baud>());
        add_sub_command(std::make_unique<flash_crc>());
        add_sub_command(std::make_unique<flash_enable>());
        add_sub_command(std::make_unique<flash_goto>());
        add_sub_command(std::make_unique<flash_fread>());
        add_sub_command(std::make_unique<flash_fwrite>());
        add_sub_command(std::make_unique<flash_mct>());
        add_sub_command(std::make_unique<flash_read>());
        add_sub_command(std::make_unique<flash_status>());
    }
    int execute(engine_context& context, const word_list& words) override {
        return run_sub_command(context, words).result;
    }
};

} // namespace

void add_flash_commands(command_table& table) {
    table.add(std::make_unique<flash_command>());
}

} // namespace cldb
