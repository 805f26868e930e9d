// The debug adapter's input: bytes as a client (or anything else on standard input) may send them, in
// pieces, through the framing into a session that opens no boards. Checks beyond "no crash, no hang":
// every message the adapter sends is framed, is a JSON object with a type and numbers in order, and a
// session that was not told to end goes on answering.
#include "dap/framing.h"
#include "dap/session.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the size of the pieces the bytes arrive in.
    const std::size_t piece = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    int last_seq = 0;
    q8dap::message_reader answers;
    q8dap::outbox out([&](const std::string& framed) {
        answers.feed(framed);
        auto item = answers.next();
        if (!item || item->is_problem || answers.pending() != 0) {
            std::abort();
        }
        QJsonParseError error{};
        QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(item->text), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            std::abort();
        }
        const QJsonObject message = document.object();
        const int seq = message.value("seq").toInt();
        if (seq != last_seq + 1 || message.value("type").toString().isEmpty()) {
            std::abort();
        }
        last_seq = seq;
    });
    q8dap::session_options options;
    options.boards_allowed = false;
    q8dap::session dap(options, out);
    q8dap::message_reader reader;
    for (std::size_t at = 0; at < input.size() && !dap.finished(); at += piece) {
        reader.feed(input.substr(at, piece));
        while (auto item = reader.next()) {
            if (item->is_problem) {
                dap.framing_problem(item->text);
            } else {
                dap.handle_message(item->text);
            }
            if (dap.finished()) {
                break;
            }
        }
    }
    if (!dap.finished()) {
        // Still answering: a last request gets its response.
        const int before = last_seq;
        dap.handle_message(R"({"seq":99999,"type":"request","command":"threads"})");
        if (last_seq != before + 1) {
            std::abort();
        }
    }
    return 0;
}
