// The board firmware's requests: the first payload byte names the request, the second (where there is
// one) its form; every reply starts with one of the reply status bytes below.
#pragma once

#include <cstdint>

namespace wire {

namespace request {
inline constexpr std::uint8_t status = 0x01;     // status word, cycle counter, PC field
inline constexpr std::uint8_t breakpoint = 'B';  // + breakpoint_form
inline constexpr std::uint8_t run_control = 'C'; // + run_form
inline constexpr std::uint8_t freeze = 'F';      // + option_off / option_on
inline constexpr std::uint8_t registers = 'G';   // + register_form
inline constexpr std::uint8_t header = 'H';      // + a module's header letter
inline constexpr std::uint8_t interrupt = 'I';   // + option_off / option_on
inline constexpr std::uint8_t boot_button = 'K'; // + 0 (release) or any other byte (hold)
inline constexpr std::uint8_t memory = 'M';      // + memory_form, area code, address (3), ...
inline constexpr std::uint8_t oscillator = 'O';  // + oscillator_form
inline constexpr std::uint8_t programmer = 'P';  // + programmer_form
inline constexpr std::uint8_t reload_fpga = 'Q'; // the netlist from flash into the FPGA
inline constexpr std::uint8_t reset = 'R';       // + reset_form
inline constexpr std::uint8_t version = 'V';     // the version text
inline constexpr std::uint8_t watchdog = 'W';    // + option_off / option_on
inline constexpr std::uint8_t chip = 'X';        // + chip_form: the simulated board's own requests
} // namespace request

// The simulated board's chip requests ("X" and a form); a real board answers them as unknown requests.
namespace chip_form {
inline constexpr std::uint8_t pin = 'P';            // + port, bit, drive (0 low, 1 high, 2 released)
inline constexpr std::uint8_t snapshot = 'Q';       // the chip's pins, pending lines and interrupt frames
inline constexpr std::uint8_t stimulus_piece = 'A'; // + a piece of stimulus text
inline constexpr std::uint8_t stimulus_start = 'S'; // + the last piece: starts with the next run
inline constexpr std::uint8_t stimulus_stop = 'E';
inline constexpr std::uint8_t waveform_start = 'V'; // + registers, then the file's path
inline constexpr std::uint8_t waveform_stop = 'W';
inline constexpr std::uint8_t counters = 'C'; // the CPU's cycles, then instructions, 8 bytes each, high first
} // namespace chip_form

namespace run_form {
inline constexpr std::uint8_t halt = 'H'; // replies with the register record
inline constexpr std::uint8_t run = 'R';
inline constexpr std::uint8_t step = 'S'; // replies with the register record
} // namespace run_form

// The second byte of a registers request: read them all, or write one (the value follows).
namespace register_form {
inline constexpr std::uint8_t read = 'G';
inline constexpr std::uint8_t a = 'A';
inline constexpr std::uint8_t b = 'B';
inline constexpr std::uint8_t dsp = 'D';
inline constexpr std::uint8_t pc_high = 'H'; // bits 8-15 of the PC field (Z and C included)
inline constexpr std::uint8_t pc_low = 'L';
inline constexpr std::uint8_t psp = 'S';
inline constexpr std::uint8_t x = 'X';
} // namespace register_form

namespace breakpoint_form {
inline constexpr std::uint8_t clear = 'C'; // + address (2)
inline constexpr std::uint8_t clear_all = 'D';
inline constexpr std::uint8_t set = 'S'; // + address (2)
} // namespace breakpoint_form

namespace memory_form {
inline constexpr std::uint8_t read = 'R';  // MR area address(3) count (0: 256)
inline constexpr std::uint8_t write = 'W'; // MW area address(3) data... checksum
} // namespace memory_form

namespace reset_form {
inline constexpr std::uint8_t io = 'I';
inline constexpr std::uint8_t target = 'M';
} // namespace reset_form

namespace oscillator_form {
inline constexpr std::uint8_t external = 'E';
inline constexpr std::uint8_t internal = 'I';
inline constexpr std::uint8_t frequency = 'S'; // + hertz (3)
} // namespace oscillator_form

// Interrupt, watchdog and freeze take one ASCII digit.
inline constexpr std::uint8_t option_off = '0';
inline constexpr std::uint8_t option_on = '1';

// The device programmer's orders, the second byte of a programmer request.
namespace programmer_form {
inline constexpr std::uint8_t blank_check = 'B';
inline constexpr std::uint8_t program = 'P';
inline constexpr std::uint8_t read = 'R';
inline constexpr std::uint8_t verify = 'V';
} // namespace programmer_form

// The letters that name the modules in flash, as the header request takes them.
namespace module_letter {
inline constexpr char fpga = 'F';
inline constexpr char firmware = 'I';
inline constexpr char micro = 'M';
inline constexpr char nano = 'N';
inline constexpr char q8_code = 'U';
} // namespace module_letter

// The first byte of every firmware reply.
namespace reply {
inline constexpr std::uint8_t ok = 0x00;
inline constexpr std::uint8_t unknown_request = 0x01;
inline constexpr std::uint8_t malformed = 0x02; // wrong length or argument
inline constexpr std::uint8_t checksum_error = 0x03;
inline constexpr std::uint8_t out_of_range = 0x04;
inline constexpr std::uint8_t module_missing = 0x05;
inline constexpr std::uint8_t unknown_area = 0x06;
} // namespace reply

} // namespace wire
