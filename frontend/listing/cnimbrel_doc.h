// The listing document: a text file in a Textbuffer, parsed as an assembler listing when its name ends in
// ".LST" (any case), and tied to the emulator's register and breakpoint models for its gutter marks.
#pragma once

#include "frontend/document.h"
#include "frontend/listing/parsers.h"
#include "frontend/listing/textbuffer.h"

#include <memory>
#include <string>

namespace nimbrel {

class emulatormodel;

// The emulator seen through the buffer's owner interface.
class emulator_model_link : public TextEdit::emulator_link {
public:
    explicit emulator_model_link(emulatormodel& model) : model_(model) {}
    std::uint32_t program_counter_register() const override;
    bool breakpoint_set(int address) const override;
    void set_breakpoint(int address) override;
    void clear_breakpoint(int address) override;
    bool target_running() const override;

private:
    emulatormodel& model_;
};

class CNimbrelDoc : public document {
public:
    CNimbrelDoc(std::string template_name, std::string path_name);
    ~CNimbrelDoc() override;

    // True when the path names a listing (its last four characters are ".LST" in any case).
    static bool is_listing_path(const std::string& path);
    // Chooses the parser, loads the file and, when the model is set up, observes its registers and
    // breakpoints. Null when the file cannot be read.
    static std::shared_ptr<CNimbrelDoc> open(const std::string& template_name, const std::string& path,
                                             emulatormodel* model);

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
