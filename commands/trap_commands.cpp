// "trap": the user's breakpoints as set, on a source line, a label or an address, with conditions, hit
// rules and log messages; they follow the program from download to download. Selected only by its full
// name, so "t" and every other prefix keep selecting what they did ("b" still selects "break").
#include "commands/command_groups.h"
#include "commands/command_words.h"
#include "commands/target_control.h"
#include "commands/trap_host.h"
#include "engine/memory_map.h"
#include "engine/number.h"

#include <cctype>
#include <sstream>

namespace cldb {

namespace {

// Joins the words from index `from` to the end with single spaces, so an expression or message
// typed as several words comes back as one text. For "trap condition 2 [count] == 5" and from 3 it
// gives "[count] == 5". The result is empty when from is at or past the end.
std::string joined(const word_list& words, std::size_t from) {
    std::string text;
    for (std::size_t index = from; index < words.size(); ++index) {
        text += (text.empty() ? "" : " ") + words[index];
    }
    return text;
}

// The stem of the program the symbols came from ("counter" for "examples/counter.sym").
std::string program_of(const symbol_table& symbols) {
    // Strips the folders, split at either kind of slash, and then everything from the last dot. A
    // name without a dot is kept whole.
    std::string origin = symbols.origin();
    const std::size_t slash = origin.find_last_of("/\\");
    if (slash != std::string::npos) {
        origin = origin.substr(slash + 1);
    }
    return origin.substr(0, origin.rfind('.'));
}

// The command object is reused for every call. out_ and last_problem_ carry one call's text from
// execute to print_result and to the report, so execute clears out_ before each run.
class trap_command : public main_command_base {
public:
    trap_command()
        : main_command_base("trap", "breakpoints on lines, labels or addresses with conditions, hit counts "
                                    "and log messages") {
        full_name_only_ = true;
    }

    int execute(engine_context& context, const word_list& words) override {
        out_.str("");
        start_line(context);
        status_ = run(context, words);
        // Status 1 marks a wrong form, such as the usage or a bad argument. Any other non-zero
        // status, which the helpers give as -1, is a failure after the form was right. Both hand
        // the last problem text to the report.
        if (status_ != 0) {
            context.report(status_ == 1 ? result_status::wrong_form : result_status::failed, last_problem_);
        }
        return status_;
    }

    int print_result(std::ostream& out) override {
        out << out_.str();
        return 0;
    }

private:
    // Records the text for the report and also puts it in the printed output. The default status 1
    // marks a form error; callers pass -1 when the board failed or the breakpoint is missing.
    int problem(const std::string& text, int status = 1) {
        last_problem_ = text;
        out_ << "trap: " << text << "\n";
        return status;
    }

    // Dispatches on the second word. Fewer than two words, or an unknown word, ends in the usage
    // text.
    int run(engine_context& context, const word_list& words) {
        if (words.size() < 2) {
            return problem(usage);
        }
        const std::string& what = words[1];
        if (what == "line" || what == "label" || what == "address") {
            return add(context, words);
        }
        if (what == "list") {
            return list(context);
        }
        if (what == "condition" || what == "hits" || what == "log") {
            return change(context, words);
        }
        if (what == "enable" || what == "disable" || what == "delete") {
            return switch_state(context, words);
        }
        return problem("\"" + what + "\" is not a trap word; " + usage);
    }

