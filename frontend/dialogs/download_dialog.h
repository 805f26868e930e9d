// The download dialog: names the program file and its listing file, then the program goes to the
// board (connecting first when needed) and the listing windows are reloaded.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace nimbrel {

class CNimbrelApp;
class message_boxes;

class DownloadDialog : public QDialog {
public:
    // The fields start with the program file and the listing file; an empty listing is the program's
    // proposed listing. `listing_is_proposal` says the listing given was proposed, not chosen: like an
    // empty one, it follows every change of the program field (typed or browsed).
    DownloadDialog(const std::string& program_file, const std::string& listing_file, message_boxes& boxes,
                   QWidget* parent, bool listing_is_proposal = false);

    std::string program_file() const;
    std::string listing_file() const;
    // Whether the listing field holds the proposal for the program field (not a name the user chose).
    bool listing_is_proposal() const;
    QLineEdit* program_field() const { return program_; }
    QLineEdit* listing_field() const { return listing_; }
    QPushButton* program_browse() const { return program_browse_; }
    QPushButton* listing_browse() const { return listing_browse_; }

    // The listing that belongs to a program file: for names longer than four characters, the name with
    // everything from its last "." on replaced by ".LST" when that "." lies within the last four
    // characters, else the name itself; empty for shorter names.
    static std::string listing_name_for(const std::string& program_file);
    // The derived name as it stands on disk: file names here are case-sensitive and the assembler
    // writes ".lst", so when "X.LST" does not exist but "X.lst" does, that one is meant.
    static std::string existing_listing_name(const std::string& derived);
    // The listing proposed for a program: its derived ".LST" name as it stands on disk, and nothing when
    // no such listing exists (a name that is not a listing, or a listing not assembled yet, is never
    // proposed: it would open as a wrong text or be missing).
    static std::string proposed_listing(const std::string& program_file);

private:
    void browse(QLineEdit* field, const char* caption, const char* filter);
    void program_changed();

    message_boxes& boxes_;
    QLineEdit* program_ = nullptr;
    QLineEdit* listing_ = nullptr;
    QPushButton* program_browse_ = nullptr;
    QPushButton* listing_browse_ = nullptr;
    // The listing last proposed; the listing field follows the program while it still holds this.
    QString proposed_;
};

// Download (32868): the dialog; after OK the files are checked first (a missing program is said, naming
// it, and nothing more happens; a missing listing is said and the program goes without it), then the
// connection when not connected, the download whatever the connection's outcome, then Reload Listing.
void run_download_command(CNimbrelApp& app);

// Sends the workspace's program to the connected board and follows it: when it has gone through, it is
// the loaded program with `listing`; the program file must exist.
void download_program(CNimbrelApp& app, const std::string& listing);

// After a connection: when the user's setting asks for it and the workspace names a program that this
// run has not loaded onto the board, asks whether to download it (with its listing) now; a No leaves the
// status bar saying that the board does not hold it. True when the download was sent.
bool offer_program_on_connect(CNimbrelApp& app);

// What stands in the way of downloading: the text naming a missing program file, or nothing.
std::optional<std::string> missing_program_text(const std::string& program_file);

// The warning for a listing file older than its program file; empty when it is not older (or either
// file is missing).
std::string listing_age_warning(const std::string& program_file, const std::string& listing_file);

} // namespace nimbrel
