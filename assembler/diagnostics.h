#pragma once
// Diagnostics of one assembly run: warnings, suppressible warnings, errors and fatal errors, counted and
// written to the error stream and the listing under the report-flag rules.
#include <ostream>
#include <stdexcept>
#include <string>

namespace marlox {

class Listing;
struct SourceState;

// Ends the run with exit status 1; the text (possibly empty) goes to the error stream first.
class EarlyExit : public std::runtime_error {
public:
    explicit EarlyExit(const std::string& text) : std::runtime_error(text) {}
};

class Diagnostics {
public:
    Diagnostics(std::ostream& errorStream, const SourceState& source, const int& pass)
        : errorStream_(errorStream), source_(source), pass_(pass) {}

    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void suppressibleWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Messages that the other units report in pass 1: the report flag is set around the one call.
    class ForceReport {
    public:
        explicit ForceReport(Diagnostics& d) : diagnostics_(d), saved_(d.reportFlag) { d.reportFlag = true; }
        ~ForceReport() { diagnostics_.reportFlag = saved_; }
        ForceReport(const ForceReport&) = delete;
        ForceReport& operator=(const ForceReport&) = delete;

    private:
        Diagnostics& diagnostics_;
        bool saved_;
    };

    void setListing(Listing* listing) { listing_ = listing; }
    void countWarning() { ++warnings; }

    // Of identical messages in a row (same kind and text, wherever they arise) the first kShownRepeats
    // are written; the rest are counted only, and one line then says how many were left out.
    static constexpr int kShownRepeats = 10;
    // Writes that line for the messages left out so far, and starts afresh.
    void flushRepeats();

    bool reportFlag = false;
    bool brief = false;
    int warnings = 0;
    int errors = 0;

private:
    enum class Kind { None, Warning, Minor, Error };
    // False when the message repeats the last one beyond kShownRepeats: it is then left out.
    bool admit(Kind kind, const std::string& text);
    bool warningsReportable() const;
    void writeErrorStream(const char* kind, const std::string& text);
    void writePositionLine();

    std::ostream& errorStream_;
    const SourceState& source_;
    const int& pass_;
    Listing* listing_ = nullptr;
    Kind lastKind_ = Kind::None;
    std::string lastText_;
    int inRow_ = 0;
    int leftOut_ = 0;
    std::string leftOutFile_;
    int leftOutLine_ = 0;
};

} // namespace marlox
