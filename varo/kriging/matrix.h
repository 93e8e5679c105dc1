// NKGrid::TMatrix: the dense matrix of the kriging system, stored row by row, with the in-place
// LU decomposition (Crout's method, implicit row scaling, partial pivoting) and the solve that
// uses its factors.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "varo/kriging/kriging_exceptions.h"

namespace NKGrid {

// Magnitude below which a row makes the decomposition fail and a pivot is replaced.
inline constexpr double kTinyPivot = 1.5e-16;

namespace detail {

// The decomposition of an n x n matrix stored row by row with row stride ld (>= n), with the
// pivots, parity and factors of TMatrix::LUDecompose (the plain loop below). The double form is
// blocked for the cache and runs the column updates on up to `threads` threads; each factor is
// computed by the same operations in the same order as the plain loop, so the result does not
// depend on the thread count.
void LuDecompose(double* a, std::size_t ld, int n, int* pivots, int& parity, int threads);

// The plain loop for any element type.
template <class T>
void LuDecompose(T* a, std::size_t ld, int n, int* pivots, int& parity, int /*threads*/) {
    const auto at = [a, ld](int r, int c) -> T& {
        return a[static_cast<std::size_t>(r) * ld + static_cast<std::size_t>(c)];
    };
    const T tiny = static_cast<T>(kTinyPivot);
    std::vector<T> scale(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        T big = 0;
        for (int c = 0; c < n; ++c) {
            const T t = std::abs(at(r, c));
            if (t > big) {
                big = t;
            }
        }
        if (big < tiny) {
            throw NumericException();
        }
        scale[static_cast<std::size_t>(r)] = 1 / big;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            T s = at(i, j);
            for (int k = 0; k < i; ++k) {
                s -= at(i, k) * at(k, j);
            }
            at(i, j) = s;
        }
        T big = 0;
        int p = j;
        for (int i = j; i < n; ++i) {
            T s = at(i, j);
            for (int k = 0; k < j; ++k) {
                s -= at(i, k) * at(k, j);
            }
            at(i, j) = s;
            const T t = scale[static_cast<std::size_t>(i)] * std::abs(s);
            if (t >= big) {
                big = t;
                p = i;
            }
        }
        if (p != j) {
            for (int c = 0; c < n; ++c) {
                std::swap(at(p, c), at(j, c));
            }
            parity = -parity;
            scale[static_cast<std::size_t>(p)] = scale[static_cast<std::size_t>(j)];
        }
        pivots[j] = p;
        if (std::abs(at(j, j)) < tiny) {
            at(j, j) = tiny;
        }
        const T f = 1 / at(j, j);
        for (int i = j + 1; i < n; ++i) {
            at(i, j) *= f;
        }
    }
}

}  // namespace detail

template <class T>
class TMatrix {
    static_assert(std::is_floating_point_v<T>, "TMatrix holds floating-point elements");

  public:
    TMatrix() = default;
    TMatrix(const TMatrix& other) { *this = other; }
    TMatrix(TMatrix&& other) noexcept
        : m_data(std::move(other.m_data)),
          m_first(std::exchange(other.m_first, 0)),
          m_second(std::exchange(other.m_second, 0)) {}
    TMatrix& operator=(const TMatrix& other) {
        if (this != &other) {
            Resize(other.m_first, other.m_second);
            const std::size_t n = elementCount();
            for (std::size_t k = 0; k < n; ++k) {
                m_data[k] = other.m_data[k];
            }
        }
        return *this;
    }
    TMatrix& operator=(TMatrix&& other) noexcept {
        m_data = std::move(other.m_data);
        m_first = std::exchange(other.m_first, 0);
        m_second = std::exchange(other.m_second, 0);
        return *this;
    }
    virtual ~TMatrix() {
        m_data.reset();
        m_first = 0;
        m_second = 0;
    }

    // Reading and writing a matrix as text are not offered.
    virtual void Read(std::string source) {
        (void)source;
        throw MatrixException("Not Implemented");
    }
    virtual void Write(std::string destination) {
        (void)destination;
        throw MatrixException("Not Implemented");
    }

