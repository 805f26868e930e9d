// "flash fwrite KIND FILE": a module file into its flash range, page by page with progress, a cancel
// between pages, the board's CRC check and the table row; "all" only for a complete platform image.
// Every write goes into the maintenance log.
#include "commands/flash_sub_command.h"
#include "engine/memory_map.h"
#include "formats/flash_mct.h"
#include "formats/flash_monitor.h"
#include "formats/flash_writer.h"
#include "formats/maintenance_log.h"
#include "formats/module_file.h"
#include "formats/platform_image.h"
#include "formats/safe_files.h"

#include <ctime>
#include <fstream>
#include <limits>

namespace cldb {

namespace {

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

class flash_fwrite : public flash_sub_command {
public:
    explicit flash_fwrite(const flash_line_state& line)
        : flash_sub_command("fwrite", " writes flash modules from file", line) {}

protected:
    bool accepts(std::size_t count) const override { return count == 4; }

    void work(const word_list& words, serialbuf& link) override {
        memory_map& record = context().record();
        record.flash_cancel = 0;
        record.flash_pages_done = 0;
        record.flash_pages_total = 0;
        log_path_ = context().host().maintenance_log_path();
        before_.clear();
        if (!log_path_.empty()) {
            FlashMCT table;
            before_ = table.read(link) ? table_versions_text(table) : "no module table";
        }
        write(words, link);
        if (!log_path_.empty()) {
            log(words, link);
        }
    }

private:
    void write(const word_list& words, serialbuf& link) {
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
        if (*kind == module_kind::all) {
            // The whole flash holds the table that every later update needs: only an image that brings
            // its own table and modules may replace it.
            platform_check check = check_platform_image(*module);
            if (!check.complete) {
                fail(words[3] + " " + check.problem + "; nothing was written");
                return;
            }
        }
        const module_layout& layout = layout_of(*kind);
        if (fits(*module, layout, module_kind_word(*kind))) {
            total_pages_ = page_count(layout.start, layout.end);
            pages_before_ = 0;
            write_module(*module, layout, module_kind_word(*kind), link);
        }
    }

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
        total_pages_ = 0;
        for (const module_layout& layout : netlist_layouts) {
            total_pages_ += page_count(layout.start, layout.end);
        }
        pages_before_ = 0;
        for (std::size_t part = 0; part < netlist.parts.size(); ++part) {
            const std::string what = "netlist part \"" + std::string(netlist_part_names[part]) + "\"";
            // A part over its limit is skipped and the others still go in; a board failure ends the write.
            if (fits(netlist.parts[part], netlist_layouts[part], what) &&
                !write_module(netlist.parts[part], netlist_layouts[part], what, link)) {
                return;
            }
            pages_before_ += page_count(netlist_layouts[part].start, netlist_layouts[part].end);
        }
    }

    bool fits(const FlashModule& module, const module_layout& layout, const std::string& what) {
        if (module.size() <= layout.size_limit) {
            return true;
        }
        fail(what + " is " + flash_hex(module.size()) + " bytes, more than its " +
             flash_hex(layout.size_limit) + "; not programmed");
        return false;
    }

    // Progress over the whole command's pages, published after each page; the window's cancel flag
    // stops the write before the next one.
    flash_progress progress_for(const module_layout& layout) {
        flash_progress progress;
        if (layout.shows_progress) {
            progress.byte = &context().record().flash_progress;
        }
        progress.page_written = [this](std::uint32_t written, std::uint32_t) {
            memory_map& record = context().record();
            record.flash_pages_total = total_pages_;
            record.flash_pages_done = pages_before_ + written;
            context().notify(notify_flash_progress);
            return record.flash_cancel == 0;
        };
        return progress;
    }

    // Programs the module, has the board check it by CRC, then records it in its table row; a module
    // the board failed is never recorded. Returns false when the board failed it.
    bool write_module(const FlashModule& module, const module_layout& layout, const std::string& what,
                      serialbuf& link) {
        engine_clock& clock = context().clock();
        std::string failure =
            program_range(link, clock, module, layout.start, layout.end, layout.offset, progress_for(layout));
        if (failure.empty()) {
            failure = verify_range(link, layout.start, layout.end,
                                   module_range_crc(module, layout.start, layout.end, layout.offset));
        }
        if (!failure.empty()) {
            if (layout.row.index != 0) {
                failure += "; table entry " + std::to_string(layout.row.index) + " left unchanged";
            }
            fail(what + ": " + failure);
            report_state(link);
            return false;
        }
        if (layout.row.index != 0) {
            failure =
                update_table_entry(link, clock, module, layout.start, layout.end, layout.offset, layout.row);
            if (!failure.empty()) {
                fail(what + ": " + failure);
                report_state(link);
                return false;
            }
        }
        return true;
    }

    // After a write that stopped halfway: what the board holds now, so the user knows what to restore.
    void report_state(serialbuf& link) {
        FlashMCT table;
        std::ostream& out = context().console();
        if (!table.read(link)) {
            const std::string line =
                "flash fwrite: the board stays in its flash monitor; its Module Control Table "
                "cannot be read: restore it with flash enable and flash fwrite all and the "
                "platform image";
            out << line << "\n";
            context().result().message += "\n" + line;
            return;
        }
        std::vector<bool> valid = check_table_rows(context(), link, table);
        std::string good;
        std::string bad;
        for (std::size_t index = 1; index < table.count(); ++index) {
            if (table.entry(index).module_id == 0) {
                continue;
            }
            std::string& list = valid[index] ? good : bad;
            list += (list.empty() ? "" : ", ") + table_row_name(table, index);
        }
        const std::string line = "flash fwrite: the board stays in its flash monitor; valid: " +
                                 (good.empty() ? std::string("none") : good) +
                                 "; not valid: " + (bad.empty() ? std::string("none") : bad);
        out << line << "\n";
        context().result().message += "\n" + line;
    }

    void log(const word_list& words, serialbuf& link) {
        maintenance_record entry;
        entry.operation = "flash fwrite " + words[2];
        entry.port = context().port().port_name();
        entry.before = before_;
        FlashMCT table;
        entry.after = table.read(link) ? table_versions_text(table) : "no module table";
        entry.file = words[3];
        entry.result = status_ == 1 ? "done" : "failed: " + last_failure();
        std::string problem = append_maintenance_line(log_path_, maintenance_line(entry, std::time(nullptr)));
        if (!problem.empty()) {
            context().console() << "flash fwrite: the maintenance log: " << problem << "\n";
            context().report(result_status::failed, "flash fwrite: the maintenance log: " + problem);
        }
    }

    std::uint32_t total_pages_ = 0;
    std::uint32_t pages_before_ = 0;
    std::string log_path_;
    std::string before_;
};

} // namespace

std::unique_ptr<command_base> make_flash_fwrite(const flash_line_state& line) {
    return std::make_unique<flash_fwrite>(line);
}

} // namespace cldb
