// The listing document: a text file in a Textbuffer, parsed as an assembler listing when its name ends in
// ".LST" (any case), and tied to the emulator's register and breakpoint models for its gutter marks.
#pragma once

#include "frontend/document.h"
#include "frontend/listing/parsers.h"
#include "frontend/listing/textbuffer.h"
#include "frontend/read_demand.h"

#include <functional>
#include <memory>
#include <string>

namespace nimbrel {

class debug_session;
class emulatormodel;

// The emulator seen through the buffer's owner interface.
class emulator_model_link : public TextEdit::emulator_link {
public:
    // `loaded` says whether the text is the listing of the program on the board; none means it is.
    // `session` holds the breakpoints the user disabled (none: no line shows one).
    emulator_model_link(emulatormodel& model, std::function<bool()> loaded,
                        const debug_session* session = nullptr);
    std::uint32_t program_counter_register() const override;
    bool shows_program_counter() const override { return !loaded_ || loaded_(); }
    bool breakpoint_set(int address) const override;
    void set_breakpoint(int address) override;
    void clear_breakpoint(int address) override;
    bool breakpoint_disabled(int address) const override;
    bool target_running() const override;
    bool program_counter_known() const override;
    int halt_address() const override;

private:
    emulatormodel& model_;
    std::function<bool()> loaded_;
    const debug_session* session_;
    // While the listing is open it needs the program counter and the breakpoints for its marks.
    read_claim claim_;
};

class CNimbrelDoc : public document {
public:
    CNimbrelDoc(std::string template_name, std::string path_name);
    ~CNimbrelDoc() override;

    // True when the path names a listing (its last four characters are ".LST" in any case).
    static bool is_listing_path(const std::string& path);
    // Chooses the parser, loads the file and, when the model is set up, observes its registers and
    // breakpoints (and the session's disabled ones). `loaded` tells whether the file is the listing of the
    // program on the board (none: it always is). Null when the file cannot be read.
    static std::shared_ptr<CNimbrelDoc> open(const std::string& template_name, const std::string& path,
                                             emulatormodel* model, std::function<bool()> loaded = {},
                                             debug_session* session = nullptr);

    // The file name, and for a listing that is not the loaded program's a word that says so.
    std::string window_title() const override;
    // Whether the program counter is shown here (the listing of the loaded program, or no model).
    bool shows_program_counter() const { return !link_ || link_->shows_program_counter(); }

    TextEdit::Textbuffer& buffer() { return buffer_; }
    const TextEdit::Textbuffer& buffer() const { return buffer_; }
    bool is_listing() const { return buffer_.parser() == &listing_parser_; }

private:
    TextEdit::DefaultParser default_parser_;
    TextEdit::ListingParser listing_parser_;
    std::unique_ptr<emulator_model_link> link_;
    TextEdit::Textbuffer buffer_;
};

} // namespace nimbrel
