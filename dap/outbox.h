// What the adapter sends: responses to requests, and events, numbered in order and framed. The sink
// takes each framed message (the transport writes it to the client).
#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <string>

namespace q8dap {

class outbox {
public:
    using sink = std::function<void(const std::string& framed)>;
    explicit outbox(sink to);

    // A successful response to the request.
    void respond(const QJsonObject& request, const QJsonObject& body = {});
    // A failed response: `message` is shown to the user as it is.
    void fail(const QJsonObject& request, const std::string& message);
    // A failed response to a message that was no request (request_seq 0 when it had no number).
    void refuse(int request_seq, const std::string& command, const std::string& message);
    void event(const QString& name, const QJsonObject& body = {});
    // An "output" event; categories "console", "stdout", "stderr", "important".
    void output(const std::string& text, const QString& category = QStringLiteral("console"));

    // How many messages went out (tests).
    int sent() const { return seq_ - 1; }

private:
    void send(QJsonObject message);

    sink sink_;
    int seq_ = 1;
};

} // namespace q8dap
