// The engine's command framework: a command has a name, a status and a result line; a group holds its
// sub-commands. Commands run against the engine context they are given and keep no global state.
#pragma once

#include "base/cldb_exception.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cldb {

class engine_context;

// One engine command: word 0 names the command, the rest are its arguments.
using word_list = std::vector<std::string>;

class command_base {
public:
    command_base(std::string name, std::string help);
    virtual ~command_base() = default;
    command_base(const command_base&) = delete;
    command_base& operator=(const command_base&) = delete;

    // A walk over the command tree; no engine path starts one.
    virtual void visit(const std::string& path);
    // Runs the command with the whole word list. Returns 0 done, 1 wrong form, -1 failure.
    virtual int execute(engine_context& context, const word_list& words);
    // The dispatcher calls it before each run of a command from the table.
    void start_run() { wrong_form_ = false; }
    // Writes the result text of the last run. The default is "return <name> status <status>".
    virtual int print_result(std::ostream& out);

    const std::string& name() const { return name_; }
    // "group sub" for a sub-command, else the name: how messages name the command.
    std::string full_name() const { return group_name_.empty() ? name_ : group_name_ + " " + name_; }
    const std::string& help() const { return help_; }
    // A command added after the prefix rule was fixed: only its full name selects it, so no word that
    // selected an older command (or nothing) selects it now.
    bool full_name_only() const { return full_name_only_; }
    std::int32_t status() const { return status_; }
    const std::array<std::uint8_t, 2048>& reply() const { return reply_; }
    using sub_command_table = std::map<std::string, std::unique_ptr<command_base>>;
    const sub_command_table& sub_commands() const { return sub_commands_; }

    // Puts a sub-command into this group's table and returns it.
    template <typename Command>
    Command& add_sub_command(std::unique_ptr<Command> sub_command) {
        Command& added = *sub_command;
        added.group_name_ = name_;
        sub_commands_[added.name()] = std::move(sub_command);
        return added;
    }

protected:
    // What a group's dispatch did: the sub-command that ran (null when word 1 names none) and what its
    // execute returned.
    struct group_run {
        command_base* sub_command = nullptr;
        int result = 0;
    };
    // The one group dispatch: word 1 selects a sub-command by exact name, which runs with the same words;
    // its status becomes the group's. Fewer than two words or an unknown word 1 runs nothing: the group
    // says so (wrong_form) and its status is -1.
    group_run run_sub_command(engine_context& context, const word_list& words);
    // A command given in a form it does not take: one line on the console ("NAME: problem"), status -1.
    // Returns 1, the execute result of a wrong form.
    int wrong_form(engine_context& context, const std::string& problem);
    // Whether the last run was a wrong form (its result line is then left out where it would show old
    // values).
    bool wrong_form_given() const { return wrong_form_; }
    // "a, b, c": the names of the sub-commands, for the wrong-form lines of a group.
    std::string sub_command_names() const;
    // True when word 0 is exactly this command's full name (the "exact" commands check it).
    bool word0_is_name(const word_list& words) const { return !words.empty() && words[0] == name_; }

    std::string name_;
    std::string group_name_;
    std::string help_;
    bool wrong_form_ = false;
    bool full_name_only_ = false;
    std::int32_t status_ = 0;
    std::array<std::uint8_t, 2048> reply_{};
    sub_command_table sub_commands_;
};

// A top-level command (one entry of the command table).
class main_command_base : public command_base {
public:
    using command_base::command_base;
};

// A sub-command: an entry of its group's table, not of the command table.
class sub_command_base : public command_base {
public:
    using command_base::command_base;
};

// The top-level commands by name. Built once, in one place, from every group's table; the engine reads it.
class command_table {
public:
    // Adds the command and returns it, so that a composite command can be handed the commands it runs.
    template <typename Command>
    Command& add(std::unique_ptr<Command> command) {
        Command& added = *command;
        commands_[added.name()] = std::move(command);
        return added;
    }
    // Every command whose name begins with `word`, in name order (word 0's prefix rule); a full-name-only
    // command only when `word` is its whole name.
    std::vector<command_base*> find(const std::string& word) const;
    const std::map<std::string, std::unique_ptr<command_base>>& commands() const { return commands_; }

private:
    std::map<std::string, std::unique_ptr<command_base>> commands_;
};

} // namespace cldb
