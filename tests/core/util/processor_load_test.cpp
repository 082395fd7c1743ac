// The runnable thread count read from /proc/loadavg's text, and from the running machine.
#include "util/processor_load.hpp"

#include <gtest/gtest.h>

namespace {

using util::processor_load::parse_runnable_threads;

TEST(ProcessorLoad, ReadsTheRunnableCountOfTheFourthField) {
    // Lines as Linux writes them (fs/proc/loadavg.c: three averages, running/total, the last pid).
    EXPECT_EQ(parse_runnable_threads("0.52 0.58 0.59 3/467 12345\n"), 3u);
    EXPECT_EQ(parse_runnable_threads("12.47 5.00 1.86 17/1201 9\n"), 17u);
    for (const char* broken : {"", "0.52 0.58 0.59", "0.52 0.58 0.59 3", "0.52 0.58 0.59 /467 1",
                               "0.52 0.58 0.59 x/467 1", "0.52 0.58 0.59 -3/467 1"}) {
        EXPECT_EQ(parse_runnable_threads(broken), std::nullopt) << '"' << broken << '"';
    }
    const auto now = util::processor_load::runnable_threads();
    ASSERT_TRUE(now) << "this test runs on Linux";
    EXPECT_GE(*now, 1u) << "the reading thread itself";
}

}  // namespace
