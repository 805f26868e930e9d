// The batch rules of the command language: a text batch becomes one word list per non-empty line.
#pragma once

#include "engine/command_base.h"

#include <string>
#include <string_view>
#include <vector>

namespace cldb {

// Splits one line into words: runs of spaces separate words, leading spaces are skipped, and spaces at
// the end of a line that has words give one final empty word. A line of spaces gives no words.
word_list split_words(std::string_view line);

// Splits a batch: a trailing form feed is removed, the text is split at line feeds, empty lines are
// skipped, and each remaining line becomes one word list.
std::vector<word_list> split_batch(std::string_view batch);

} // namespace cldb
