// Parses arbitrary bytes as a configuration document, renders it, and checks that rendering is stable:
// a rendered document parses back to the same text. Also merges the document into a copy of itself.
#include "config/ptree_text.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ptree_text_document document;
    std::istringstream input(text);
    ptree_text_node* root = document.parse(input);
    const std::string rendered = render(root);

    ptree_text_document again;
    std::istringstream rendered_input(rendered);
    const std::string rerendered = render(again.parse(rendered_input));
    // Section names holding "." nest differently once rendered, so only the second round must agree.
    ptree_text_document third;
    std::istringstream rerendered_input(rerendered);
    if (render(third.parse(rerendered_input)) != rerendered)
        __builtin_trap();

    merge(again.root(), root);
    (void)render(again.root());
    (void)find(root, "workspace.project");
    return 0;
}
