// NVaro::CVaroXType: records attached to nodes, sorted and listed per node.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "varo/xpand/node_index.h"

namespace {

using NVaro::CVaroXType;

// Collects the locations of one node by asking Search for k = 0, 1, 2 and so on until it answers
// -1. That answer is the only way out of the loop, so a record stored with location -1 would cut
// the list short.
std::vector<long> listed(const CVaroXType& index, int column, int row) {
    std::vector<long> out;
    for (int k = 0;; ++k) {
        const long location = index.Search(column, row, k);
        if (location == -1) {
            return out;
        }
        out.push_back(location);
    }
}

TEST(NodeIndex, SortListsTheSamplesOfEachNodeInAppendOrder) {
    // Room for 8 records on 4 columns by 3 rows, hence 12 cells. Each setnext below gives a
    // location, then its column and row.
    CVaroXType index(8, 4, 3);
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(index.cellCount(), 12);
    index.setnext(10, 2, 1);
    index.setnext(11, 0, 0);
    index.setnext(12, 2, 1);
    index.setnext(13, 3, 2);
    index.setnext(14, 0, 2);
    index.setnext(15, 2, 1);
    // The records of node (2, 1) were appended between those of other nodes, so 10, 12, 15 comes
    // out only if sorting keeps equal nodes in append order.
    index.Sort();
    EXPECT_EQ(index.count(), 6);
    EXPECT_EQ(listed(index, 2, 1), (std::vector<long>{10, 12, 15}));
    EXPECT_EQ(listed(index, 0, 0), (std::vector<long>{11}));
    EXPECT_EQ(listed(index, 0, 2), (std::vector<long>{14}));
    EXPECT_EQ(listed(index, 3, 2), (std::vector<long>{13}));
    // Nodes without samples, and nodes outside the grid, answer -1 at once.
    for (auto [c, r] :
         std::vector<std::pair<int, int>>{{1, 1}, {3, 0}, {2, 2}, {-1, 0}, {4, 0}, {0, 3}}) {
        EXPECT_EQ(index.Search(c, r, 0), -1) << c << "," << r;
    }
    // Node (2, 1) holds three records, so the -1 here comes from the negative k alone.
    EXPECT_EQ(index.Search(2, 1, -1), -1);
    // Records are ordered by column, then row; x and y give them back.
    std::vector<std::pair<long, long>> nodes;
    for (long k = 0; k < index.count(); ++k) {
        nodes.push_back({index.x(k), index.y(k)});
    }
    EXPECT_EQ(nodes,
              (std::vector<std::pair<long, long>>{{0, 0}, {0, 2}, {2, 1}, {2, 1}, {2, 1}, {3, 2}}));
    EXPECT_EQ(index.location(0), 11);
    // Two records, (0, 0) and (0, 2), sort before node (2, 1), so its run starts at position 2.
    EXPECT_EQ(index.first(2, 1), 2);
    EXPECT_EQ(index.first(1, 1), -1);
}

TEST(NodeIndex, FullIndexIgnoresFurtherRecords) {
    CVaroXType index(2, 2, 2);
    index.setnext(1, 0, 0);
    index.setnext(2, 1, 1);
    index.setnext(3, 1, 0);  // beyond the capacity
    index.setnext(4, 5, 0);  // outside the grid
    index.Sort();
    EXPECT_EQ(index.count(), 2);
    // Node (1, 0) lies inside the 2 x 2 grid, so it is the capacity of 2 that kept its record out.
    EXPECT_EQ(index.Search(1, 0, 0), -1);
}

TEST(NodeIndex, NewKeepsOrReleasesTheArrays) {
    CVaroXType index(4, 3, 3);
    index.setnext(7, 1, 1);
    index.Sort();
    index.New(4, 3, 3);  // same figures: count 0, arrays kept
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(index.cellCount(), 9);
    index.setnext(8, 2, 2);
    index.Sort();
    EXPECT_EQ(listed(index, 2, 2), (std::vector<long>{8}));
    // The arrays are reused, yet location 7 from before New must not show up again.
    EXPECT_EQ(listed(index, 1, 1), std::vector<long>{});

    index.New(0, 3, 3);  // released: no table, nothing listed
    EXPECT_EQ(index.cellCount(), 0);
    EXPECT_EQ(index.capacity(), 0);
    EXPECT_EQ(index.columns(), 3);
    EXPECT_EQ(index.rows(), 3);
    // With a capacity of 0 this record has nowhere to go, and Sort and Search must still cope with
    // the missing table.
    index.setnext(1, 0, 0);
    index.Sort();
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(index.Search(0, 0, 0), -1);

    CVaroXType copy;
    index.New(3, 2, 2);
    index.setnext(5, 1, 0);
    index.Sort();
    // The copy is taken before index releases its arrays, so it can list location 5 afterwards
    // only if it holds arrays of its own.
    copy = index;
    index.New(0, 2, 2);
    EXPECT_EQ(listed(copy, 1, 0), (std::vector<long>{5}));
}

// Grids beyond 8192 rows or 262,143 columns: a key of column x 8192 + row would mix nodes there.
TEST(NodeIndex, ServesTallAndWideGrids) {
    // With such a key, (1, 8192) and (2, 0) would both give 16384, and locations 0 and 1 would
    // land on one node.
    CVaroXType tall(3, 3, 20000);
    tall.setnext(0, 1, 8192);
    tall.setnext(1, 2, 0);
    tall.setnext(2, 1, 19999);
    tall.Sort();
    EXPECT_EQ(listed(tall, 1, 8192), (std::vector<long>{0}));
    EXPECT_EQ(listed(tall, 2, 0), (std::vector<long>{1}));
    EXPECT_EQ(listed(tall, 1, 19999), (std::vector<long>{2}));
    EXPECT_EQ(tall.x(0), 1);
    EXPECT_EQ(tall.y(0), 8192);

    // Column 262144 x 8192 is 2^31, one more than a signed 32-bit integer holds.
    CVaroXType wide(2, 300000, 2);
    wide.setnext(4, 299999, 1);
    wide.setnext(5, 262144, 0);
    wide.Sort();
    EXPECT_EQ(listed(wide, 299999, 1), (std::vector<long>{4}));
    EXPECT_EQ(listed(wide, 262144, 0), (std::vector<long>{5}));
    // Location 4 was appended first but has the higher column, so it sorts to position 1.
    EXPECT_EQ(wide.x(1), 299999);
    EXPECT_EQ(wide.y(1), 1);
}

}  // namespace
