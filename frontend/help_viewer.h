// The help window: the help pages built from docs/ shown by the program itself, so Help works on a
// machine without a desktop browser; links between pages open inside it, links to the web outside.
#pragma once

#include <QDialog>
#include <QString>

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

private:
    QString contents_page_;
    QTextBrowser* browser_;
    QPushButton* back_;
    QPushButton* forward_;
};

} // namespace nimbrel