    // Frees the storage, then holds first x second zeros: element (r, c) at r * first + c.
    // Negative dimensions throw MatrixException; the allocation may throw std::bad_alloc.
    void Resize(int first, int second) {
        if (first < 0 || second < 0) {
            throw MatrixException("negative dimension");
        }
        m_data.reset();
        m_first = 0;
        m_second = 0;
        const std::size_t n = static_cast<std::size_t>(first) * static_cast<std::size_t>(second);
        if (n > 0) {
            m_data = allocate(n);
        }
        m_first = first;
        m_second = second;
    }

    // Row stride and order of the decomposition.
    int FirstDimension() const { return m_first; }
    int SecondDimension() const { return m_second; }
    T* data() { return m_data.get(); }
    const T* data() const { return m_data.get(); }

    T& operator()(int r, int c) { return m_data[offset(r, c)]; }
    const T& operator()(int r, int c) const { return m_data[offset(r, c)]; }

    // Replaces the leading n x n block (n = second dimension) by the LU factors of its row-
    // permuted form: L (unit diagonal, not stored) below the diagonal, U on and above it.
    // pivots[j] is the row swapped into row j at column j; parity is the sign of the
    // permutation. A row whose largest magnitude is below 1.5e-16 throws NumericException
    // before anything in the matrix changes; a pivot of magnitude below 1.5e-16 becomes
    // +1.5e-16. `threads` bounds the threads used (below 1: every hardware thread); the result
    // is the same for every count. A second dimension above the row stride throws
    // MatrixException.
    void LUDecompose(std::vector<int>& pivots, int& parity, int threads = 0) {
        if (m_second > m_first && m_second > 0) {
            throw MatrixException("order above the row stride");
        }
        pivots.resize(static_cast<std::size_t>(m_second));
        parity = 1;
        detail::LuDecompose(m_data.get(), static_cast<std::size_t>(m_first), m_second,
                            pivots.data(), parity, threads);
    }

    // Replaces b by the solution x of A x = b, A being the matrix before LUDecompose, from the
    // factors and the pivot list that LUDecompose left. b and pivots must hold the matrix
    // order of entries, or MatrixException is thrown.
    void LUSolve(const std::vector<int>& pivots, std::vector<T>& b) const {
        const int n = m_second;
        if (b.size() < static_cast<std::size_t>(n) || pivots.size() < static_cast<std::size_t>(n) ||
            (n > m_first && n > 0)) {
            throw MatrixException("size mismatch");
        }
        for (int i = 0; i < n; ++i) {
            const int p = pivots[static_cast<std::size_t>(i)];
            if (p < 0 || p >= n) {
                throw MatrixException("pivot out of range");
            }
        }
        LUSolve(pivots.data(), b.data());
    }

    // The solve on raw arrays of the matrix order, unchecked.
    void LUSolve(const int* pivots, T* b) const {
        const int n = m_second;
        const T* a = m_data.get();
        const std::size_t ld = static_cast<std::size_t>(m_first);
        for (int i = 0; i < n; ++i) {
            const int p = pivots[i];
            T s = b[p];
            b[p] = b[i];
            const T* row = a + static_cast<std::size_t>(i) * ld;
            for (int j = 0; j < i; ++j) {
                s -= row[j] * b[j];
            }
            b[i] = s;
        }
        for (int i = n - 1; i >= 0; --i) {
            const T* row = a + static_cast<std::size_t>(i) * ld;
            T s = b[i];
            for (int j = i + 1; j < n; ++j) {
                s -= row[j] * b[j];
            }
            b[i] = s / row[i];
        }
    }

  private:
    struct AlignedDelete {
        void operator()(T* p) const { ::operator delete[](p, std::align_val_t{kAlignment}); }
    };
    static constexpr std::size_t kAlignment = 64;

    static std::unique_ptr<T[], AlignedDelete> allocate(std::size_t n) {
        T* p = static_cast<T*>(::operator new[](n * sizeof(T), std::align_val_t{kAlignment}));
        for (std::size_t k = 0; k < n; ++k) {
            p[k] = T(0);
        }
        return std::unique_ptr<T[], AlignedDelete>(p);
    }
    std::size_t elementCount() const {
        return static_cast<std::size_t>(m_first) * static_cast<std::size_t>(m_second);
    }
    std::size_t offset(int r, int c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(m_first) +
               static_cast<std::size_t>(c);
    }

    std::unique_ptr<T[], AlignedDelete> m_data;
    int m_first = 0;
    int m_second = 0;
};

}  // namespace NKGrid
