// The help window: the help pages built from docs/ shown by the program itself, so Help works on a
// machine without a desktop browser; links between pages open inside it, links to the web outside.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;

namespace nimbrel {

// Where the entry page lies beside the program: <program folder>/../share/doc/q8tools/nimbrel.html
// (the build tree and every install prefix have the same layout).
QString help_contents_page();

class help_viewer : public QDialog {
    Q_OBJECT
public:
    // A window of its own (not modal): the user keeps it open beside the debugger.
    help_viewer(QString contents_page, QWidget* parent);

    QTextBrowser* browser() const { return browser_; }
    // Goes back to the entry page.
    void show_contents();
    // The Find field above the page (Ctrl+F): Enter finds the next match, Shift+Enter the one before,
    // wrapping at the page's end; false when the page does not hold the text.
    QLineEdit* find_field() const { return find_; }
    bool find_text(const QString& text, bool backward = false);
    // Puts the window beside `main` (right, else left) within the screen, so it covers as little of it
    // as it can.
    void place_beside(const QWidget& main);

private:
    // Pictures drawn smaller than they are get a smoothly scaled copy (the page's own scaling drops rows
    // and columns of pixels, making screenshots unreadable).
    void smooth_scaled_images();

    QLineEdit* find_;
    QLabel* find_result_;
    QString contents_page_;
    QTextBrowser* browser_;
    QPushButton* back_;
    QPushButton* forward_;
};

} // namespace nimbrel
