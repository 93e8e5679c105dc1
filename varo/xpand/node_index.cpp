/*
 * Groups samples by the grid node they attach to, so that a node's samples can be read in turn.
 * New sets the sizes and empties the index, setnext appends records, and Sort orders them and
 * points each node's cell at its first record. Appending after a Sort calls for another Sort
 * before lookups.
 */
#include "varo/xpand/node_index.h"

#include <algorithm>

namespace NVaro {

CVaroXType::CVaroXType(long capacity, long columns, long rows) {
    New(capacity, columns, rows);
}

void CVaroXType::New(long capacity, long columns, long rows) {
    count_ = 0;
    if (capacity == capacity_ && columns == columns_ && rows == rows_) {
        return;
    }
    // Swapping with an empty vector releases the memory, which clear() would not do.
    std::vector<Record>().swap(records_);
    std::vector<std::int32_t>().swap(cells_);
    capacity_ = capacity;
    columns_ = columns;
    rows_ = rows;
    if (capacity > 0) {
        records_.resize(static_cast<std::size_t>(capacity));
        const long cells = columns > 0 && rows > 0 ? columns * rows : 0;
        cells_.assign(static_cast<std::size_t>(cells), -1);
    }
}

void CVaroXType::setnext(long location, int column, int row) {
    if (count_ >= static_cast<long>(records_.size()) || !inGrid(column, row)) {
        return;
    }
    Record& record = records_[toIndex(count_)];
    record.key = keyOf(column, row);
    record.location = static_cast<std::int32_t>(location);
    ++count_;
}

void CVaroXType::Sort() {
    const auto end = records_.begin() + count_;
    std::stable_sort(records_.begin(), end,
                     [](const Record& a, const Record& b) { return a.key < b.key; });
    // Entries of an earlier Sort would otherwise survive a New that kept the arrays.
    std::fill(cells_.begin(), cells_.end(), -1);
    if (cells_.empty()) {
        return;
    }
    for (long k = 0; k < count_; ++k) {
        const std::int64_t key = records_[toIndex(k)].key;
        if (k == 0 || key != records_[toIndex(k - 1)].key) {
            // Undoes keyOf: with 5 rows, key 13 is column 2, row 3. The table itself is indexed
            // row by row, unlike the records.
            const std::int64_t column = key / rowsForKey();
            const std::int64_t row = key % rowsForKey();
            cells_[static_cast<std::size_t>(column + row * columns_)] =
                static_cast<std::int32_t>(k);
        }
    }
}

long CVaroXType::first(int column, int row) const {
    if (!inGrid(column, row) || cells_.empty()) {
        return -1;
    }
    return cells_[static_cast<std::size_t>(column + static_cast<long>(row) * columns_)];
}

long CVaroXType::Search(int column, int row, int k) const {
    const long start = first(column, row);
    if (start == -1 || k < 0 || start + k >= count_) {
        return -1;
    }
    const Record& record = records_[toIndex(start + k)];
    // Past the node's last record comes another node's, which the key comparison turns into -1.
    return record.key == keyOf(column, row) ? record.location : -1;
}

}  // namespace NVaro