    int add(engine_context& context, const word_list& words) {
        trap entry;
        const std::string& what = words[1];
        const std::string where = joined(words, 2);
        if (where.empty()) {
            return problem("give the " + std::string(what == "line"    ? "FILE:LINE"
                                                     : what == "label" ? "label"
                                                                       : "address"));
        }
        if (what == "line") {
            // Two forms are accepted. "trap line FILE LINE", exactly four words, takes file and
            // line as given. Otherwise the joined text is split at its last colon, so
            // "src/counter.asm:22" gives "src/counter.asm" and "22". With no colon, the whole text
            // becomes the file and the line text is empty.
            const std::size_t colon = words.size() == 4 ? std::string::npos : where.rfind(':');
            const std::string file = words.size() == 4 ? words[2] : where.substr(0, colon);
            const std::string line =
                words.size() == 4 ? words[3]
                                  : where.substr(colon == std::string::npos ? where.size() : colon + 1);
            // The line must be a whole number from 1 to 1000000. The upper bound also keeps the
            // later cast to int in range.
            if (file.empty() || !is_whole_number(line) || std::stoll(line) <= 0 ||
                std::stoll(line) > 1000000) {
                return problem("a line is FILE:LINE, a source file and a line number from 1");
            }
            entry.kind = trap::place::line;
            entry.file = file;
            entry.line = static_cast<int>(std::stoll(line));
        } else if (what == "label") {
            entry.kind = trap::place::label;
            entry.label = where;
        } else {
            std::optional<std::uint32_t> address = parse_address_number(where);
            // Only program memory addresses are accepted. A text that is not a number, such as a
            // label name, gets a pointer to the label form.
            if (!address || *address > 0x3FFF) {
                return problem("\"" + where +
                               "\" is not an address in program memory (0 to 3FFFh); a label is "
                               "\"trap label NAME\"");
            }
            entry.kind = trap::place::address;
            entry.given_address = *address;
        }
        const auto symbols = context.record().debug().symbols();
        // The breakpoint records which program it was set for: the stem of the symbol file's
        // origin.
        entry.program = program_of(*symbols);
        // The armed addresses are taken before the edit, so that placed can send the board only
        // what changed.
        const std::vector<std::uint32_t> before = context.record().debug().traps().armed_addresses();
        int id = 0;
        context.record().debug().edit_traps(
            [&](trap_book& book) { id = book.add(std::move(entry), *symbols); });
        context.result().values = {static_cast<std::uint32_t>(id)};
        return placed(context, before, id);
    }

    // Puts the board in line (when one is connected) and says where the breakpoint is now.
    int placed(engine_context& context, const std::vector<std::uint32_t>& before, int id) {
        // Without a connection nothing is sent and the call succeeds. The breakpoint is listed
        // either way, and a board that refused it turns the result into a failure (-1) after the
        // listing.
        bool ok = true;
        if (context.open_connection() != nullptr) {
            ok = place_traps(context, before);
        }
        context.notify(notify_traps);
        const trap_book book = context.record().debug().traps();
        if (const trap* entry = book.find(id)) {
            out_ << "trap " << describe_trap(*entry) << "\n";
        }
        return ok ? 0 : problem("the board did not take the breakpoint", -1);
    }

    std::optional<int> id_of(const word_list& words) {
        // The breakpoint number is the third word. The result is empty when that word is missing
        // or is not a whole number.
        if (words.size() < 3 || !is_whole_number(words[2])) {
            return std::nullopt;
        }
        return static_cast<int>(std::stoll(words[2]));
    }

    int change(engine_context& context, const word_list& words) {
        const std::optional<int> id = id_of(words);
        if (!id) {
            return problem("give the breakpoint's number: trap " + words[1] + " N ...");
        }
        // Everything after the number is the new condition, hit rule or message. An empty text
        // clears a condition or a log message without compiling anything.
        const std::string text = joined(words, 3);
        const auto symbols = context.record().debug().symbols();
        std::optional<hit_rule> rule;
        if (words[1] == "hits") {
            std::string why;
            // Each new text is checked before the book is touched, so a rule or expression that
            // fails leaves the breakpoint as it was.
            rule = hit_rule::parse(text, why);
            if (!rule) {
                return problem(why);
            }
        } else if (words[1] == "condition" && !text.empty()) {
            auto compiled = trap_expression::compile(text, *symbols, symbols->empty());
            if (auto* error = std::get_if<expression_error>(&compiled)) {
                return problem("condition \"" + text + "\": " + error->describe());
            }
        } else if (words[1] == "log" && !text.empty()) {
            auto compiled = trap_message::compile(text, *symbols, symbols->empty());
            if (auto* error = std::get_if<expression_error>(&compiled)) {
                return problem("log message \"" + text + "\": " + error->describe());
            }
        }
        bool found = false;
        context.record().debug().edit_traps([&](trap_book& book) {
            trap* entry = book.find(*id);
            if (entry == nullptr) {
                return;
            }
            found = true;
            if (words[1] == "hits") {
                entry->hits = *rule;
            } else if (words[1] == "condition") {
                entry->condition = text;
            } else {
                entry->log_message = text;
            }
            // Any change restarts the hit count and recompiles the entry against the current
            // symbols.
            entry->hit_count = 0;
            trap_book::compile(*entry, *symbols);
        });
        // found stays false when the number names no breakpoint. That is a failure (-1), not a
        // form error.
        if (!found) {
            return problem("there is no breakpoint " + std::to_string(*id), -1);
        }
        context.notify(notify_traps);
        const trap_book book = context.record().debug().traps();
        out_ << "trap " << describe_trap(*book.find(*id)) << "\n";
        return 0;
    }

