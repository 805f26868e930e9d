// What the "flash" sub-commands share: the busy-flag frame around a sub-command that needs a ready
// flash monitor, the line speed the board was last switched to, and the module table's rows.
#pragma once

#include "engine/command_base.h"
#include "engine/engine_context.h"
#include "formats/flash_mct.h"

#include <cstdint>
#include <string>

namespace cldb {

class serialbuf;

// The board's line speed as the last "flash baud" left it (0: never changed in this session), so a
// board that stops answering after it is blamed on the speed, not on the boot button.
struct flash_line_state {
    std::int32_t board_rate = 0;
};

// Why the flash monitor may not answer: the line speed when "flash baud" changed it away from the
// port's, else how the monitor is started.
std::string monitor_not_answering_hint(engine_context& context, const flash_line_state& line);

// The common frame of the sub-commands that need a ready monitor: busy flag cleared, a status exchange,
// the word count checked, the work, busy flag set; status 1 unless the monitor was not ready or the
// work failed.
class flash_sub_command : public sub_command_base {
public:
    flash_sub_command(const char* name, const char* help, const flash_line_state& line)
        : sub_command_base(name, help), line_(line) {}

    int execute(engine_context& context, const word_list& words) override;

protected:
    virtual bool accepts(std::size_t word_count) const = 0;
    virtual void work(const word_list& words, serialbuf& link) = 0;

    // A failure the user must hear about: status -1 and a line on the console.
    void fail(const std::string& message);

    engine_context& context() { return *context_; }
    // The message of the last failure of this run (empty when none).
    const std::string& last_failure() const { return last_failure_; }

private:
    const flash_line_state& line_;
    engine_context* context_ = nullptr;
    std::string last_failure_;
};

// The name of a table row's module ("firmware", "the table" for row 0, "empty" for an unused row).
std::string table_row_name(const FlashMCT& table, std::size_t index);

// Asks the board for the CRC of each listed module's range and publishes the rows in the shared record
// (flash_rows) with the notification; returns per row whether its CRC matched (row 0: the table CRC).
std::vector<bool> check_table_rows(engine_context& context, serialbuf& link, const FlashMCT& table);

// "firmware 01.02, Q8 code 01.01, ..." from a table: the versions of the modules it lists.
std::string table_versions_text(const FlashMCT& table);

// "0x4200"
std::string flash_hex(std::uint32_t value);

// The "flash fwrite" sub-command.
std::unique_ptr<command_base> make_flash_fwrite(const flash_line_state& line);

} // namespace cldb
