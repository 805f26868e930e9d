// Plans a benchmark source of a given size: blocks of comments, EQU constants with expressions, labels,
// macro expansions, nested conditional blocks and code, with the code spread evenly over the source.
#pragma once

#include "bench/assembler/dialect.h"
#include "bench/assembler/statement.h"

namespace assembler_bench {

struct PlanOptions {
    long lines = 20000; // about how many lines the marlox source gets
    // The line count at which the code reaches marlox's ROM size; 0 means lines. Sources of different
    // sizes made with the same value have the same share of code, so their timings compare line for line.
    long fill_lines = 0;
};

// marlox is the dialect whose code counter (page-end fillers, the 4K block of jumps, the ROM size)
// limits how much code fits.
Plan make_plan(const PlanOptions& options, const Dialect& marlox);

} // namespace assembler_bench
