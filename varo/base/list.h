// CList and CStringArray: the ordered containers that the public signatures take and return,
// kept so that hosts written against those signatures compile unchanged. They hold
// their elements contiguously; only appending, counting, walking in order and removing all are
// needed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

template <class T, class ArgT = const T&>
class CList {
  public:
    using value_type = T;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    void AddTail(ArgT item) { items_.push_back(item); }
    int GetCount() const { return static_cast<int>(items_.size()); }
    int GetSize() const { return GetCount(); }
    bool IsEmpty() const { return items_.empty(); }
    void RemoveAll() { items_.clear(); }
    void Reserve(std::size_t n) { items_.reserve(n); }

    T& GetAt(int index) { return items_[static_cast<std::size_t>(index)]; }
    const T& GetAt(int index) const { return items_[static_cast<std::size_t>(index)]; }
    T& GetHead() { return items_.front(); }
    T& GetTail() { return items_.back(); }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

  private:
    std::vector<T> items_;
};
