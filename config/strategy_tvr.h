// The adapter through which the window-layout manager keeps its own keys in a workspace document:
// paths given as lists of names become dotted paths of the document.
#pragma once

#include "config/ptree_text.h"

#include <string>
#include <vector>

class StrategyTVR {
public:
    // Parses the file when it can be opened; otherwise works on an empty document.
    explicit StrategyTVR(std::string file_name);

    int create_section(const std::vector<std::string>& path);
    int write_key(const std::vector<std::string>& path, const std::string& key, const std::string& value);
    // The n-th string (from 1) goes under the key "ptn_Child" followed by n.
    int write_children(const std::vector<std::string>& path, const std::vector<std::string>& children);
    // Children (keys starting "ptn_Child") and the other keys with their values, in document order.
    int read(const std::vector<std::string>& path, std::vector<std::string>& children,
             std::vector<std::string>& keys, std::vector<std::string>& values);
    int release(std::vector<std::string>& list);

    // Writes the document to the file through a temporary file (see write in ptree_text.h).
    void write(const std::string& file_name) const;

    const std::string& file_name() const { return file_name_; }
    ptree_text_document& document() { return document_; }
    ptree_text_node* root() const { return root_; }
    // True when the file existed and was read.
    bool file_was_read() const { return file_was_read_; }

    static constexpr const char* child_prefix = "ptn_Child";
    static constexpr const char* separator = ".";
    static constexpr int buffer_size = 8192;

private:
    static std::string joined(const std::vector<std::string>& path);

    std::string file_name_;
    ptree_text_document document_;
    ptree_text_node* root_;
    bool file_was_read_ = false;
};
