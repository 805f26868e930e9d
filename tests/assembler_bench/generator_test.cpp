// The benchmark's source generator: marlox's page-end rule, expression values, and plans whose size,
// code share and renderings in the four syntaxes agree with what the runner and the README rely on.
#include "bench/assembler/dialect.h"
#include "bench/assembler/source_plan.h"

#include <gtest/gtest.h>

#include <sstream>

namespace assembler_bench {
namespace {

// The cases show that no instruction may occupy a page's last byte. Size 2 at 0x0FE would cover
// 0x0FF, so it moves to 0x100, while size 1 at 0x0FE stays. Likewise 0x1FE moves to 0x200.
TEST(AssemblerBenchGenerator, MarloxPlacementSkipsPageEnds) {
    const auto dialects = make_dialects();
    const Dialect& marlox = *dialects.front();
    ASSERT_EQ(marlox.name(), "marlox");
    struct Case {
        int address, size, placed;
    };
    const Case cases[] = {{0x0FE, 2, 0x100}, {0x0FF, 1, 0x100}, {0x0FF, 2, 0x100},
                          {0x0FE, 1, 0x0FE}, {0x010, 2, 0x010}, {0x1FE, 2, 0x200}};
    for (const auto& c : cases)
        EXPECT_EQ(marlox.placement(c.address, c.size), c.placed)
            << std::hex << c.address << " size " << c.size;
}

// Each operator builds fully parenthesised text and computes the value alongside it. Division
// truncates, so 7/2 gives 3.
TEST(AssemblerBenchGenerator, ExpressionsCarryTextAndValue) {
    const Expression a = symbol("c1a", 1234);
    const Expression masked = ((a + number(3)) * number(2)) & number(255);
    EXPECT_EQ(masked.text, "(((c1a + 3) * 2) & 255)");
    EXPECT_EQ(masked.value, ((1234 + 3) * 2) & 255);
    const Expression mixed = (shift_left(a, 2) | (~number(5) & number(4095))) - shift_right(a, 1);
    EXPECT_EQ(mixed.text, "(((c1a << 2) | ((~5) & 4095)) - (c1a >> 1))");
    EXPECT_EQ(mixed.value, ((1234 << 2) | (~5 & 4095)) - (1234 >> 1));
    EXPECT_EQ((number(7) / number(2)).value, 3);
}

struct Rendered {
    RenderResult result;
    std::string text;
};

std::vector<Rendered> render_all(const Plan& plan) {
    std::vector<Rendered> all;
    for (const auto& dialect : make_dialects()) {
        std::ostringstream out;
        Rendered rendered{render(plan, *dialect, out), {}};
        rendered.text = out.str();
        all.push_back(std::move(rendered));
    }
    return all;
}

// The marlox rendering may overshoot the asked line count by at most 79. Its code size must equal
// the planner's and fit the ROM. Every other dialect must stay within 5 lines of it.
TEST(AssemblerBenchGenerator, PlansHaveTheAskedSizeAndFitEveryRom) {
    const auto dialects = make_dialects();
    for (long lines : {500L, 5000L, 50000L}) {
        const Plan plan = make_plan({lines, 0}, *dialects.front());
        const auto all = render_all(plan);
        const long marlox_lines = all.front().result.lines;
        EXPECT_GE(marlox_lines, lines);
        EXPECT_LT(marlox_lines, lines + 80) << "one block past the asked size at most";
        // The renderer follows the branches the planner chose, so both end at the same address.
        EXPECT_EQ(all.front().result.code_bytes, plan.marlox_code_bytes);
        EXPECT_LE(plan.marlox_code_bytes, dialects.front()->rom_size());
        // Left to itself, a source long enough for the blocks' code fills marlox's ROM up to the reserve.
        if (lines >= 50000) {
            EXPECT_GE(plan.marlox_code_bytes, dialects.front()->rom_size() * 9 / 10);
        }
        for (std::size_t index = 0; index < all.size(); ++index) {
            SCOPED_TRACE(std::string(dialects[index]->name()));
            EXPECT_TRUE(all[index].result.error.empty()) << all[index].result.error;
            EXPECT_LE(std::labs(all[index].result.lines - marlox_lines), 5)
                << "the same statements everywhere";
            // A '{' left in the text marks an unreplaced macro parameter.
            EXPECT_EQ(all[index].text.find('{'), std::string::npos) << "a macro parameter left unreplaced";
        }
    }
}

// Both plans share the second field, 200000. Their code bytes per statement must agree within 5%.
// The larger plan fills between 90% and 100% of marlox's ROM.
TEST(AssemblerBenchGenerator, ACommonFillKeepsTheCodeShareAcrossSizes) {
    const auto dialects = make_dialects();
    const Plan small = make_plan({20000, 200000}, *dialects.front());
    const Plan large = make_plan({200000, 200000}, *dialects.front());
    const double small_share = small.marlox_code_bytes / static_cast<double>(small.statements.size());
    const double large_share = large.marlox_code_bytes / static_cast<double>(large.statements.size());
    EXPECT_NEAR(small_share / large_share, 1.0, 0.05);
    EXPECT_GE(large.marlox_code_bytes, dialects.front()->rom_size() * 9 / 10);
    EXPECT_LE(large.marlox_code_bytes, dialects.front()->rom_size());
}

} // namespace
} // namespace assembler_bench
