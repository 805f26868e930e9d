// "reg" with its register sub-commands, and "lregwrite", which writes the edited shadow to the board.
#include "commands/command_groups.h"
#include "engine/batch.h"
#include "engine/board_exchange.h"
#include "engine/memory_map.h"
#include "engine/number.h"
#include "wire/requests.h"

#include <cstdio>
#include <cstring>

namespace cldb {

namespace {

namespace form = wire::register_form;

// Writes one register: "G" letter value; PC takes two exchanges.
class register_write_command : public sub_command_base {
public:
    register_write_command(const char* name, std::uint8_t letter)
        : sub_command_base(name, ""), letter_(letter) {}

    int execute(engine_context& context, const word_list& words) override {
        // Exactly three words: "reg", the register name and the value.
        if (words.size() != 3) {
            return wrong_form(context, "give one value");
        }
        host_stream& stream = context.connection();
        std::int32_t value = read_number(words[2]);
        bool answered = true;
        // PC is written in two exchanges, low byte first with pc_low, then high byte with pc_high.
        // Value 0x1234 sends 0x34, then 0x12.
        if (letter_ == form::pc_low) {
            answered = whole_reply(
                stream,
                exchange(stream,
                         {wire::request::registers, form::pc_low, static_cast<std::uint8_t>(value & 0xFF)},
                         reply_.data(), 8),
                8);
            // Clears leftover input between the two PC exchanges, so the second reply is read from
            // its start.
            stream.clear();
        }
        const std::uint8_t letter = letter_ == form::pc_low ? form::pc_high : letter_;
        // For PC, (value / 256) & 0xFF takes bits 8-15. Other registers get only the low 8 bits,
        // so 0x1FF writes 0xFF.
        const std::int32_t byte = letter_ == form::pc_low ? (value / 256) & 0xFF : value & 0xFF;
        // The exchange comes before && answered, so the high byte is still sent after a failed
        // low-byte exchange. A short reply to either leaves answered false.
        answered =
            whole_reply(stream,
                        exchange(stream, {wire::request::registers, letter, static_cast<std::uint8_t>(byte)},
                                 reply_.data(), 8),
                        8) &&
            answered;
        // A write whose record did not come back may or may not have happened: the group must not
        // show the old record as its result.
        answered_ = answered;
        // The signed first byte of the last reply is the write's status.
        return answered ? static_cast<std::int8_t>(reply_[0]) : -1;
    }
    // The reg group and lregwrite read this after execute to decide whether the reply can be shown
    // as a result.
    bool answered() const { return answered_; }

    int print_result(std::ostream& out) override {
        print_status_line(out, reply_.data());
        return 0;
    }

private:
    std::uint8_t letter_;
    bool answered_ = true;
};

class regA_command : public register_write_command {
public:
    regA_command() : register_write_command("A", wire::register_form::a) {}
};
class regB_command : public register_write_command {
public:
    regB_command() : register_write_command("B", wire::register_form::b) {}
};
class regX_command : public register_write_command {
public:
    regX_command() : register_write_command("X", wire::register_form::x) {}
};
class regPSP_command : public register_write_command {
public:
    regPSP_command() : register_write_command("PSP", wire::register_form::psp) {}
};
class regDSP_command : public register_write_command {
public:
    regDSP_command() : register_write_command("DSP", wire::register_form::dsp) {}
};
// PC: the low byte selects the low-then-high pair of exchanges.
class regPC_command : public register_write_command {
public:
    regPC_command() : register_write_command("PC", wire::register_form::pc_low) {}
};

class regs_command : public main_command_base {
public:
    regs_command() : main_command_base("reg", "register commands") {
        add_sub_command(std::make_unique<regA_command>());
        add_sub_command(std::make_unique<regB_command>());
        add_sub_command(std::make_unique<regX_command>());
        add_sub_command(std::make_unique<regPSP_command>());
        add_sub_command(std::make_unique<regDSP_command>());
        add_sub_command(std::make_unique<regPC_command>());
    }

