/*
 * Builds a dialog with one check box per tool bar that is a direct child of the main window, each
 * box starting at its bar's current visibility. The bars change only when apply() runs, which
 * run_customize does only after the dialog is accepted. Each box is stored in bars_ beside its
 * bar, so apply() needs no lookup by title.
 */
#include "frontend/dialogs/customize_dialog.h"

#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QMainWindow>
#include <QToolBar>
#include <QVBoxLayout>

namespace nimbrel {

customize_dialog::customize_dialog(QMainWindow& window) : QDialog(&window) {
    setObjectName("customize_dialog");
    setWindowTitle("Customize");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Toolbars", this);
    auto* boxes = new QVBoxLayout(group);
    // Only direct children are listed, so a tool bar placed inside another widget of the window
    // gets no box and is never changed here.
    for (QToolBar* bar : window.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* box = new QCheckBox(bar->windowTitle(), group);
        box->setChecked(bar->isVisible());
        boxes->addWidget(box);
        bars_.emplace_back(bar, box);
    }
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void customize_dialog::apply() const {
    for (const auto& [bar, box] : bars_) {
        bar->setVisible(box->isChecked());
    }
}

void run_customize(CNimbrelApp& app) {
    if (CMainFrame* frame = app.main_frame()) {
        customize_dialog dialog(*frame);
        // Cancel or closing the window leaves every bar as it was, because apply() is reached only
        // on Accepted.
        if (app.boxes().run_dialog(dialog) == QDialog::Accepted) {
            dialog.apply();
        }
    }
}

} // namespace nimbrel
