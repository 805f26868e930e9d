// The serial device backend's open failures name the cause the user can act on: a port another program
// holds is busy, not a permission problem.
#include "link/qt_serial_backend.h"
#include "link/serial_exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string open_failure(const std::string& path, std::int32_t* system_error = nullptr) {
    try {
        cldb::open_qt_serial_line(path);
    } catch (const cldb::serial_exception& failure) {
        if (system_error != nullptr) {
            *system_error = failure.system_error();
        }
        return failure.reason();
    }
    return "opened";
}

TEST(QtSerialBackend, APortHeldExclusivelyByAnotherProgramIsBusy) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string path = ::ptsname(master);
    // The other user of the port: it has it open through the same backend, with the port's lock.
    auto other = cldb::open_qt_serial_line(path);
    std::int32_t cause = 0;
    EXPECT_EQ(open_failure(path, &cause), path + " is busy (another program has it open)");
    // The engine types the failure by this number, never by the words.
    EXPECT_EQ(cause, EBUSY);
    ::close(master);
}

TEST(QtSerialBackend, AMissingPortIsNamed) {
    std::int32_t cause = 0;
    EXPECT_EQ(open_failure("/dev/no-such-q8-port", &cause), "no such port: /dev/no-such-q8-port");
    EXPECT_EQ(cause, ENOENT);
}

// The program behind a pseudo-terminal ends (as an adapter is unplugged): a read or a write says the
// device is gone, at once, instead of waiting out the time-out and blaming the board.
TEST(QtSerialBackend, ADeviceThatIsGoneIsNamedAsGone) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string path = ::ptsname(master);
    auto line = cldb::open_qt_serial_line(path);
    EXPECT_EQ(line->lost_reason(), "");
    ::close(master);
    try {
        line->read_byte(std::chrono::seconds(10));
        ADD_FAILURE() << "a read on a device that is gone waited for a byte";
    } catch (const cldb::serial_exception& failure) {
        EXPECT_EQ(failure.code(), cldb::serial_read_failed);
        EXPECT_EQ(failure.reason().rfind(path + " is gone (", 0), 0u) << failure.reason();
        EXPECT_NE(failure.reason().find("the adapter was unplugged or the board's program ended"),
                  std::string::npos)
            << failure.reason();
    }
    EXPECT_EQ(line->lost_reason().rfind(path + " is gone (", 0), 0u);
    try {
        const std::uint8_t byte = 0x01;
        line->write({&byte, 1});
        ADD_FAILURE() << "a write to a device that is gone went out";
    } catch (const cldb::serial_exception& failure) {
        EXPECT_EQ(failure.code(), cldb::serial_write_failed);
        EXPECT_EQ(failure.reason().rfind(path + " is gone (", 0), 0u) << failure.reason();
    }
}

} // namespace