    // With only "reg", the register record is read. Otherwise a sub-command writes one register
    // and the group takes that write's reply as its own result.
    int execute(engine_context& context, const word_list& words) override {
        status_ = -1;
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        // Reset on each run, so an earlier wrong form does not hide this run's line.
        answered_ = true;
        shown_ = true;
        if (words.size() == 1) {
            answered_ = exchange_register_record(context, wire::request::registers, wire::register_form::read,
                                                 reply_.data());
            return answered_ ? static_cast<std::int8_t>(reply_[0]) : -1;
        }
        group_run run = run_sub_command(context, words);
        // A null sub-command means the name was not found. A result of 1 is treated as a wrong
        // form.
        if (run.sub_command == nullptr || run.result == 1) {
            // A wrong form said so; no register line stands for it.
            shown_ = false;
            return 1;
        }
        // Every sub-command of "reg" is a register write.
        auto& written = static_cast<register_write_command&>(*run.sub_command);
        answered_ = written.answered();
        // Copies the first 20 bytes of the write's reply, so the group's printed record is the one
        // the write brought back.
        std::memcpy(reply_.data(), written.reply().data(), 20);
        // The windows are told the registers changed even when the write got no complete reply.
        context.notify(notify_registers);
        return run.result;
    }

    int print_result(std::ostream& out) override {
        // Nothing is printed after a wrong form. answered_ goes to print_record_result, so an
        // unanswered read or write does not show the old record.
        if (shown_ && !wrong_form_given()) {
            print_record_result(out, answered_, reply_.data(), name_);
        }
        return 0;
    }

private:
    bool answered_ = true;
    bool shown_ = true;
};

class lregs_write_command : public main_command_base {
public:
    // Keeps the reg group by reference to reuse its register sub-commands. Both commands live in
    // the same table, reg added first.
    explicit lregs_write_command(const regs_command& reg) : main_command_base("lregwrite", ""), reg_(reg) {}

    int execute(engine_context& context, const word_list& words) override {
        status_ = -1;
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        const auto& values = context.record().registers;
        // Five registers, written in this fixed order, with values from the shared record's edited
        // shadow.
        const std::pair<const char*, std::uint16_t> writes[] = {
            {"A", values.a}, {"X", values.x}, {"DSP", values.dsp}, {"PC", values.pc}, {"PSP", values.psp}};
        answered_ = true;
        for (const auto& [name, value] : writes) {
            char text[32];
            // Builds the words a user would type, e.g. "reg PC 0x1a2", so each value goes through
            // the normal sub-command, including the two PC exchanges.
            std::snprintf(text, sizeof text, "reg %s 0x%x", name, static_cast<unsigned>(value));
            word_list register_words = split_words(text);
            // at() looks up the exact name; each name here is one that regs_command registered.
            command_base& write = *reg_.sub_commands().at(name);
            write.execute(context, register_words);
            // One unanswered write makes the whole command fail, but the remaining writes still
            // run.
            answered_ = answered_ && static_cast<register_write_command&>(write).answered();
        }
        return answered_ ? 0 : -1;
    }

    int print_result(std::ostream& out) override {
        if (wrong_form_given()) {
            return 0;
        }
        if (!answered_) {
            print_no_reply_line(out, name_);
            return 0;
        }
        // Its own record is never filled: the line shows zeros whatever was written.
        print_status_line(out, reply_.data());
        return 0;
    }

private:
    const regs_command& reg_;
    bool answered_ = true;
};

} // namespace

register_commands add_register_commands(command_table& table) {
    // reg is added first, and the lregwrite added next keeps a reference to it; both references
    // are returned to the caller.
    auto& reg = table.add(std::make_unique<regs_command>());
    auto& lregwrite = table.add(std::make_unique<lregs_write_command>(reg));
    return {reg, lregwrite};
}

} // namespace cldb
