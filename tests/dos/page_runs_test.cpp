// The DOS loader's runs of physical pages, as a VCPI server hands its pages out: rising, falling
// (as some EMM386s give them), or scattered; the pages are then counted through the runs in order.
#include "dos/extender/boot/page_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t PAGE_BYTES = 4096;
constexpr uint32_t BASE = 0x00400000;

struct RunsCase {
    const char* name;
    std::vector<uint32_t> order;  // page numbers from BASE, in the order the server gives them
    uint16_t runs;
};

class PageRunsTest : public ::testing::TestWithParam<RunsCase> {};

// Every page is taken, the runs are as few as the order allows, and counting through them gives
// each page once.
TEST_P(PageRunsTest, KeepsEveryPageInAsFewRunsAsTheOrderAllows) {
    const RunsCase& c = GetParam();
    PageRuns<64> pool = {};
    for (uint32_t page : c.order) {
        ASSERT_TRUE(page_runs_add(pool, BASE + page * PAGE_BYTES));
    }
    EXPECT_EQ(pool.count, c.runs);
    ASSERT_EQ(pool.pages, c.order.size());
    std::vector<uint32_t> counted;
    for (uint32_t i = 0; i < pool.pages; ++i) {
        counted.push_back((page_runs_page(pool, i) - BASE) / PAGE_BYTES);
    }
    std::vector<uint32_t> sorted_order = c.order;
    std::sort(sorted_order.begin(), sorted_order.end());
    std::vector<uint32_t> sorted_counted = counted;
    std::sort(sorted_counted.begin(), sorted_counted.end());
    EXPECT_EQ(sorted_counted, sorted_order);
    EXPECT_EQ(page_runs_page(pool, pool.pages), 0u);
}

std::vector<uint32_t> rising(uint32_t from, uint32_t count) {
    std::vector<uint32_t> pages;
    for (uint32_t i = 0; i < count; ++i) {
        pages.push_back(from + i);
    }
    return pages;
}

std::vector<uint32_t> falling(uint32_t from, uint32_t count) {
    std::vector<uint32_t> pages;
    for (uint32_t i = 0; i < count; ++i) {
        pages.push_back(from + count - 1 - i);
    }
    return pages;
}

std::vector<uint32_t> joined(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(Orders, PageRunsTest,
                         ::testing::Values(RunsCase{"rising", rising(0, 3000), 1},
                                           RunsCase{"falling", falling(0, 3000), 1},
                                           RunsCase{"falling_in_two_blocks",
                                                    joined(falling(5000, 100), falling(0, 100)), 2},
                                           RunsCase{"every_other_page", {0, 2, 4, 6}, 4}),
                         [](const ::testing::TestParamInfo<RunsCase>& param_info) {
                             return param_info.param.name;
                         });

// Once every run is in use, a page that would start another is refused and the pool stays as it
// was; one that continues the last run still joins it.
TEST(PageRuns, RefusesARunBeyondItsRoomAndKeepsWhatItHas) {
    PageRuns<2> pool = {};
    ASSERT_TRUE(page_runs_add(pool, BASE));
    ASSERT_TRUE(page_runs_add(pool, BASE + 10 * PAGE_BYTES));
    EXPECT_FALSE(page_runs_add(pool, BASE + 20 * PAGE_BYTES));
    EXPECT_EQ(pool.count, 2);
    EXPECT_EQ(pool.pages, 2u);
    EXPECT_TRUE(page_runs_add(pool, BASE + 9 * PAGE_BYTES));
    EXPECT_EQ(pool.pages, 3u);
    EXPECT_EQ(page_runs_page(pool, 1), BASE + 9 * PAGE_BYTES);
}

}  // namespace
