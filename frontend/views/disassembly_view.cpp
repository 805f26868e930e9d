#include "frontend/views/disassembly_view.h"

#include "engine/memory_map.h"
#include "engine/symbol_table.h"
#include "frontend/emulatormodel.h"
#include "frontend/main_frame.h"
#include "frontend/nimbrel_app.h"
#include "frontend/views/view_support.h"
#include "isa/instruction.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>

namespace nimbrel {

namespace {

constexpr std::size_t erased_run = 16;

std::string line_text(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace

std::vector<std::string> disassembly_lines(std::span<const std::uint8_t> program,
                                           const cldb::symbol_table& symbols, int pc) {
    std::map<std::uint32_t, std::string> labels;
    for (const cldb::symbol& entry : symbols.symbols()) {
        if ((entry.kind == cldb::symbol_kind::code || entry.kind == cldb::symbol_kind::macro_local) &&
            entry.address < program.size()) {
            labels.try_emplace(entry.address, entry.name);
        }
    }
    std::set<std::uint32_t> starts;
    for (const auto& [address, name] : labels) {
        starts.insert(address);
    }
    if (pc >= 0 && static_cast<std::size_t>(pc) < program.size()) {
        starts.insert(static_cast<std::uint32_t>(pc));
    }
    const q8isa::address_namer namer = [&labels](std::uint16_t target) -> std::optional<std::string> {
        auto found = labels.find(target);
        return found == labels.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    std::vector<std::string> lines;
    std::size_t address = 0;
    while (address < program.size()) {
        // A long run of erased bytes is one line, up to the next place that must start a line.
        std::size_t end = address;
        auto next_start = starts.upper_bound(static_cast<std::uint32_t>(address));
        std::size_t limit = next_start == starts.end() ? program.size() : *next_start;
        while (end < limit && program[end] == 0xFF) {
            ++end;
        }
        if (end - address >= erased_run && !starts.count(static_cast<std::uint32_t>(address))) {
            lines.push_back(line_text("                ; %04zXh..%04zXh erased (FFh)", address, end - 1));
            address = end;
            continue;
        }
        if (auto label = labels.find(static_cast<std::uint32_t>(address)); label != labels.end()) {
            lines.push_back(line_text("                %s:", label->second.c_str()));
        }
        q8isa::instruction decoded = q8isa::decode(program, static_cast<std::uint16_t>(address));
        std::string text = q8isa::text(decoded, namer);
        // The mnemonic in lower case, as the programs are written; operands and names as they are.
        for (std::size_t position = 0; position < text.size() && text[position] != ' '; ++position) {
            text[position] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[position])));
        }
        std::string bytes = decoded.length == 2 ? line_text("%02X %02X", decoded.opcode, decoded.operand)
                                                : line_text("%02X   ", decoded.opcode);
        lines.push_back(line_text("%04zX %s [%02u]  %s", address, bytes.c_str(),
                                  static_cast<unsigned>(decoded.cycles % 100), text.c_str()));
        std::size_t next = address + decoded.length;
        // A label or the PC inside this instruction's bytes starts a line of its own.
        if (auto inside = starts.upper_bound(static_cast<std::uint32_t>(address));
            inside != starts.end() && *inside < next) {
            next = *inside;
        }
        address = next;
    }
    return lines;
}

disassembly_doc::disassembly_doc(CNimbrelApp& app, std::string path_name)
    : document("disassembly_template", std::move(path_name)), app_(app) {
    emulatormodel& model = app_.model();
    buffer_.set_parser(&parser_);
    link_ = std::make_unique<emulator_model_link>(model, std::function<bool()>{}, &app_.session());
    buffer_.set_owner(link_.get());
    model.registers().attach(&buffer_);
    model.breakpoints().attach(&buffer_);
    model.attach(&buffer_);
    app_.session().attach(&buffer_);
    model.program().attach(this);
    model.registers().attach(this);
    model.attach(this);
    claim_ = read_claim(model, {&model.registers(), &model.breakpoint_memory(), &model.program()});
    connect(&model, &emulatormodel::debug_state_changed, this, [this](int code) {
        if (code == cldb::notify_symbols) {
            rebuild();
        }
    });
    rebuild();
}

// The buffer stops observing the models before the link it reads from goes.
disassembly_doc::~disassembly_doc() {
    app_.model().registers().detach(&buffer_);
    app_.model().breakpoints().detach(&buffer_);
    app_.model().detach(&buffer_);
    app_.session().detach(&buffer_);
}

std::shared_ptr<document> disassembly_doc::open(CNimbrelApp& app, const std::string& path) {
    if (!app.model().initialised()) {
        return nullptr;
    }
    return std::make_shared<disassembly_doc>(app, path);
}

void disassembly_doc::rebuild() {
    emulator_memory& program = app_.model().program();
    unavailable_ = target_unavailable_text(app_.model());
    std::vector<std::string> lines;
    if (!unavailable_.empty()) {
        // Program memory was not read from this board: nothing to decode.
        lines.push_back("                ; " + unavailable_);
    } else {
        std::vector<std::uint8_t> bytes(program.size());
        for (std::size_t index = 0; index < bytes.size(); ++index) {
            bytes[index] = program.byte(index);
        }
        lines = disassembly_lines(bytes, *app_.model().record().debug().symbols(), buffer_.get_pc());
    }
    buffer_.remove_front(buffer_.line_count());
    for (const std::string& line : lines) {
        buffer_.insert_line(line, -1, false);
    }
    buffer_.notify();
}

void disassembly_doc::update(cldb::simple_subject* subject) {
    if (subject == &app_.model().program() ||
        (subject == &app_.model() && target_unavailable_text(app_.model()) != unavailable_)) {
        rebuild();
        return;
    }
    if (!unavailable_.empty()) {
        return;
    }
    // The PC in the middle of a decoded instruction or in an erased run: decoded again from there.
    int pc = buffer_.get_pc();
    if (pc >= 0 && !buffer_.line_of_address(pc) &&
        static_cast<std::size_t>(pc) < app_.model().program().size()) {
        rebuild();
    }
}

disassembly_view::disassembly_view(CNimbrelApp& app, std::shared_ptr<disassembly_doc> shown, QWidget* parent)
    : code_view(app, shown, parent), doc_(std::move(shown)) {
    setObjectName("DisassemblyView");
    set_buffer(&doc_->buffer());
}

disassembly_view::~disassembly_view() {
    set_buffer(nullptr);
}

QWidget* disassembly_view::create(CNimbrelApp& app, const std::shared_ptr<document>& shown) {
    auto decoded = std::dynamic_pointer_cast<disassembly_doc>(shown);
    return decoded ? new disassembly_view(app, decoded) : nullptr;
}

QSize disassembly_view::sizeHint() const {
    const int frame = 2 * frameWidth();
    return {gutter_width() + 48 * character_width() + verticalScrollBar()->sizeHint().width() + frame,
            30 * line_height() + horizontalScrollBar()->sizeHint().height() + frame};
}

bool disassembly_view::find_pc() {
    if (!code_view::find_pc()) {
        return false;
    }
    if (auto line = buffer()->line_of_address(buffer()->get_pc())) {
        set_caret_line(*line);
    }
    return true;
}

bool show_code_address(CNimbrelApp& app, std::uint32_t address) {
    CMainFrame* frame = app.main_frame();
    if (!frame) {
        return false;
    }
    for (const auto& open : app.open_documents("text_template")) {
        auto* listing = dynamic_cast<CNimbrelDoc*>(open.get());
        if (!listing || !listing->shows_program_counter() ||
            !listing->buffer().line_of_address(static_cast<int>(address))) {
            continue;
        }
        if (auto frames = app.frames_of(*open); !frames.empty()) {
            frame->mdi_area()->setActiveSubWindow(frames.front());
            if (auto* view = dynamic_cast<code_view*>(frames.front()->widget())) {
                return view->show_address(address);
            }
        }
    }
    QMdiSubWindow* shown = nullptr;
    if (auto decoded = app.open_documents("disassembly_template"); !decoded.empty()) {
        if (auto frames = app.frames_of(*decoded.front()); !frames.empty()) {
            shown = frames.front();
            frame->mdi_area()->setActiveSubWindow(shown);
        }
    }
    if (!shown) {
        shown = app.open_named_window("disassembly_template", "Disassembly");
    }
    auto* view = shown ? dynamic_cast<code_view*>(shown->widget()) : nullptr;
    return view && view->show_address(address);
}

} // namespace nimbrel
