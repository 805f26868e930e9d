// The listing window: the shared code view (caret line, F9, Run to Cursor, Find, Go to, Find PC, the
// gutter's double click) over a CNimbrelDoc, which offers Reload Listing when its file changes on disk.
#pragma once

#include "frontend/listing/cnimbrel_doc.h"
#include "frontend/listing/code_view.h"

#include <QFileSystemWatcher>

#include <memory>

class QFrame;

namespace nimbrel {

class CNimbrelView : public code_view {
    Q_OBJECT
public:
    CNimbrelView(CNimbrelApp& app, std::shared_ptr<CNimbrelDoc> shown, QWidget* parent = nullptr);
    ~CNimbrelView() override;

    CNimbrelDoc& doc() const { return *doc_; }

    // Room for a listing line of the assembler (about 84 characters) and 30 lines: a new window opens
    // at a size one can read.
    QSize sizeHint() const override;

    // The bar offering Reload Listing after the file changed on disk (null until then).
    QFrame* reload_bar() const { return reload_bar_; }

protected:
    void showEvent(QShowEvent* event) override;
    int top_bar_height() const override;
    void place_top_bar(int height) override;

private:
    void file_changed();
    void folder_changed();
    void show_reload_bar();

    std::shared_ptr<CNimbrelDoc> doc_;
    QFileSystemWatcher watcher_;
    QFrame* reload_bar_ = nullptr;
    bool shown_once_ = false;
};

} // namespace nimbrel
