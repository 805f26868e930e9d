/*
 * Turns command text into word lists. split_batch drops one trailing form feed, cuts the text at
 * line feeds and passes each non-empty line to split_words. It keeps only the lines that yield at
 * least one word, and split_words cuts a line at runs of spaces.
 */
#include "engine/batch.h"

namespace cldb {

word_list split_words(std::string_view line) {
    word_list words;
    std::size_t position = 0;
    while (position < line.size() && line[position] == ' ') {
        ++position;
    }
    while (position < line.size()) {
        std::size_t end = line.find(' ', position);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        std::string word(line.substr(position, end - position));
        // A word can end in a line feed only when split_words is given text that split_batch has
        // not already cut at line feeds.
        if (!word.empty() && word.back() == '\n') {
            word.pop_back();
        }
        words.push_back(std::move(word));
        position = end;
        while (position < line.size() && line[position] == ' ') {
            ++position;
        }
        // The spaces ran to the end of the line, so one empty word marks the trailing space: "set
        // 10 " gives "set", "10", "". A line of only spaces never enters the loop and gives no
        // words.
        if (position == line.size() && end < line.size()) {
            words.emplace_back();
        }
    }
    return words;
}

std::vector<word_list> split_batch(std::string_view batch) {
    if (!batch.empty() && batch.back() == '\f') {
        batch.remove_suffix(1);
    }
    std::vector<word_list> commands;
    std::size_t position = 0;
    // The <= lets the text after the last line feed be read: for "a\nb" the lines are "a" and "b",
    // and the loop ends at position 4.
    while (position <= batch.size()) {
        std::size_t end = batch.find('\n', position);
        if (end == std::string_view::npos) {
            end = batch.size();
        }
        std::string_view line = batch.substr(position, end - position);
        if (!line.empty()) {
            word_list words = split_words(line);
            if (!words.empty()) {
                commands.push_back(std::move(words));
            }
        }
        position = end + 1;
    }
    return commands;
}

} // namespace cldb
