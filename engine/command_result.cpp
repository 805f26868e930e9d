/*
 * Gives each result status its fixed text for logs and messages.
 */
#include "engine/command_result.h"

namespace cldb {

std::string_view status_name(result_status status) {
    switch (status) {
    case result_status::ok:
        return "ok";
    case result_status::failed:
        return "failed";
    case result_status::wrong_form:
        return "wrong form";
    case result_status::unknown_command:
        return "unknown command";
    case result_status::not_connected:
        return "not connected";
    case result_status::no_reply:
        return "no reply";
    case result_status::refused:
        return "refused";
    case result_status::line_lost:
        return "line lost";
    case result_status::permission_denied:
        return "permission denied";
    case result_status::port_busy:
        return "port busy";
    case result_status::port_missing:
        return "port missing";
    case result_status::abandoned:
        return "abandoned";
    case result_status::timed_out:
        return "timed out";
    }
    // A value outside the listed statuses, such as one cast from an integer, reads as "failed".
    return "failed";
}

} // namespace cldb
