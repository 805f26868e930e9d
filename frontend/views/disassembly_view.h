// The Disassembly window: program memory decoded with the board's instruction table, code labels as
// headings and as branch operands ("call bump"), the PC mark and breakpoint gutter as in a listing, and
// every listing command (F9, Run to Cursor, Find, Go to). It follows the program counter, and comes to
// the front after a stop when no open listing holds the PC.
#pragma once

#include "base/simple_subject.h"
#include "frontend/listing/cnimbrel_doc.h"
#include "frontend/listing/code_view.h"
#include "frontend/read_demand.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cldb {
class symbol_table;
}

namespace nimbrel {

// The text of the window: one line per instruction in the listing's form ("000C 90 17 [10]  call
// bump"), a heading line before each code label, and one line for each run of 16 or more erased bytes
// (FFh). Decoding restarts at every label and at `pc`, so they always begin a line.
std::vector<std::string> disassembly_lines(std::span<const std::uint8_t> program,
                                           const cldb::symbol_table& symbols, int pc);

class disassembly_doc : public QObject, public document, public cldb::simple_observer {
public:
    disassembly_doc(CNimbrelApp& app, std::string path_name);
    ~disassembly_doc() override;
    static std::shared_ptr<document> open(CNimbrelApp& app, const std::string& path);

    TextEdit::Textbuffer& buffer() { return buffer_; }
    // Decodes program memory again (the program, the symbols or a PC outside the decoded lines changed).
    void rebuild();

    // Program memory, the registers or the connection changed. Without a connection (or while the
    // board's firmware does not run) the text says so instead of decoding bytes never read.
    void update(cldb::simple_subject* subject) override;

private:
    CNimbrelApp& app_;
    TextEdit::ListingParser parser_;
    std::unique_ptr<emulator_model_link> link_;
    TextEdit::Textbuffer buffer_;
    std::string unavailable_;
    // Program memory, the breakpoints and the PC it shows are read while the window is open.
    read_claim claim_;
};

class disassembly_view : public code_view {
    Q_OBJECT
public:
    disassembly_view(CNimbrelApp& app, std::shared_ptr<disassembly_doc> shown, QWidget* parent = nullptr);
    ~disassembly_view() override;
    static QWidget* create(CNimbrelApp& app, const std::shared_ptr<document>& shown);

    disassembly_doc& doc() const { return *doc_; }
    QSize sizeHint() const override;
    // The disassembly always shows the PC's line (it is decoded so one exists), moving the caret there.
    bool find_pc() override;

private:
    std::shared_ptr<disassembly_doc> doc_;
};

// Shows a program address where the user reads code: the line of the loaded program's listing when an
// open listing holds it, else the Disassembly window (opened when none is). False when neither can.
bool show_code_address(CNimbrelApp& app, std::uint32_t address);

} // namespace nimbrel
