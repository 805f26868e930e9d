#include "link/qt_serial_backend.h"

#include "link/serial_exception.h"

#include <QSerialPort>

#include <cerrno>
#include <poll.h>
#include <regex>
#include <unistd.h>

namespace cldb {

namespace {

class qt_serial_line : public line_backend {
public:
    explicit qt_serial_line(const std::string& path) : path_(path) {
        port_.setPortName(QString::fromStdString(path));
        if (!port_.open(QIODevice::ReadWrite)) {
            const std::int32_t cause = open_failure_number(path);
            throw serial_exception(serial_open_failed, cause, open_failure(path));
        }
    }

    ~qt_serial_line() override { port_.close(); }

    void configure(std::int32_t baud_rate) override {
        bool settings_taken = port_.setBaudRate(baud_rate) && port_.setDataBits(QSerialPort::Data8) &&
                              port_.setParity(QSerialPort::NoParity) &&
                              port_.setStopBits(QSerialPort::OneStop) &&
                              port_.setFlowControl(QSerialPort::HardwareControl);
        if (!settings_taken) {
            throw serial_exception(serial_line_settings_failed, error_number(),
                                   "the line settings were refused: " + port_.errorString().toStdString());
        }
        flow_control_ = true;
    }

    std::size_t write(std::span<const std::uint8_t> bytes) override {
        qint64 written =
            port_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        // The driver may take 100 ms per byte plus a second before it gives up.
        int limit = static_cast<int>(1000 + 100 * bytes.size());
        if (written < 0 || (port_.bytesToWrite() > 0 && !port_.waitForBytesWritten(limit))) {
            const std::int32_t error = error_number();
            if (port_.error() == QSerialPort::ResourceError || error == EIO || hung_up()) {
                throw serial_exception(serial_write_failed, error, gone());
            }
            throw serial_exception(serial_write_failed, error, port_.errorString().toStdString());
        }
        return static_cast<std::size_t>(written);
    }

    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) override {
        if (port_.bytesAvailable() == 0) {
            auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
            port_.waitForReadyRead(static_cast<int>(std::max<long long>(milliseconds, 1)));
        }
        char byte = 0;
        if (port_.bytesAvailable() > 0 && port_.getChar(&byte)) {
            return static_cast<std::uint8_t>(byte);
        }
        if (port_.error() == QSerialPort::ResourceError || hung_up()) {
            // The device went away (an adapter unplugged, the program behind a pseudo-terminal ended):
            // waiting out the time-out would only hide why nothing comes.
            throw serial_exception(serial_read_failed, EIO, gone());
        }
        return std::nullopt;
    }

    std::string lost_reason() override { return lost_; }

    bool byte_available() override { return port_.bytesAvailable() > 0 || port_.waitForReadyRead(0); }

    int modem_status() override {
        QSerialPort::PinoutSignals pins = port_.pinoutSignals();
        if (port_.error() == QSerialPort::UnsupportedOperationError) {
            // Adapters without modem lines (and pseudo-terminals) cannot tell: report a started board
            // with CTS and DSR up and the ring indicator clear, so the engine does not wait forever.
            port_.clearError();
            return modem_cts | modem_dsr;
        }
        if (port_.error() != QSerialPort::NoError) {
            port_.clearError();
            return -1;
        }
        int status = 0;
        if (pins & QSerialPort::ClearToSendSignal) {
            status |= modem_cts;
        }
        if (pins & QSerialPort::DataSetReadySignal) {
            status |= modem_dsr;
        }
        if (pins & QSerialPort::RingIndicatorSignal) {
            status |= modem_ring;
        }
        if (pins & QSerialPort::DataCarrierDetectSignal) {
            status |= modem_carrier_detect;
        }
        return status;
    }

    void set_dtr(bool on) override {
        port_.setDataTerminalReady(on);
        port_.clearError();
    }

    void set_rts(bool on) override {
        // RTS is the receive handshake while raised; dropping it (board reset) needs manual control.
        if (!on && flow_control_) {
            port_.setFlowControl(QSerialPort::NoFlowControl);
        }
        port_.setRequestToSend(on);
        if (on && flow_control_) {
            port_.setFlowControl(QSerialPort::HardwareControl);
        }
        port_.clearError();
    }

    void discard_input() override {
        port_.clear(QSerialPort::Input);
        port_.readAll();
    }

    // Qt reports arrivals only through an event loop, which the engine thread has not: the engine's
    // periodic line poll covers it.
    void set_line_event_signal(std::function<void()>) override {}

private:
    static std::int32_t error_number() { return errno; }

    // Whether the device has hung up with nothing left to read: the far side of a pseudo-terminal
    // closed, an adapter unplugged.
    bool hung_up() const {
        pollfd descriptor{static_cast<int>(port_.handle()), POLLIN, 0};
        return port_.handle() >= 0 && ::poll(&descriptor, 1, 0) == 1 &&
               (descriptor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && port_.bytesAvailable() == 0;
    }

    // Remembers and says that the device is gone for good.
    std::string gone() {
        const std::string how =
            port_.error() == QSerialPort::ResourceError ? port_.errorString().toStdString() : "hung up";
        lost_ = path_ + " is gone (" + how + "): the adapter was unplugged or the board's program ended";
        return lost_;
    }

    // The cause as an error number the engine turns into a typed status: EACCES (not allowed), EBUSY
    // (another program has it), ENOENT (no such port); else what the system said.
    std::int32_t open_failure_number(const std::string& path) {
        switch (port_.error()) {
        case QSerialPort::PermissionError:
            return ::access(path.c_str(), R_OK | W_OK) == 0 ? EBUSY : EACCES;
        case QSerialPort::DeviceNotFoundError:
            return ENOENT;
        case QSerialPort::OpenError:
            return EBUSY;
        default:
            return error_number();
        }
    }

    std::string open_failure(const std::string& path) {
        switch (port_.error()) {
        case QSerialPort::PermissionError:
            // Qt reports a port that another program holds (its lock, or an exclusive open) as a
            // permission problem too; a device this user may read and write is busy, not forbidden.
            if (::access(path.c_str(), R_OK | W_OK) == 0) {
                return path + " is busy (another program has it open)";
            }
            return "permission denied for " + path +
                   " (add your user to the serial-port group, e.g. sudo usermod -aG dialout $USER, then log "
                   "in "
                   "again)";
        case QSerialPort::DeviceNotFoundError:
            return "no such port: " + path;
        case QSerialPort::OpenError:
            return path + " is busy (another program has it open)";
        default:
            return path + ": " + port_.errorString().toStdString();
        }
    }

    std::string path_;
    QSerialPort port_;
    bool flow_control_ = false;
    std::string lost_; // why the device is gone, once it is
};

} // namespace

std::string serial_device_path(const std::string& name) {
    static const std::regex com_name("^[Cc][Oo][Mm]([1-9][0-9]*)$");
    std::smatch match;
    if (std::regex_match(name, match, com_name)) {
        return "/dev/ttyS" + std::to_string(std::stoi(match[1].str()) - 1);
    }
    return name;
}

std::unique_ptr<line_backend> open_qt_serial_line(const std::string& name) {
    return std::make_unique<qt_serial_line>(serial_device_path(name));
}

} // namespace cldb
