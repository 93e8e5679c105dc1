// NVaro::CVaroScatterData: the scattered samples (x, y, z) a gridder estimates a surface from,
// with the running ranges of the three coordinates. Filled sample by sample or from sample text:
// one sample per line as three comma-separated numbers, read with the rules of "%lf,%lf,%lf".
#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace NVaro {

class CVaroScatterData {
  public:
    CVaroScatterData() = default;
    explicit CVaroScatterData(int n) { Create(n); }
    CVaroScatterData(const CVaroScatterData& other) { *this = other; }
    CVaroScatterData& operator=(const CVaroScatterData& other);
    ~CVaroScatterData() = default;

    // Room for n samples, count 0. n <= 0, or a block that cannot be allocated: 0, nothing
    // changes. Otherwise returns n.
    int Create(int n);
    // Releases the block: no samples, capacity 0.
    void Clear();
    // Appends a sample; ignored when the set is full.
    void SetNext(double x, double y, double z);
    // Appends samples given as consecutive x, y, z triples, exactly as SetNext one after the
    // other would (those beyond the capacity are ignored).
    void AppendInterleaved(std::span<const double> xyz);
    // Count 0; block and capacity kept.
    void Reset() { count_ = 0; }

    long Size() const { return count_; }
    int Capacity() const { return capacity_; }
    double x(long i) const { return xs_[i]; }
    double y(long i) const { return ys_[i]; }
    double z(long i) const { return zs_[i]; }
    // Views of the stored samples (count long).
    const double* xData() const { return xs_; }
    const double* yData() const { return ys_; }
    const double* zData() const { return zs_; }

    double xMin() const { return xMin_; }
    double xMax() const { return xMax_; }
    double yMin() const { return yMin_; }
    double yMax() const { return yMax_; }
    double zMin() const { return zMin_; }
    double zMax() const { return zMax_; }

    // Reads sample text from a file. 0 when the file cannot be opened or read, or memory runs out
    // (the set is then unchanged). With at least 3 samples the set is replaced by them and their
    // number is returned; with fewer the set keeps its content and its capacity is returned.
    int Read(const char* path);
    // Reads sample text from memory; lines end at LF, trailing CRs are dropped, and bytes after
    // the last LF are not read. Results as for the file form (0 only when memory runs out).
    int Read(unsigned char* buffer, unsigned long length);

  private:
    struct BlockRelease {
        void operator()(double* p) const noexcept;
    };
    std::unique_ptr<double[], BlockRelease> block_;
    double* xs_ = nullptr;
    double* ys_ = nullptr;
    double* zs_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
    double xMax_ = 0.0;
    double xMin_ = 0.0;
    double yMax_ = 0.0;
    double yMin_ = 0.0;
    double zMax_ = 0.0;
    double zMin_ = 0.0;
};

}  // namespace NVaro
