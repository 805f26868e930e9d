// Replacing a file without risking its old contents: the new text goes to a temporary file in the same
// folder, which replaces the original only once it is completely written and flushed to disk.
#pragma once

#include <string>
#include <string_view>

// Throws Errorclass with the system's error number, "cannot write the file; the old file is kept" and
// the file name; the original file is untouched and no temporary file is left behind.
void replace_file_contents(const std::string& file_name, std::string_view contents);
