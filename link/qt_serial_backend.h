// A real serial device through Qt SerialPort: COMn (mapped to the system's serial devices) or a
// device path such as /dev/ttyUSB0, /dev/ttyACM0, /dev/ttyS0.
#pragma once

#include "link/line_backend.h"

#include <memory>
#include <string>

namespace cldb {

// The device path a port name stands for: "COM3" is the third serial port (/dev/ttyS2 here); other
// names are used as they are.
std::string serial_device_path(const std::string& name);

// Opens the device or throws serial_exception 0x8000 with a reason the user can act on.
std::unique_ptr<line_backend> open_qt_serial_line(const std::string& name);

} // namespace cldb
