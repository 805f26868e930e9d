#include "frontend/listing/cnimbrel_doc.h"

#include "frontend/emulatormodel.h"
#include "frontend/views/debug_session.h"
#include "wire/register_record.h"
#include "wire/status.h"

#include <algorithm>
#include <cctype>

namespace nimbrel {

emulator_model_link::emulator_model_link(emulatormodel& model, std::function<bool()> loaded,
                                         const debug_session* session)
    : model_(model), loaded_(std::move(loaded)), session_(session) {
    claim_ = read_claim(model_, {&model_.registers(), &model_.breakpoint_memory()});
}

std::uint32_t emulator_model_link::program_counter_register() const {
    return model_.registers().value("PC");
}

bool emulator_model_link::breakpoint_set(int address) const {
    return address >= 0 && model_.breakpoints().addresses().count(static_cast<std::uint32_t>(address)) != 0;
}

void emulator_model_link::set_breakpoint(int address) {
    model_.set_breakpoint(static_cast<std::uint32_t>(address));
}

void emulator_model_link::clear_breakpoint(int address) {
    model_.clear_breakpoint(static_cast<std::uint32_t>(address));
}

bool emulator_model_link::breakpoint_disabled(int address) const {
    return session_ && address >= 0 && session_->is_disabled(static_cast<std::uint32_t>(address));
}

bool emulator_model_link::target_running() const {
    return model_.target_running();
}

bool emulator_model_link::program_counter_known() const {
    return model_.is_connected() && !model_.in_monitor();
}

int emulator_model_link::halt_address() const {
    return wire::halt_address(model_.board_status(),
                              static_cast<std::uint16_t>(program_counter_register() & wire::pc_address_mask));
}

CNimbrelDoc::CNimbrelDoc(std::string template_name, std::string path_name)
    : document(std::move(template_name), std::move(path_name)) {}

// The buffer is destroyed first (it stops observing the models then), before the link it reads from.
CNimbrelDoc::~CNimbrelDoc() = default;

bool CNimbrelDoc::is_listing_path(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string ending = path.substr(path.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ending == ".LST";
}

std::string CNimbrelDoc::window_title() const {
    return is_listing() && !shows_program_counter() ? title() + " (not the loaded program)" : title();
}

std::shared_ptr<CNimbrelDoc> CNimbrelDoc::open(const std::string& template_name, const std::string& path,
                                               emulatormodel* model, std::function<bool()> loaded,
                                               debug_session* session) {
    auto opened = std::make_shared<CNimbrelDoc>(template_name, path);
    TextEdit::Textbuffer& buffer = opened->buffer_;
    buffer.set_parser(is_listing_path(path) ? static_cast<const TextEdit::Parser*>(&opened->listing_parser_)
                                            : &opened->default_parser_);
    if (!buffer.load(path)) {
        return nullptr;
    }
    if (model && model->initialised()) {
        opened->link_ = std::make_unique<emulator_model_link>(*model, std::move(loaded), session);
        buffer.set_owner(opened->link_.get());
        model->registers().attach(&buffer);
        model->breakpoints().attach(&buffer);
        // The connection and the run state decide where the program counter's mark stands.
        model->attach(&buffer);
        if (session) {
            session->attach(&buffer);
        }
    }
    return opened;
}

} // namespace nimbrel
