#pragma once
// The expression evaluator: operands (numbers with radix suffixes, character constants, "$", labels) and
// the operator table with its precedence levels, read from the scan position up to ",", "]" or line end.
#include <cstdint>
#include <optional>
#include <string_view>

namespace marlox {

struct Session;

struct Evaluation {
    std::int32_t value = 0;
    bool resolved = false;
};

Evaluation evaluate(Session& session);
// A number in one of the suffix forms (B, D, H, or plain decimal); nothing when the text is none.
std::optional<std::int32_t> parseNumber(std::string_view text);

} // namespace marlox
