/*
 * Turns responses, failures, events and console output into protocol messages and passes each one,
 * numbered and framed, to the sink. Every message goes through send, which stamps seq_ from 1
 * upwards, so the numbers follow the order of sending.
 */
#include "dap/outbox.h"

#include "dap/framing.h"

#include <QJsonDocument>

namespace q8dap {

outbox::outbox(sink to) : sink_(std::move(to)) {}

void outbox::send(QJsonObject message) {
    // Any seq already present in the object is overwritten.
    message.insert("seq", seq_++);
    QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    sink_(frame(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))));
}

void outbox::respond(const QJsonObject& request, const QJsonObject& body) {
    // request_seq and command are copied from the request; a request without seq gives 0.
    QJsonObject message{{"type", "response"},
                        {"request_seq", request.value("seq").toInt()},
                        {"success", true},
                        {"command", request.value("command").toString()}};
    if (!body.isEmpty()) {
        message.insert("body", body);
    }
    send(std::move(message));
}

void outbox::fail(const QJsonObject& request, const std::string& message) {
    // Reuses refuse with the request's own number and command.
    refuse(request.value("seq").toInt(), request.value("command").toString().toStdString(), message);
}

void outbox::refuse(int request_seq, const std::string& command, const std::string& message) {
    const QString text = QString::fromStdString(message);
    // The error body carries the text too: clients show "format" in their error dialogs.
    QJsonObject error{{"id", 1}, {"format", text}, {"showUser", true}};
    send(QJsonObject{{"type", "response"},
                     {"request_seq", request_seq},
                     {"success", false},
                     {"command", QString::fromStdString(command)},
                     {"message", text},
                     {"body", QJsonObject{{"error", error}}}});
}

void outbox::event(const QString& name, const QJsonObject& body) {
    QJsonObject message{{"type", "event"}, {"event", name}};
    if (!body.isEmpty()) {
        message.insert("body", body);
    }
    send(std::move(message));
}

void outbox::output(const std::string& text, const QString& category) {
    if (text.empty()) {
        return;
    }
    std::string line = text;
    // A newline is added where missing so each output event ends its line; empty text sends no
    // event at all.
    if (line.back() != '\n') {
        line += '\n';
    }
    event("output", QJsonObject{{"category", category}, {"output", QString::fromStdString(line)}});
}

} // namespace q8dap
