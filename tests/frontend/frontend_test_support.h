// Shared pieces of the windowed debugger's tests: the Qt application, waiting with the event loop
// running, message boxes that record instead of asking, and an emulator model connected to the
// simulated board with a fast clock.
#pragma once

#include "board/board.h"
#include "config/target_configuration.h"
#include "engine/cldbmain.h"
#include "engine/memory_map.h"
#include "frontend/cldbthread.h"
#include "frontend/emulatormodel.h"
#include "frontend/gui_engine_host.h"
#include "frontend/message_boxes.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace nimbrel_test {

// The clock runs this much faster in tests: the connection's 2 s and 15 s waits take 0.2 s and 1.5 s,
// and the port gets 1 s of real time to open, which a loaded machine running sanitized code needs.
inline constexpr double clock_factor = 10.0;

// Made once and kept to the end: a QApplication destroyed among the exit handlers crashes in Qt's own
// already destroyed statics.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "frontend_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds or `limit` (real time) passes; returns `done()`.
inline bool wait_for(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Runs the event loop a little (queued signals from the engine's threads land here).
        QTest::qWait(2);
    }
    return true;
}

// Follows the host's "requests done" signal, which comes after every notification and output of the
// requests it counts, so a test can wait until this thread has handled all the engine brought back.
class engine_catch_up {
public:
    explicit engine_catch_up(nimbrel::gui_engine_host& host) {
        QObject::connect(&host, &nimbrel::gui_engine_host::requests_done, &receiver_,
                         [this](quint64 finished) { done_ = finished; });
    }

    // Runs the event loop until the engine has run everything handed to it and the signals of the last
    // of it were handled here; again when handling them handed the engine more.
    void settle(const std::function<nimbrel::Cldbthread*()>& owner) {
        auto caught_up = [&] {
            nimbrel::Cldbthread* thread = owner();
            return thread == nullptr || (!thread->requests_pending() && thread->all_posted_within(done_));
        };
        do {
            wait_for(caught_up);
            // Whatever the handlers posted to this thread (a deferred update, a further request), and
            // the windows they closed (deleted later, as the event loop would).
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } while (!caught_up());
    }

private:
    QObject receiver_;
    std::uint64_t done_ = 0;
};

// Shows the dialog without a modal loop of its own, lets `act` work its controls, then runs the event
// loop until the dialog ends; one still open after `limit` is rejected. Returns the dialog's result.
inline int follow_dialog(QDialog& dialog, const std::function<void(QDialog&)>& act,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    bool ended = false;
    auto ending = QObject::connect(&dialog, &QDialog::finished, [&ended] { ended = true; });
    dialog.show();
    if (act) {
        act(dialog);
    }
    wait_for([&ended] { return ended; }, limit);
    QObject::disconnect(ending);
    if (!ended) {
        dialog.reject();
    }
    return dialog.result();
}

// Clicks one of the standard buttons of the dialog's button box, when it has that button.
inline void press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* button = box->button(which); button && button->isEnabled()) {
            button->click();
        }
    }
}

// Points the user's settings at a folder of the test's own. Qt reads the settings location once per
// process, so the path is set explicitly as well as through the environment.
inline void use_user_settings_folder(const QString& folder) {
    setenv("XDG_CONFIG_HOME", folder.toLocal8Bit().constData(), 1);
    // The maintenance log of flash writes goes there too, not into the user's data folder.
    setenv("XDG_DATA_HOME", folder.toLocal8Bit().constData(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

struct shown_box {
    nimbrel::message_icon icon;
    std::string caption;
    std::string text;
};

class recording_boxes : public nimbrel::message_boxes {
public:
    void show(nimbrel::message_icon icon, const std::string& caption, const std::string& text) override {
        shown.push_back({icon, caption, text});
    }
    bool ask_yes_no(const std::string& caption, const std::string& question) override {
        shown.push_back({nimbrel::message_icon::information, caption, question});
        return answer_yes;
    }
    std::optional<std::string> ask_file(const std::string& caption, const std::string&, bool) override {
        shown.push_back({nimbrel::message_icon::information, caption, "file"});
        return file_answer;
    }
    std::optional<std::string> ask_file_in(const std::string& caption, const std::string& filter,
                                           const std::string& folder) override {
        file_folder = folder;
        file_filter = filter;
        return ask_file(caption, filter, false);
    }
    // Dialogs are answered by `dialog_answer` when set, else by pressing OK and following the dialog
    // until it ends (the connection dialog then connects).
    int run_dialog(QDialog& dialog) override {
        dialogs.push_back(dialog.windowTitle().toStdString());
        if (dialog_answer) {
            return dialog_answer(dialog);
        }
        return follow_dialog(dialog, [](QDialog& opened) { press(opened, QDialogButtonBox::Ok); });
    }
    // A dialog the program shows without blocking (a write's progress): recorded, shown as the program
    // shows it, and handed to `dialog_opened`, which must not wait (the program goes on meanwhile).
    void open_dialog(QDialog& dialog) override {
        dialogs.push_back(dialog.windowTitle().toStdString());
        nimbrel::message_boxes::open_dialog(dialog);
        if (dialog_opened) {
            dialog_opened(dialog);
        }
    }
    std::vector<shown_box> shown;
    std::vector<std::string> dialogs; // the titles of the dialogs run or opened, in order
    std::function<void(QDialog&)> dialog_opened;
    std::function<int(QDialog&)> dialog_answer;
    bool answer_yes = false;
    std::optional<std::string> file_answer;
    // Where the last file chooser opened with a folder started, and its filter.
    std::string file_folder;
    std::string file_filter;
};

// A model with its engine started over the simulated board (not yet connected).
struct model_fixture {
    explicit model_fixture(std::shared_ptr<q8board::Board> board = nullptr)
        : host(clock_factor), model(boxes) {
        application();
        if (board) {
            host.set_simulated_board(std::move(board));
        }
        model.initialise(configuration);
        model.start_engine(host);
    }
    ~model_fixture() { model.stop_engine(std::chrono::milliseconds(1000)); }

    bool connect() {
        model.connect_to("SIM", "57600");
        return wait_for([this] {
            int phase = model.record().connect_phase;
            return (phase == 4 || phase == 6) && model.status().connect_phase() == phase;
        });
    }
    // Waits until everything sent so far has run and its notifications were handled.
    void settle() {
        catch_up.settle([this] { return model.owner(); });
    }

    target_configuration configuration;
    recording_boxes boxes;
    nimbrel::gui_engine_host host;
    engine_catch_up catch_up{host};
    nimbrel::emulatormodel model;
};

} // namespace nimbrel_test
