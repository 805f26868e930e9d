/*
 * Gives commands their default behaviour, dispatches a group to its sub-commands and finds
 * top-level commands by prefix in the table's sorted map.
 */
#include "engine/command_base.h"

#include "engine/engine_context.h"

namespace cldb {

command_base::command_base(std::string name, std::string help)
    : name_(std::move(name)), help_(std::move(help)) {}

void command_base::visit(const std::string& path) {
    for (auto& [sub_name, sub_command] : sub_commands_) {
        // The path grows by the group's name; for example, visit("") on "memory" passes " memory "
        // to each sub-command.
        sub_command->visit(path + " " + name_ + " ");
    }
}

int command_base::execute(engine_context&, const word_list&) {
    // The base command does nothing and succeeds.
    return 0;
}

int command_base::print_result(std::ostream& out) {
    out << "return " << name_ << " status " << std::dec << status_;
    return 0;
}

int command_base::wrong_form(engine_context& context, const std::string& problem) {
    status_ = -1;
    wrong_form_ = true;
    context.console() << full_name() << ": " << problem << "\n";
    context.report(result_status::wrong_form, full_name() + ": " + problem);
    return 1;
}

std::string command_base::sub_command_names() const {
    std::string names;
    for (const auto& [sub_name, sub_command] : sub_commands_) {
        // Names come in map order, joined as "fwrite, read".
        names += (names.empty() ? "" : ", ") + sub_name;
    }
    return names;
}

command_base::group_run command_base::run_sub_command(engine_context& context, const word_list& words) {
    if (words.size() < 2) {
        return {nullptr, wrong_form(context, "give one of " + sub_command_names())};
    }
    auto found = sub_commands_.find(words[1]);
    if (found == sub_commands_.end()) {
        return {nullptr,
                wrong_form(context, "no sub-command \"" + words[1] + "\" (" + sub_command_names() + ")")};
    }
    // The sub-command gets the whole word list, word 0 and the group's word included.
    group_run run{found->second.get(), found->second->execute(context, words)};
    status_ = run.sub_command->status();
    return run;
}

std::vector<command_base*> command_table::find(const std::string& word) const {
    std::vector<command_base*> found;
    // The map is sorted, so names that begin with the word follow lower_bound one after another.
    // For example, "ref" gives "refresh" and "refreshall" and then stops at "reg". An empty word
    // matches every command.
    for (auto entry = commands_.lower_bound(word); entry != commands_.end(); ++entry) {
        if (entry->first.compare(0, word.size(), word) != 0) {
            break;
        }
        if (entry->second->full_name_only() && entry->first != word) {
            continue;
        }
        found.push_back(entry->second.get());
    }
    return found;
}

} // namespace cldb
