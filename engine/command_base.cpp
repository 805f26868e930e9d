#include "engine/command_base.h"

namespace cldb {

command_base::command_base(std::string name, std::string help)
    : name_(std::move(name)), help_(std::move(help)) {}

void command_base::visit(const std::string& path) {
    for (auto& [sub_name, sub_command] : sub_commands_) {
        sub_command->visit(path + " " + name_ + " ");
    }
}

int command_base::execute(engine_context&, const word_list&) {
    return 0;
}

int command_base::print_result(std::ostream& out) {
    out << "return " << name_ << " status " << std::dec << status_;
    return 0;
}

command_base::group_run command_base::run_sub_command(engine_context& context, const word_list& words) {
    if (words.size() < 2) {
        return {};
    }
    auto found = sub_commands_.find(words[1]);
    if (found == sub_commands_.end()) {
        return {};
    }
    group_run run{found->second.get(), found->second->execute(context, words)};
    status_ = run.sub_command->status();
    return run;
}

std::vector<command_base*> command_table::find(const std::string& word) const {
    std::vector<command_base*> found;
    for (auto entry = commands_.lower_bound(word); entry != commands_.end(); ++entry) {
        if (entry->first.compare(0, word.size(), word) != 0) {
            break;
        }
        found.push_back(entry->second.get());
    }
    return found;
}

} // namespace cldb