    int switch_state(engine_context& context, const word_list& words) {
        // Exactly three words are required, as in "trap delete all" or "trap enable 3". With all,
        // found starts true, so the missing-number message below is reached only for a single
        // number.
        const bool all = words.size() == 3 && words[2] == "all";
        const std::optional<int> id = id_of(words);
        if (words.size() != 3 || (!all && !id)) {
            return problem("give the breakpoint's number or all: trap " + words[1] + " N");
        }
        const std::vector<std::uint32_t> before = context.record().debug().traps().armed_addresses();
        bool found = all;
        context.record().debug().edit_traps([&](trap_book& book) {
            if (words[1] == "delete") {
                if (all) {
                    // Deleting all replaces the whole book with a fresh empty one rather than
                    // removing entries one at a time.
                    book = trap_book{};
                } else {
                    found = book.remove(*id);
                }
                return;
            }
            // Entries are changed through find on the live book while the loop walks its list.
            // With all, every entry gets the new state.
            for (const trap& each : book.traps()) {
                if (all || each.id == *id) {
                    book.find(each.id)->enabled = words[1] == "enable";
                    found = true;
                }
            }
        });
        if (!found) {
            return problem("there is no breakpoint " + std::to_string(*id), -1);
        }
        if (words[1] == "delete") {
            // Deleting goes through place_traps with the old armed set, so the board clears the
            // bytes at addresses no breakpoint uses any more. Without a connection the delete
            // counts as done.
            const bool ok = context.open_connection() == nullptr || place_traps(context, before);
            context.notify(notify_traps);
            out_ << "trap: " << (all ? std::string("every breakpoint") : "breakpoint " + std::to_string(*id))
                 << " deleted\n";
            return ok ? 0 : problem("the board did not clear the breakpoint", -1);
        }
        if (all) {
            const bool ok = context.open_connection() == nullptr || place_traps(context, before);
            context.notify(notify_traps);
            // words[1] plus "d" gives "enabled" or "disabled".
            out_ << "trap: every breakpoint " << words[1] << "d\n";
            return ok ? 0 : problem("the board did not take the breakpoints", -1);
        }
        // A single enable or disable reuses placed, which arms or clears the address on the board
        // and lists the breakpoint.
        return placed(context, before, *id);
    }

    int list(engine_context& context) {
        const trap_book book = context.record().debug().traps();
        if (book.empty()) {
            out_ << "trap: no breakpoints\n";
        }
        for (const trap& each : book.traps()) {
            out_ << "trap " << describe_trap(each) << "\n";
        }
        return 0;
    }

    static constexpr const char* usage = "trap line FILE:LINE, trap label NAME, trap address ADDRESS, trap "
                                         "condition N EXPR, trap hits N RULE, "
                                         "trap log N MESSAGE, trap enable|disable|delete N|all, trap list";
    std::ostringstream out_;
    std::string last_problem_;
};

} // namespace

void add_trap_commands(command_table& table) {
    table.add(std::make_unique<trap_command>());
}

} // namespace cldb
