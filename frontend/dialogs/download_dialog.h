// The download dialog: names the program file and its listing file, then the program goes to the
// board (connecting first when needed) and the listing windows are reloaded.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace nimbrel {

class CNimbrelApp;
class message_boxes;

class DownloadDialog : public QDialog {
public:
    // The fields start with the program file and the listing file; an empty listing is derived from
    // the program's name.
    DownloadDialog(const std::string& program_file, const std::string& listing_file, message_boxes& boxes,
                   QWidget* parent);

    std::string program_file() const;
    std::string listing_file() const;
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

private:
    void browse(QLineEdit* field, const char* caption, const char* filter);

    message_boxes& boxes_;
    QLineEdit* program_ = nullptr;
    QLineEdit* listing_ = nullptr;
    QPushButton* program_browse_ = nullptr;
    QPushButton* listing_browse_ = nullptr;
};

// Download (32868): the dialog; after OK the connection when not connected, the download whatever the
// connection's outcome, then Reload Listing.
void run_download_command(CNimbrelApp& app);

// The warning for a listing file older than its program file; empty when it is not older (or either
// file is missing).
std::string listing_age_warning(const std::string& program_file, const std::string& listing_file);

} // namespace nimbrel
