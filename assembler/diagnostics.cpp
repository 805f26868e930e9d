/*
 * Formats printf-style messages and passes each through admit, which lets a run of identical
 * messages through only up to kShownRepeats. Admitted messages go to the error stream as
 * file(line) : kind : text and, when a listing is set, as a **** line there. Warnings need the
 * report flag and a file being read, suppressible warnings also need brief off, and errors need
 * pass 2 or the report flag. fatal always reports, then throws EarlyExit. The counters include
 * messages left out as repeats.
 */
#include "assembler/diagnostics.h"

#include "assembler/listing.h"
#include "assembler/source_reader.h"

#include <cstdarg>
#include <cstdio>

namespace marlox {
namespace {

// Message texts are limited to 255 characters.
std::string formatMessage(const char* format, va_list args) {
    char buffer[256];
    // vsnprintf cuts the text to 255 characters plus the terminator.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

} // namespace

bool Diagnostics::admit(Kind kind, const std::string& text) {
    // Warnings and suppressible warnings are different kinds, so the same text from both does not
    // form one run. For example, 13 identical errors in a row write 10 and leave out 3; the next
    // flush then reports "3 more times" at the position of the last one.
    if (kind == lastKind_ && text == lastText_) {
        if (++inRow_ <= kShownRepeats) {
            return true;
        }
        ++leftOut_;
        leftOutFile_ = source_.fileName();
        leftOutLine_ = source_.lineNumber;
        return false;
    }
    flushRepeats();
    lastKind_ = kind;
    lastText_ = text;
    inRow_ = 1;
    return true;
}

void Diagnostics::flushRepeats() {
    if (leftOut_ > 0) {
        const bool error = lastKind_ == Kind::Error;
        const char* times = leftOut_ == 1 ? "time" : "times";
        errorStream_ << leftOutFile_ << '(' << leftOutLine_ << ") : " << (error ? "error" : "warning")
                     << " : Last message repeated " << leftOut_ << " more " << times << ".\n";
        if (listing_) {
            listing_->printf("**** %s : Last message repeated %d more %s.\n", error ? "Error" : "Warning",
                             leftOut_, times);
        }
    }
    // The run state is reset even when nothing was left out, so an identical message after a flush
    // starts a new run.
    lastKind_ = Kind::None;
    lastText_.clear();
    inRow_ = 0;
    leftOut_ = 0;
}

bool Diagnostics::warningsReportable() const {
    return reportFlag && source_.readingFile();
}

void Diagnostics::writeErrorStream(const char* kind, const std::string& text) {
    errorStream_ << source_.fileName() << '(' << source_.lineNumber << ") : " << kind << " : " << text
                 << '\n';
}

void Diagnostics::writePositionLine() {
    if (listing_) {
        listing_->printf("%d.%d: %s\n", source_.lineNumber, static_cast<int>(source_.line.pos),
                         source_.line.text.c_str());
    }
}

void Diagnostics::warning(const char* format, ...) {
    if (!warningsReportable()) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = formatMessage(format, args);
    va_end(args);
    ++warnings;
    if (!admit(Kind::Warning, text)) {
        return;
    }
    writeErrorStream("warning", text);
    if (listing_) {
        listing_->printf("**** Warning : %s\n", text.c_str());
        writePositionLine();
    }
}

void Diagnostics::suppressibleWarning(const char* format, ...) {
    if (!warningsReportable() || brief) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = formatMessage(format, args);
    va_end(args);
    ++warnings;
    if (!admit(Kind::Minor, text)) {
        return;
    }
    writeErrorStream("warning", text);
    if (listing_) {
        listing_->printf("**** Warning : %s\n", text.c_str());
    }
}

void Diagnostics::error(const char* format, ...) {
    if (pass_ != 2 && !reportFlag) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = formatMessage(format, args);
    va_end(args);
    ++errors;
    if (!admit(Kind::Error, text)) {
        return;
    }
    writeErrorStream("error", text);
    if (listing_) {
        listing_->printf("**** Error : %s\n", text.c_str());
    }
}

void Diagnostics::fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatMessage(format, args);
    va_end(args);
    // Pending repeats are flushed first so their summary comes before the error. fatal bypasses
    // admit, so it is never left out.
    flushRepeats();
    writeErrorStream("error", text);
    if (listing_) {
        listing_->printf("**** Error : %s\n", text.c_str());
        writePositionLine();
    }
    ++errors;
    throw EarlyExit("");
}

} // namespace marlox
