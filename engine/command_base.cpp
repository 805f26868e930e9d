#include "engine/command_base.h"

namespace cldb {

command_base::command_base(std::string name, std::string help)
    : name_(std::move(name)), help_(std::move(help)) {}

void command_base::visit(const std::string& path) {
    for (auto& [sub_name, sub_command] : sub_commands_) {
        sub_command->visit(path + " " + name_ + " ");
    }
}

int command_base::execute(const word_list&) {
    return 0;
}

int command_base::print_result(std::ostream& out) {
    out << "return " << name_ << " status " << std::dec << status_;
    return 0;
}

void command_base::add_sub_command(command_base& sub_command) {
    sub_commands_[sub_command.name()] = &sub_command;
}

int command_base::execute_group(const word_list& words) {
    if (words.size() < 2) {
        return 1;
    }
    auto found = sub_commands_.find(words[1]);
    if (found == sub_commands_.end()) {
        return 0;
    }
    int result = found->second->execute(words);
    status_ = found->second->status();
    return result;
}

main_command_base::main_command_base(std::string name, std::string help)
    : command_base(std::move(name), std::move(help)) {
    command_registry()[name_] = this;
}

sub_command_base::sub_command_base(command_base& group, std::string name, std::string help)
    : command_base(std::move(name), std::move(help)) {
    group.add_sub_command(*this);
}

std::map<std::string, command_base*>& command_registry() {
    // Deliberately never destroyed: commands in other translation units may outlive it otherwise.
    static auto* registry = new std::map<std::string, command_base*>;
    return *registry;
}

std::vector<command_base*> find_commands(const std::string& word) {
    std::vector<command_base*> found;
    const auto& registry = command_registry();
    for (auto entry = registry.lower_bound(word); entry != registry.end(); ++entry) {
        if (entry->first.compare(0, word.size(), word) != 0) {
            break;
        }
        found.push_back(entry->second);
    }
    return found;
}

} // namespace cldb
