// The kriging model: ordinary kriging with the linear semivariogram gamma(h) = slope * h over a
// range of samples. TKriging assembles the bordered system once and keeps its LU factors; every
// Estimate solves it for the weights at one point.
#pragma once

#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

#include "varo/kriging/matrix.h"

namespace NKGrid {

// A sample: position and value.
template <class T>
struct TPoint3D {
    T x{};
    T y{};
    T z{};
};

// An interpolator over a range of samples given by iterators.
template <class Iterator>
class TInterpolater {
  public:
    virtual ~TInterpolater() = default;
    // The estimate at (x, y) from the samples starting at first.
    virtual double Estimate(double x, double y, Iterator first, Iterator last) = 0;
};

template <class T, class Iterator>
class TKriging : public TInterpolater<Iterator> {
  public:
    // Builds the model over [first, last) and decomposes it; `threads` bounds the threads of the
    // decomposition (below 1: every hardware thread) and does not change the result. An empty
    // range throws NumericException. The samples are not copied: Estimate reads them again, so
    // they must stay alive and unchanged for the life of the model.
    TKriging(Iterator first, Iterator last, T slope, int threads = 0) : m_slope(slope) {
        const auto count = std::distance(first, last);
        m_order = static_cast<int>(count) + 1;
        const int n = m_order;
        m_matrix.Resize(n, n);
        std::vector<T> xs(static_cast<std::size_t>(n - 1));
        std::vector<T> ys(static_cast<std::size_t>(n - 1));
        {
            std::size_t k = 0;
            for (Iterator it = first; it != last; ++it, ++k) {
                xs[k] = (*it).x;
                ys[k] = (*it).y;
            }
        }
        for (int i = 0; i < n - 1; ++i) {
            T* row = &m_matrix(i, 0);
            const T xi = xs[static_cast<std::size_t>(i)];
            const T yi = ys[static_cast<std::size_t>(i)];
            for (int j = 0; j < n - 1; ++j) {
                const T dx = xs[static_cast<std::size_t>(j)] - xi;
                const T dy = ys[static_cast<std::size_t>(j)] - yi;
                row[j] = slope * std::sqrt(dx * dx + dy * dy);
            }
            row[n - 1] = T(1);
        }
        for (int j = 0; j < n - 1; ++j) {
            m_matrix(n - 1, j) = T(1);
        }
        int parity = 1;
        m_matrix.LUDecompose(m_pivots, parity, threads);
    }
    TKriging(const TKriging&) = default;
    TKriging& operator=(const TKriging&) = default;
    ~TKriging() override = default;

    // The ordinary-kriging estimate at (x, y): the N - 1 samples from first are read (last is
    // not), the weights solved from the factors and applied in sample order.
    double Estimate(double x, double y, Iterator first, Iterator last) override {
        (void)last;
        const int n = m_order;
        std::vector<T> b(static_cast<std::size_t>(n));
        Iterator it = first;
        for (int k = 0; k < n - 1; ++k, ++it) {
            const T dx = (*it).x - x;
            const T dy = (*it).y - y;
            b[static_cast<std::size_t>(k)] = m_slope * std::sqrt(dx * dx + dy * dy);
        }
        b[static_cast<std::size_t>(n - 1)] = T(1);
        m_matrix.LUSolve(m_pivots.data(), b.data());
        T sum = T(0);
        it = first;
        for (int k = 0; k < n - 1; ++k, ++it) {
            sum += b[static_cast<std::size_t>(k)] * (*it).z;
        }
        return static_cast<double>(sum);
    }

    // The dual weights w = A^-1 [z; 0] of the system A (symmetric), so that the estimate at a
    // point is b(x, y)^T w with b = [slope * distances; 1]: one solve for every point. Equal to
    // Estimate up to rounding.
    void DualWeights(Iterator first, std::vector<T>& weights) const {
        const int n = m_order;
        weights.assign(static_cast<std::size_t>(n), T(0));
        Iterator it = first;
        for (int k = 0; k < n - 1; ++k, ++it) {
            weights[static_cast<std::size_t>(k)] = (*it).z;
        }
        m_matrix.LUSolve(m_pivots.data(), weights.data());
    }

