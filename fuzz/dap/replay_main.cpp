// Runs the framing fuzz target's input function without libFuzzer, for ctest: every seed file, then a
// fixed number of mutations of them from a fixed random seed (bytes flipped, inserted, removed, pieces
// of the protocol's syntax spliced in), so each run feeds the same inputs.
// Usage: dap_fuzz_replay SEED_FOLDER [MUTATIONS]
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int run(const std::string& input) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string mutate(std::string input, std::mt19937& random) {
    static const std::vector<std::string> tokens = {"Content-Length: ",
                                                    "\r\n\r\n",
                                                    "\r\n",
                                                    "{",
                                                    "}",
                                                    "\"",
                                                    ":",
                                                    ",",
                                                    "[",
                                                    "]",
                                                    "null",
                                                    "-1",
                                                    "99999999999",
                                                    "\"command\":",
                                                    "\"arguments\":",
                                                    "\"type\":\"request\"",
                                                    "\"seq\":",
                                                    "launch",
                                                    "disconnect",
                                                    "setBreakpoints",
                                                    "evaluate",
                                                    "readMemory",
                                                    "disassemble",
                                                    "\\u0000",
                                                    "\xff"};
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int change = 0; change < changes; ++change) {
        const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 5) {
        case 0:
            if (!input.empty() && at < input.size()) {
                input[at] = static_cast<char>(input[at] ^ (1 << (random() % 8)));
            }
            break;
        case 1:
            input.insert(at, 1, static_cast<char>(random() % 256));
            break;
        case 2:
            if (at < input.size()) {
                input.erase(at, 1 + random() % 16);
            }
            break;
        case 3:
            input.insert(at, tokens[random() % tokens.size()]);
            break;
        default:
            if (at < input.size()) {
                input.insert(at, input.substr(at, 1 + random() % 64));
            }
            break;
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: dap_fuzz_replay SEED_FOLDER [MUTATIONS]\n";
        return 2;
    }
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) {
        std::cerr << "dap_fuzz_replay: no seeds in " << argv[1] << "\n";
        return 2;
    }
    const long mutations = argc > 2 ? std::atol(argv[2]) : 1000;
    for (const std::string& seed : seeds) {
        run(seed);
    }
    std::mt19937 random(20261214);
    for (long index = 0; index < mutations; ++index) {
        run(mutate(seeds[random() % seeds.size()], random));
    }
    std::cout << "dap_fuzz_replay: " << seeds.size() << " seeds and " << mutations << " mutations ran\n";
    return 0;
}
