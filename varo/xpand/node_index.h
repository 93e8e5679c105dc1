// NVaro::CVaroXType: the node-location index of the octant-search gridder. Every indexed sample
// is attached to its nearest grid node; after Sort the samples attached to one node are listed at
// once through a table with one entry per node.
#pragma once

#include <cstdint>
#include <vector>

namespace NVaro {

class CVaroXType {
  public:
    CVaroXType() = default;
    // Count 0; with capacity > 0, room for that many records and a table of columns * rows
    // nodes.
    CVaroXType(long capacity, long columns, long rows);
    CVaroXType(const CVaroXType&) = default;
    CVaroXType& operator=(const CVaroXType&) = default;
    ~CVaroXType() = default;

    // Count 0. The arrays stay when all three figures equal the current ones; otherwise they are
    // released and, with capacity > 0, made again.
    void New(long capacity, long columns, long rows);
    // Appends a record of sample `location` attached to node (column, row). Ignored when the
    // index is full or the node lies outside the grid.
    void setnext(long location, int column, int row);
    // Sorts the records by node, column-major (column, then row); records of one node keep the
    // order in which they were appended. Then fills the node table.
    void Sort();
    // The sample of the k-th record of node (column, row), or -1 when the node has fewer than
    // k + 1 records (or lies outside the grid). Valid after Sort.
    long Search(int column, int row, int k) const;

    // Column, row and sample of record k (0 <= k < count).
    long x(long k) const { return static_cast<long>(records_[toIndex(k)].key / rowsForKey()); }
    long y(long k) const { return static_cast<long>(records_[toIndex(k)].key % rowsForKey()); }
    long location(long k) const { return records_[toIndex(k)].location; }

    long count() const { return count_; }
    long capacity() const { return capacity_; }
    long columns() const { return columns_; }
    long rows() const { return rows_; }
    // Entries of the node table: columns * rows after New with a capacity, 0 without arrays.
    long cellCount() const { return static_cast<long>(cells_.size()); }
    // The first record of node (column, row), or -1. Valid after Sort.
    long first(int column, int row) const;

  private:
    // The key orders records by column, then row: column * rows + row. It is 64-bit, so any grid
    // whose node table fits in memory is served.
    struct Record {
        std::int64_t key = 0;
        std::int32_t location = 0;
    };

    static std::size_t toIndex(long k) { return static_cast<std::size_t>(k); }
    std::int64_t rowsForKey() const { return rows_ > 0 ? rows_ : 1; }
    std::int64_t keyOf(long column, long row) const { return column * rowsForKey() + row; }
    bool inGrid(long column, long row) const {
        return column >= 0 && column < columns_ && row >= 0 && row < rows_;
    }

    std::vector<Record> records_;
    long capacity_ = 0;
    long columns_ = 0;
    long rows_ = 0;
    std::vector<std::int32_t> cells_;  // node column + row * columns: first record or -1
    long count_ = 0;
};

}  // namespace NVaro