    // Estimates at count points (xs[l], ys[l]) into out[l], each by exactly the operations of
    // Estimate in the same order (the points are the lanes of one solve), so out[l] equals
    // Estimate(xs[l], ys[l], first, last) bit for bit. scratch is resized to N * (count + 1).
    void EstimateMany(const double* xs, const double* ys, int count, Iterator first, double* out,
                      std::vector<T>& scratch) const {
        const int n = m_order;
        const std::size_t lanes = static_cast<std::size_t>(count);
        scratch.resize(static_cast<std::size_t>(n + 1) * lanes);
        T* b = scratch.data();
        T* s = b + static_cast<std::size_t>(n) * lanes;
        const auto rhs = [b, lanes](int k) { return b + static_cast<std::size_t>(k) * lanes; };
        Iterator it = first;
        for (int k = 0; k < n - 1; ++k, ++it) {
            T* row = rhs(k);
            for (std::size_t l = 0; l < lanes; ++l) {
                const T dx = (*it).x - xs[l];
                const T dy = (*it).y - ys[l];
                row[l] = m_slope * std::sqrt(dx * dx + dy * dy);
            }
        }
        for (std::size_t l = 0; l < lanes; ++l) {
            rhs(n - 1)[l] = T(1);
        }
        const T* a = m_matrix.data();
        const std::size_t ld = static_cast<std::size_t>(m_matrix.FirstDimension());
        for (int i = 0; i < n; ++i) {
            T* bp = rhs(m_pivots[static_cast<std::size_t>(i)]);
            T* bi = rhs(i);
            for (std::size_t l = 0; l < lanes; ++l) {
                s[l] = bp[l];
                bp[l] = bi[l];
            }
            const T* row = a + static_cast<std::size_t>(i) * ld;
            for (int j = 0; j < i; ++j) {
                const T f = row[j];
                const T* bj = rhs(j);
                for (std::size_t l = 0; l < lanes; ++l) {
                    s[l] -= f * bj[l];
                }
            }
            for (std::size_t l = 0; l < lanes; ++l) {
                bi[l] = s[l];
            }
        }
        for (int i = n - 1; i >= 0; --i) {
            const T* row = a + static_cast<std::size_t>(i) * ld;
            T* bi = rhs(i);
            for (std::size_t l = 0; l < lanes; ++l) {
                s[l] = bi[l];
            }
            for (int j = i + 1; j < n; ++j) {
                const T f = row[j];
                const T* bj = rhs(j);
                for (std::size_t l = 0; l < lanes; ++l) {
                    s[l] -= f * bj[l];
                }
            }
            for (std::size_t l = 0; l < lanes; ++l) {
                bi[l] = s[l] / row[i];
            }
        }
        for (std::size_t l = 0; l < lanes; ++l) {
            s[l] = T(0);
        }
        it = first;
        for (int k = 0; k < n - 1; ++k, ++it) {
            const T z = (*it).z;
            const T* bk = rhs(k);
            for (std::size_t l = 0; l < lanes; ++l) {
                s[l] += bk[l] * z;
            }
        }
        for (std::size_t l = 0; l < lanes; ++l) {
            out[l] = static_cast<double>(s[l]);
        }
    }

    int Order() const { return m_order; }
    T Slope() const { return m_slope; }
    const std::vector<int>& Pivots() const { return m_pivots; }
    const TMatrix<T>& Factors() const { return m_matrix; }

  private:
    TMatrix<T> m_matrix;
    std::vector<int> m_pivots;
    int m_order = 0;
    T m_slope = T(1);
};

}  // namespace NKGrid
