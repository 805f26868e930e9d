// The engine's command framework: every command is a static object with a name, a status and a result
// line; top-level commands register themselves by name, sub-commands join their group's table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cldb {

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
    virtual int execute(const word_list& words);
    // Writes the result text of the last run. The default is "return <name> status <status>".
    virtual int print_result(std::ostream& out);

    const std::string& name() const { return name_; }
    const std::string& help() const { return help_; }
    std::int32_t status() const { return status_; }
    const std::array<std::uint8_t, 2048>& reply() const { return reply_; }
    using sub_command_table = std::map<std::string, command_base*>;
    const sub_command_table& sub_commands() const { return sub_commands_; }

    // Inserts a sub-command into this group's table (called by the sub-command's constructor).
    void add_sub_command(command_base& sub_command);

protected:
    // Group execution: word 1 selects a sub-command by exact name, which runs with the same words; its
    // status becomes the group's. Fewer than two words: 1; an unknown word 1: nothing, 0.
    int execute_group(const word_list& words);
    // True when word 0 is exactly this command's full name (the "exact" commands check it).
    bool word0_is_name(const word_list& words) const { return !words.empty() && words[0] == name_; }

    std::string name_;
    std::string help_;
    std::int32_t status_ = 0;
    std::array<std::uint8_t, 2048> reply_{};
    sub_command_table sub_commands_;
};

// A top-level command: its constructor registers it in the command registry.
class main_command_base : public command_base {
public:
    main_command_base(std::string name, std::string help);
};

// A sub-command: its constructor inserts it into its group's table; it is not in the registry.
class sub_command_base : public command_base {
public:
    sub_command_base(command_base& group, std::string name, std::string help);
};

// The engine's exception; the dispatcher catches it (and any other) and skips the rest of the command.
class CldbException : public std::exception {
public:
    CldbException() = default;
    explicit CldbException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_ = "cldb command line debugger error";
};

// The registry of top-level commands, ordered by name; created on first use so that static
// initialisers anywhere may register.
std::map<std::string, command_base*>& command_registry();

// Every registered command whose name begins with `word`, in name order.
std::vector<command_base*> find_commands(const std::string& word);

} // namespace cldb
