// The DFG grid file (written, read back, scaled value types, refusal of foreign and hostile
// files) and the Surfer ASCII grid writer, checked byte for byte and through GDAL's reader.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/cancel_observer.h"
#include "support/gdal_readback.h"
#include "support/message_capture.h"
#include "support/same_bits.h"
#include "support/scratch_folder.h"
#include "varo/grid/surface.h"

// Largest single request made through operator new while a probe is armed: shows that a refused
// file allocates nothing of the size its header announces. Forwards to malloc/free.
namespace {
// The replaced operators serve allocations of the whole test program, on whatever thread they
// happen, hence atomics. Both have constant initial values, so they are ready before a static
// constructor in another source makes its first allocation.
std::atomic<bool> g_probeArmed{false};
std::atomic<std::size_t> g_largestRequest{0};

void* probedAllocate(std::size_t size) {
    // Counting is off except while a probe lives, so the ordinary allocations of the test
    // framework leave the record alone.
    if (g_probeArmed.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largestRequest.load(std::memory_order_relaxed);
        // Raises the record to at least size. When another thread changes it first, the failed
        // exchange reloads seen, and the loop goes on only while size is still the larger. With a
        // record of 100, requests of 300 and 200 racing each other end at 300 in either order.
        while (size > seen && !g_largestRequest.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which the throwing operators below would take for exhausted
    // memory. Asking for one byte gives a zero-size new the distinct non-null pointer that the
    // language demands.
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// The replacements pair malloc with free; GCC cannot see that through the replaced operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // The throwing forms must never return null, because a new expression constructs into the
    // result without testing it. A failed malloc therefore has to become bad_alloc.
    if (void* p = probedAllocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = probedAllocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
// The nothrow forms hand null on to the caller instead of throwing. They are replaced too, so that
// a large request made this way is also recorded.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return probedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return probedAllocate(size);
}
// Each form of new here gets its block from malloc, so each form of delete has to give it back
// with free. Leaving one form to the library could pair a block with the wrong allocator.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The compiler may call the sized forms when it knows the object's size. The size is not needed,
// since free finds the block from its pointer alone.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// Called when a constructor throws inside a nothrow new expression; the block still has to be
// released.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;
using NVaro::CVaroSurface;
using NVaro::kUndefinedValue;

// Records the largest request between its construction and its destruction. The state lives in the
// two globals, so only one probe may be alive at a time: a second one would reset the record of
// the first and disarm it on leaving.
class AllocationProbe {
  public:
    AllocationProbe() {
        // The record is cleared before the probe is armed; the other way round, a request arriving
        // in between would be counted and then wiped.
        g_largestRequest = 0;
        g_probeArmed = true;
    }
    ~AllocationProbe() { g_probeArmed = false; }
    std::size_t largest() const { return g_largestRequest.load(); }
};

using varo_test::JsonNumbers;
using varo_test::MessageCapture;
using varo_test::ReadBytes;
using varo_test::SameBits;
using varo_test::ScratchFolder;
using varo_test::WriteBytes;

// Little-endian encoders, written out byte by byte so that they do not share code with the
// library.
void putLittle(std::string& out, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) {
        // Lowest byte first: the code 32768 (0x8000) in two bytes becomes 00 80. The mask keeps
        // one byte of the shifted value.
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    }
}
void putInt32(std::string& out, std::int32_t v) {
    // Going through the unsigned type keeps the two's complement pattern, so the negative counts
    // of the refusal test are stored as they are: -1 becomes four bytes ff.
    putLittle(out, static_cast<std::uint32_t>(v), 4);
}
void putDouble(std::string& out, double v) {
    // Copies the bit pattern rather than converting the number, so that -0.0 and the smallest
    // denormal reach the file unchanged.
    putLittle(out, std::bit_cast<std::uint64_t>(v), 8);
}

// The members stand in the order of the file, and the tests fill them by position in braces.
// Reordering them would silently put values under the wrong labels.
struct HeaderFields {
    std::int32_t xnum = 2;
    std::int32_t ynum = 3;
    double xmin = 0.0;
    double ymin = 0.0;
    double dx = 1.0;
    double dy = 1.0;
    double zmin = 0.0;
    double zmax = 1.0;
    // Selects how the values after the header are stored: 2 and 4 are unsigned codes of that many
    // bytes, scaled between zmin and zmax, while 8, 16 and 0 are read as plain doubles.
    unsigned char type = 8;
};

// The header as laid out in the file: each label followed by its field.
std::string dfgHeader(const HeaderFields& h) {
    // The labels take 3 bytes for the two counts and 6 for the rest, which fixes the offsets used
    // in the tests: the ymin label at 28, the dx value at 48, the dy label at 56 and its value at
    // 62, the zmax label at 84, the type byte at 98. The values begin at byte 99.
    std::string out;
    out += "m=\n";
    putInt32(out, h.xnum);
    out += "n=\n";
    putInt32(out, h.ynum);
    out += "xmin=\n";
    putDouble(out, h.xmin);
    out += "ymin=\n";
    putDouble(out, h.ymin);
    out += "  dx=\n";
    putDouble(out, h.dx);
    out += "  dy=\n";
    putDouble(out, h.dy);
    out += "zmin=\n";
    putDouble(out, h.zmin);
    out += "zmax=\n";
    putDouble(out, h.zmax);
    out.push_back(static_cast<char>(h.type));
    return out;
}

std::string doubles(const std::vector<double>& values) {
    std::string out;
    for (double v : values) {
        putDouble(out, v);
    }
    return out;
}

// Takes the values row by row with the column running fastest, the order in which the file holds
// them. A failed size check ends only this helper, not the test that called it.
void fill(CVaroSurface& s, const std::vector<double>& values) {
    ASSERT_EQ(values.size(), s.nodeCount());
    for (int j = 0; j < s.ysize(); ++j) {
        for (int i = 0; i < s.xsize(); ++i) {
            s.SetValue(i, j, values[static_cast<std::size_t>(i + j * s.xsize())]);
        }
    }
}

// Everything a read may change, to show that a refusal leaves the surface as it was.
struct SurfaceState {
    int xnum, ynum;
    double xmin, ymin, dx, dy, vmin, vmax;
    // A copy, not a pointer into the surface: a read that overwrote or replaced the array would
    // otherwise go unnoticed.
    std::vector<double> values;

    explicit SurfaceState(const CVaroSurface& s)
        : xnum(s.xnum()),
          ynum(s.ynum()),
          xmin(s.xmin()),
          ymin(s.ymin()),
          dx(s.dx()),
          dy(s.dy()),
          vmin(s.vmin()),
          vmax(s.vmax()),
          values(s.data(), s.data() + s.nodeCount()) {}
    // Compares numbers, not bits: -0.0 would equal 0.0, and a NaN would make a state differ from
    // itself. The surfaces compared here hold plain finite values.
    bool operator==(const SurfaceState&) const = default;
};

// ---------------------------------------------------------------------------------------------
// DFG writing and reading

TEST(DfgFile, WritesThe147ByteFileOfA3By2Surface) {
    ScratchFolder dir;
    CVaroSurface s;
    ASSERT_EQ(s.Create(3, 2, 100.0, 200.0, 25.0, 50.0), 1);
    const std::vector<double> values{1.5, -2.0, 3.0, kUndefinedValue, 7.25, 0.0};
    fill(s, values);
    const std::string path = dir.path("grid.dfg");
    EXPECT_EQ(s.WriteDfg(path.c_str()), 1);

    // zmin/zmax by hand: the defined values range from -2 to 7.25.
    const std::string expected =
        dfgHeader({3, 2, 100.0, 200.0, 25.0, 50.0, -2.0, 7.25, 8}) + doubles(values);
    const std::string bytes = ReadBytes(path);
    // 99 header bytes and 6 values of 8 bytes make 147.
    ASSERT_EQ(bytes.size(), 147u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[98]), 8);
    EXPECT_EQ(bytes, expected);
}

TEST(DfgFile, RoundTripRestoresGridBitForBit) {
    ScratchFolder dir;
    CVaroSurface s;
    ASSERT_EQ(s.Create(3, 2, -1234.5678, 9.87654321e6, 0.3, 1.0 / 3.0), 1);
    // Values that a detour through text, float or rescaling would spoil: a negative zero, the
    // smallest denormal, a number near the top of the range and one with no exact binary form. The
    // negative zero is why the comparison below is made on bits.
    const std::vector<double> values{-0.0, 5e-324, 1e308, kUndefinedValue, -1e-300, 0.1};
    fill(s, values);
    const std::string first = dir.path("first.dfg");
    ASSERT_EQ(s.WriteDfg(first.c_str()), 1);

    // The target held another grid before: the read replaces all of it.
    CVaroSurface back;
    ASSERT_EQ(back.Create(5, 7, 1.0, 2.0, 3.0, 4.0), 1);
    // A range that fits none of the new values, so that one left over from the old grid would
    // show.
    back.SetRange(-5.0, 5.0);
    ASSERT_EQ(back.ReadDfg(first.c_str()), 1);
    EXPECT_EQ(back.xsize(), 3);
    EXPECT_EQ(back.ysize(), 2);
    EXPECT_EQ(back.nodeCount(), 6u);
    EXPECT_TRUE(SameBits(back.xmin(), -1234.5678));
    EXPECT_TRUE(SameBits(back.ymin(), 9.87654321e6));
    // The file holds the distance between the first two nodes, which rounding can make differ from
    // the 0.3 given to Create, so the expected step is formed the same way.
    EXPECT_TRUE(SameBits(back.dx(), s.x(1) - s.x(0)));
    EXPECT_TRUE(SameBits(back.dy(), s.y(1) - s.y(0)));
    EXPECT_TRUE(SameBits(varo_test::ValuesOf(back), values, 3));
    // The writer's range: smallest -1e-300, largest 1e308 (the undefined node is skipped).
    EXPECT_EQ(back.vmin(), -1e-300);
    EXPECT_EQ(back.vmax(), 1e308);

    // Writing the grid that was read gives the same bytes again.
    const std::string second = dir.path("second.dfg");
    ASSERT_EQ(back.WriteDfg(second.c_str()), 1);
    // The stored step must also survive a second pass. Adding it to the origin has to give the
    // same second node, and subtracting the origin the same step again; otherwise the files would
    // drift with every copy.
    EXPECT_EQ(ReadBytes(second), ReadBytes(first));
}

TEST(DfgFile, StoresTheSpacingOfTheFirstTwoNodes) {
    ScratchFolder dir;
    CVaroSurface s;
    ASSERT_EQ(s.Create(3, 2, 0.1, 0.7, 0.2, 0.1), 1);
    const std::string path = dir.path("spacing.dfg");
    ASSERT_EQ(s.WriteDfg(path.c_str()), 1);
    // Repeats the node arithmetic, origin plus index times step, and takes the origin off again.
    // 0.1 + 0.2 rounds to 0.30000000000000004, and less 0.1 that leaves 0.20000000000000004.
    // Simplifying the expression to 0.2 would defeat the test.
    const double dx = (0.1 + 1.0 * 0.2) - 0.1;
    const double dy = (0.7 + 1.0 * 0.1) - 0.7;
    ASSERT_FALSE(SameBits(dx, 0.2));  // the case only shows something when they differ
    const std::string bytes = ReadBytes(path);
    std::string expected;
    putDouble(expected, dx);
    putDouble(expected, dy);
    // The dx value starts at byte 48 and the dy value at 62: 8 bytes of dx and the 6 of the next
    // label lie between the two starts.
    EXPECT_EQ(bytes.substr(48, 8), expected.substr(0, 8));
    EXPECT_EQ(bytes.substr(62, 8), expected.substr(8, 8));
}

// A single column or row has no second node: its own step is stored.
TEST(DfgFile, SingleColumnOrRowStoresTheGridStep) {
    struct Case {
        const char* name;
        int xnum, ynum;
    };
    // The last case has neither a second column nor a second row, so both steps come from the grid
    // itself.
    const Case cases[] = {{"one column", 1, 3}, {"one row", 3, 1}, {"one node", 1, 1}};
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroSurface s;
        ASSERT_EQ(s.Create(c.xnum, c.ynum, 10.0, 20.0, 2.5, 4.0), 1);
        std::vector<double> values(s.nodeCount());
        for (std::size_t k = 0; k < values.size(); ++k) {
            // Values 1, 2, 3 and so on: the smallest is 1 and the largest equals the number of
            // nodes, which gives the expected range without a search.
            values[k] = static_cast<double>(k) + 1.0;
        }
        fill(s, values);
        const std::string path = dir.path(std::string(c.name) + ".dfg");
        ASSERT_EQ(s.WriteDfg(path.c_str()), 1);
        const double zmax = static_cast<double>(values.size());
        EXPECT_EQ(ReadBytes(path), dfgHeader({c.xnum, c.ynum, 10.0, 20.0, 2.5, 4.0, 1.0, zmax, 8}) +
                                       doubles(values));
        CVaroSurface back;
        ASSERT_EQ(back.ReadDfg(path.c_str()), 1);
        EXPECT_EQ(back.xsize(), c.xnum);
        EXPECT_EQ(back.ysize(), c.ynum);
        EXPECT_EQ(back.dx(), 2.5);
        EXPECT_EQ(back.dy(), 4.0);
    }
}

// Without a defined node the range fields hold the undefined value; an empty surface writes a
// header of 0 x 0 nodes (which the reader refuses, as it refuses every grid without nodes).
TEST(DfgFile, GridWithoutDefinedNodesWritesUndefinedRange) {
    ScratchFolder dir;
    CVaroSurface undefined;
    ASSERT_EQ(undefined.Create(2, 1, 0.0, 0.0, 1.0, 1.0), 1);
    fill(undefined, {kUndefinedValue, kUndefinedValue});
    const std::string path = dir.path("undefined.dfg");
    ASSERT_EQ(undefined.WriteDfg(path.c_str()), 1);
    EXPECT_EQ(ReadBytes(path),
              dfgHeader({2, 1, 0.0, 0.0, 1.0, 1.0, kUndefinedValue, kUndefinedValue, 8}) +
                  doubles({kUndefinedValue, kUndefinedValue}));

    CVaroSurface empty;
    const std::string emptyPath = dir.path("empty.dfg");
    ASSERT_EQ(empty.WriteDfg(emptyPath.c_str()), 1);
    EXPECT_EQ(ReadBytes(emptyPath),
              dfgHeader({0, 0, 0.0, 0.0, 0.0, 0.0, kUndefinedValue, kUndefinedValue, 8}));
    // Only the return value counts here: the file is well formed up to its type byte, and the
    // counts of zero alone make the reader refuse it.
    CVaroSurface back;
    EXPECT_EQ(back.ReadDfg(emptyPath.c_str()), 0);
}

TEST(DfgFile, ReadsScaledAndOtherValueTypes) {
    struct Case {
        const char* name;
        unsigned char type;
        double zmin, zmax;
        std::string values;  // the stored codes
        std::vector<double> expected;
    };
    // Packs the codes without separators: 0, 1, 65535 becomes 00 00 01 00 ff ff.
    auto codes16 = [](std::vector<std::uint16_t> codes) {
        std::string out;
        for (auto c : codes)
            putLittle(out, c, 2);
        return out;
    };
    auto codes32 = [](std::vector<std::uint32_t> codes) {
        std::string out;
        for (auto c : codes)
            putLittle(out, c, 4);
        return out;
    };
    // The two scaled types divide differently. Type 2 divides by 65536, one more than its largest
    // code, so zmax itself is never reached; type 4 divides by its largest code and reaches it:
    // -100 + 200 * 1 = 100.
    const Case cases[] = {
        // factor code / 65536: 0, 1 and 65535 over a span of 65536.
        {"type 2, span 65536", 2, 0.0, 65536.0, codes16({0, 1, 65535}), {0.0, 1.0, 65535.0}},
        // 10 + 10 * 32768/65536 = 15; 10 + 10 * 65535/65536 = 19.999847412109375 (exact).
        {"type 2, from 10 to 20",
         2,
         10.0,
         20.0,
         codes16({0, 32768, 65535}),
         {10.0, 15.0, 19.999847412109375}},
        // factor code / 4294967295: the largest code gives zmax.
        {"type 4, from 0 to 1", 4, 0.0, 1.0, codes32({0, 4294967295u, 0}), {0.0, 1.0, 0.0}},
        {"type 4, from -100 to 100",
         4,
         -100.0,
         100.0,
         codes32({4294967295u, 0, 0}),
         {100.0, -100.0, -100.0}},
        {"type 16 read as doubles", 16, 0.0, 1.0, doubles({3.5, -4.25, 1e-3}), {3.5, -4.25, 1e-3}},
        {"type 0 read as doubles", 0, 0.0, 1.0, doubles({7.0, 8.0, 9.0}), {7.0, 8.0, 9.0}},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path("typed.dfg");
        // All cases share one column of three rows, so expected value j is node (0, j). The path
        // is used again, each case replacing the file of the one before.
        WriteBytes(path, dfgHeader({1, 3, 5.0, 6.0, 0.5, 0.25, c.zmin, c.zmax, c.type}) + c.values);
        CVaroSurface s;
        ASSERT_EQ(s.ReadDfg(path.c_str()), 1);
        ASSERT_EQ(s.xsize(), 1);
        ASSERT_EQ(s.ysize(), 3);
        EXPECT_EQ(s.xmin(), 5.0);
        EXPECT_EQ(s.ymin(), 6.0);
        EXPECT_EQ(s.dx(), 0.5);
        EXPECT_EQ(s.dy(), 0.25);
        // The range is taken from the header and not worked out from the values: the type 16 case
        // holds 3.5 and -4.25, yet its range stays 0 to 1.
        EXPECT_EQ(s.vmin(), c.zmin);
        EXPECT_EQ(s.vmax(), c.zmax);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(s.z(0, j), c.expected[static_cast<std::size_t>(j)]) << "row " << j;
        }
    }
}

// The values are read in blocks of 8 MiB with a question to the process-wide cancellation check
// before each; a stop at any block refuses the read and leaves the surface as it was.
TEST(DfgFile, ReadAsksTheCancellationCheckBeforeEveryBlockAndStopsUnchanged) {
    // 8,388,608 bytes, which is 1,048,576 doubles or 4,194,304 codes of type 2. It has to match
    // the block size of the reader, or the numbers of questions below no longer hold.
    constexpr std::size_t kBlockBytes = std::size_t{8} << 20;
    struct Case {
        const char* name;
        unsigned char type;
        int xnum, ynum;
        std::int64_t blocks;  // value bytes / 8 MiB, rounded up
    };
    const Case cases[] = {
        {"doubles, 2.5 blocks", 8, 1024, 2560, 3},  // 2,621,440 values of 8 bytes
        {"type 2, 1.5 blocks", 2, 1024, 6144, 2},   // 6,291,456 codes of 2 bytes
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<std::size_t>(c.xnum) * static_cast<std::size_t>(c.ynum);
        const std::size_t size = c.type == 2 ? 2 : 8;
        // Checks the table against the sizes by rounding up: 20,971,520 bytes are 2.5 blocks and
        // count as 3, while 12,582,912 bytes are 1.5 and count as 2.
        ASSERT_EQ(static_cast<std::int64_t>((n * size + kBlockBytes - 1) / kBlockBytes), c.blocks);
        // Value k is k mod 65536: stored as the double itself, or as that code over a span of
        // 65536, which gives it back exactly.
        std::string bytes = dfgHeader({c.xnum, c.ynum, 0.0, 0.0, 1.0, 1.0, 0.0, 65536.0, c.type});
        bytes.reserve(bytes.size() + n * size);
        for (std::size_t k = 0; k < n; ++k) {
            const auto code = static_cast<std::uint16_t>(k % 65536);
            if (size == 2) {
                putLittle(bytes, code, 2);
            } else {
                putDouble(bytes, static_cast<double>(code));
            }
        }
        const std::string path = dir.path("blocks.dfg");
        WriteBytes(path, bytes);

        {
            // Given 0, the check lets the read run to its end and merely counts how often it was
            // asked.
            varo_test::CancelFromQuestion never(0);
            CVaroSurface s;
            ASSERT_EQ(s.ReadDfg(path.c_str()), 1);
            EXPECT_EQ(never.questions(), c.blocks);
            const std::size_t perBlock = kBlockBytes / size;
            // The first value, the two on either side of the first block boundary, and the last
            // one in the partly filled final block. For doubles, values 1,048,575 and 1,048,576
            // are 65535 and 0, so a block stored one place off cannot pass.
            for (const std::size_t k : {std::size_t{0}, perBlock - 1, perBlock, n - 1}) {
                EXPECT_EQ(s.data()[k], static_cast<double>(k % 65536)) << "value " << k;
            }
        }
        // Stops at each block in turn, the last one included, where most of the values have
        // already been read and a reader filling the surface directly would have changed it.
        for (std::int64_t stop = 1; stop <= c.blocks; ++stop) {
            CVaroSurface s;
            ASSERT_EQ(s.Create(2, 2, 1.0, 2.0, 3.0, 4.0), 1);
            fill(s, {9.0, 8.0, 7.0, 6.0});
            s.SetRange(6.0, 9.0);
            const SurfaceState before(s);
            varo_test::CancelFromQuestion check(stop);
            EXPECT_EQ(s.ReadDfg(path.c_str()), 0) << "stopped before block " << stop;
            // Exactly as many questions as the stopping one: the reader gives up at the first
            // refusal and does not ask again.
            EXPECT_EQ(check.questions(), stop);
            EXPECT_TRUE(SurfaceState(s) == before);
        }
    }
}

TEST(DfgFile, TrailingBytesAfterTheValuesAreIgnored) {
    ScratchFolder dir;
    const std::string path = dir.path("trailing.dfg");
    // The file is 5 bytes longer than its header calls for, so the length test in the reader has
    // to be a lower bound and not an equality.
    WriteBytes(path, dfgHeader({2, 1, 0, 0, 1, 1, 1, 2, 8}) + doubles({1.0, 2.0}) + "extra");
    CVaroSurface s;
    ASSERT_EQ(s.ReadDfg(path.c_str()), 1);
    EXPECT_EQ(s.z(0, 0), 1.0);
    EXPECT_EQ(s.z(1, 0), 2.0);
}

TEST(DfgFile, WriteIntoMissingFolderShowsMessageAndReturnsZero) {
    ScratchFolder dir;
    MessageCapture capture;
    CVaroSurface s;
    ASSERT_EQ(s.Create(2, 2, 0.0, 0.0, 1.0, 1.0), 1);
    const std::string path = dir.path("no_such_folder/grid.dfg");
    EXPECT_EQ(s.WriteDfg(path.c_str()), 0);
    ASSERT_EQ(capture.messages().size(), 1u);
    // The message is the path as it was passed, followed directly by the fixed text, and it is
    // shown once.
    EXPECT_EQ(capture.messages()[0], path + "!,file open error");
    EXPECT_FALSE(fs::exists(path));
}

// A file that opens but cannot take the bytes (a full device) is not reported as written.
TEST(DfgFile, WriteThatFailsReturnsZero) {
    // The device opens normally and then fails every write for lack of space, which reaches the
    // failure after the open without filling a real disk.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "/dev/full is not available on this system";
    }
    MessageCapture capture;
    CVaroSurface s;
    ASSERT_EQ(s.Create(64, 64, 0.0, 0.0, 1.0, 1.0), 1);
    EXPECT_EQ(s.WriteDfg("/dev/full"), 0);
    // Only a failed open shows a message; here the return value is the one sign of the failure.
    EXPECT_TRUE(capture.messages().empty());
}

TEST(DfgFile, ReadOfMissingFileReturnsZeroQuietly) {
    ScratchFolder dir;
    MessageCapture capture;
    CVaroSurface s;
    ASSERT_EQ(s.Create(2, 2, 1.0, 2.0, 3.0, 4.0), 1);
    const SurfaceState before(s);
    EXPECT_EQ(s.ReadDfg(dir.path("missing.dfg").c_str()), 0);
    EXPECT_TRUE(SurfaceState(s) == before);
    EXPECT_TRUE(capture.messages().empty());
}

// Foreign, truncated and hostile files are refused before anything of the announced size is
// allocated, and the surface keeps its grid.
TEST(DfgFile, RefusesForeignTruncatedAndHostileFiles) {
    const HeaderFields good{2, 3, 0.0, 0.0, 1.0, 1.0, 0.0, 5.0, 8};
    const std::string goodValues = doubles({0, 1, 2, 3, 4, 5});
    const std::string goodFile = dfgHeader(good) + goodValues;
    ASSERT_EQ(goodFile.size(), 147u);
    // Takes the header by value, so each case changes its own copy and the good header stays as it
    // was.
    auto with = [](HeaderFields h, auto change) {
        change(h);
        return h;
    };
    // The replacement is as long as the label it covers, so the fields behind it keep their
    // offsets and the label is the only thing wrong with the file.
    auto relabel = [&](std::size_t offset, const char* text) {
        std::string bytes = goodFile;
        bytes.replace(offset, std::strlen(text), text);
        return bytes;
    };
    auto counts = [&](std::int32_t nx, std::int32_t ny, unsigned char type, std::size_t length) {
        std::string bytes = dfgHeader(with(good, [&](HeaderFields& h) {
            h.xnum = nx;
            h.ynum = ny;
            h.type = type;
        }));
        // Pads with zero bytes or cuts to the wanted length. A length of 99 leaves the header
        // alone, and 147 leaves room for six doubles.
        bytes.resize(length, '\0');
        return bytes;
    };
    std::string foreign = "DSAA\r\n2 3\r\n0.0 1.0\r\n0.0 2.0\r\n0.0 5.0\r\n";
    // Padded to the length of a good file, so that a test of the size alone would let it through.
    foreign.resize(147, ' ');

    struct Case {
        const char* name;
        std::string bytes;
    };
    // The short files miss a single byte: 6 codes need 12 or 24 bytes and get 11 or 23. The big
    // counts aim at overflow: INT_MIN times INT_MIN is a positive 2^62, and times 8 bytes it wraps
    // to 0 even in 64 bits, so the signs must be tested before the product.
    const Case cases[] = {
        {"empty file", ""},
        {"truncated header", goodFile.substr(0, 50)},
        {"header without type byte", goodFile.substr(0, 98)},
        {"foreign text file", foreign},
        {"wrong first label", relabel(0, "M=\n")},
        {"wrong ymin label", relabel(28, "ymax=\n")},
        {"wrong dy label", relabel(56, " dy=\n ")},
        {"wrong zmax label", relabel(84, "zmax:\n")},
        {"header only", goodFile.substr(0, 99)},
        {"truncated values, type 8", goodFile.substr(0, 146)},
        {"truncated values, type 2", counts(2, 3, 2, 99 + 11)},
        {"truncated values, type 4", counts(2, 3, 4, 99 + 23)},
        {"type 16 counts 8 bytes per value", counts(2, 3, 16, 99 + 6 * 2)},
        {"negative columns", counts(-1, 3, 8, 147)},
        {"negative rows", counts(2, -3, 8, 147)},
        {"zero columns", counts(0, 3, 8, 147)},
        {"zero rows", counts(2, 0, 8, 147)},
        {"2^31 x 2^31 in 99 bytes", counts(INT_MIN, INT_MIN, 8, 99)},
        {"(2^31-1)^2 in 99 bytes", counts(INT_MAX, INT_MAX, 8, 99)},
        {"(2^31-1)^2 type 2 in 147 bytes", counts(INT_MAX, INT_MAX, 2, 147)},
        // 65536 * 65536 wraps to 0 in 32 bits, 65536 * 32768 * 2 wraps to 0 as well.
        {"65536 x 65536 in 99 bytes", counts(65536, 65536, 8, 99)},
        {"65536 x 32768 type 2 in 99 bytes", counts(65536, 32768, 2, 99)},
        {"40000 x 40000 in 147 bytes", counts(40000, 40000, 8, 147)},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path("hostile.dfg");
        WriteBytes(path, c.bytes);
        CVaroSurface s;
        ASSERT_EQ(s.Create(2, 2, 1.0, 2.0, 3.0, 4.0), 1);
        fill(s, {9.0, 8.0, 7.0, 6.0});
        s.SetRange(6.0, 9.0);
        const SurfaceState before(s);
        std::size_t largest = 0;
        // Neither of the two values the reader returns, so a result that was never assigned cannot
        // pass for a refusal.
        int result = -1;
        {
            // The probe covers the read alone. The file, the surface and the saved state are made
            // before it, and the assertions run after it, so none of their allocations are
            // counted.
            AllocationProbe probe;
            result = s.ReadDfg(path.c_str());
            largest = probe.largest();
        }
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(SurfaceState(s) == before);
        // The limit leaves room for small helpers such as strings and bites where the counts are
        // large: 40000 x 40000 doubles would be 12.8 GB, while a 2 x 3 grid needs just 48 bytes.
        EXPECT_LT(largest, 4096u) << "largest allocation during the refused read";
    }
}

// The probe of the test above sees the allocation of a grid that is read.
TEST(DfgFile, AllocationProbeSeesTheValueArrayOfAReadGrid) {
    ScratchFolder dir;
    const std::string path = dir.path("large.dfg");
    WriteBytes(path, dfgHeader({100, 100, 0, 0, 1, 1, 0, 0, 8}) + std::string(80000, '\0'));
    CVaroSurface s;
    AllocationProbe probe;
    ASSERT_EQ(s.ReadDfg(path.c_str()), 1);
    // Guards the refusal test against passing for nothing: if the replaced operators were not
    // reached by the library, the record would stay at 0 and each limit there would hold. 100 x
    // 100 doubles are 80,000 bytes.
    EXPECT_GE(probe.largest(), 80000u);
}

// ---------------------------------------------------------------------------------------------
// Surfer ASCII grid

TEST(SurferGrid, BreaksRowsAfterEveryTenValues) {
    ScratchFolder dir;
    CVaroSurface s;
    ASSERT_EQ(s.Create(12, 2, 0.0, 0.0, 1.0, 1.0), 1);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 12; ++i) {
            s.SetValue(i, j, i + 100.0 * j);
        }
    }
    const std::string path = dir.path("rows.grd");
    s.WriteGrd(path.c_str());
    // The count of ten starts afresh with each row, so 12 columns give lines of 10 and 2 values.
    // Each value is followed by a space, also the last before the line end, while the header lines
    // have none there.
    const std::string expected =
        "DSAA\r\n"
        "12 2\r\n"
        "0.000000 11.000000\r\n"
        "0.000000 1.000000\r\n"
        "0.000000 111.000000\r\n"
        "0.000000 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 "
        "9.000000 \r\n"
        "10.000000 11.000000 \r\n"
        "100.000000 101.000000 102.000000 103.000000 104.000000 105.000000 106.000000 "
        "107.000000 108.000000 109.000000 \r\n"
        "110.000000 111.000000 \r\n";
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST(SurferGrid, ExponentFormatWhenSmallestValueExceeds1e10) {
    struct Case {
        const char* name;
        double first, second;
        std::string expected;
    };
    // The format follows the magnitude of the smallest value, strictly above 1e10: -2e10 switches
    // to exponents, -1e10 does not. The third case puts the larger value first, so a writer
    // judging by the first node would still pass, but one judging by zmax fails the fourth. The
    // header keeps fixed notation throughout.
    const Case cases[] = {
        {"zmin -2e10 gives %E", -2e10, 1.5,
         "DSAA\r\n2 1\r\n0.000000 1.000000\r\n0.000000 0.000000\r\n"
         "-20000000000.000000 1.500000\r\n-2.000000E+10 1.500000E+00 \r\n"},
        {"zmin -1e10 exactly gives %lf", -1e10, 1.5,
         "DSAA\r\n2 1\r\n0.000000 1.000000\r\n0.000000 0.000000\r\n"
         "-10000000000.000000 1.500000\r\n-10000000000.000000 1.500000 \r\n"},
        {"zmin 2e10 gives %E", 3e10, 2e10,
         "DSAA\r\n2 1\r\n0.000000 1.000000\r\n0.000000 0.000000\r\n"
         "20000000000.000000 30000000000.000000\r\n3.000000E+10 2.000000E+10 \r\n"},
        {"only zmax large gives %lf", 1.5, 2e10,
         "DSAA\r\n2 1\r\n0.000000 1.000000\r\n0.000000 0.000000\r\n"
         "1.500000 20000000000.000000\r\n1.500000 20000000000.000000 \r\n"},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroSurface s;
        ASSERT_EQ(s.Create(2, 1, 0.0, 0.0, 1.0, 1.0), 1);
        fill(s, {c.first, c.second});
        const std::string path = dir.path("format.grd");
        s.WriteGrd(path.c_str());
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

TEST(SurferGrid, UndefinedNodesAndGridsWithoutValues) {
    struct Case {
        const char* name;
        int xnum, ynum;
        std::vector<double> values;
        std::string expected;
    };
    // In the second case the first node counts as undefined, so the range is 2 to 2, and six
    // decimals print it as -999999.000000 anyway. A single row has the same lower and upper y.
    const Case cases[] = {
        {"one undefined node",
         2,
         2,
         {1.0, kUndefinedValue, 3.0, 4.0},
         "DSAA\r\n2 2\r\n10.000000 15.000000\r\n20.000000 25.000000\r\n1.000000 4.000000\r\n"
         "1.000000 -999999.000000 \r\n3.000000 4.000000 \r\n"},
        {"node within 1e-8 of undefined",
         2,
         1,
         {-999999.0 + 5e-9, 2.0},
         "DSAA\r\n2 1\r\n10.000000 15.000000\r\n20.000000 20.000000\r\n2.000000 2.000000\r\n"
         "-999999.000000 2.000000 \r\n"},
        {"no defined node",
         2,
         1,
         {kUndefinedValue, kUndefinedValue},
         "DSAA\r\n2 1\r\n10.000000 15.000000\r\n20.000000 20.000000\r\n"
         "-999999.000000 -999999.000000\r\n-999999.000000 -999999.000000 \r\n"},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroSurface s;
        ASSERT_EQ(s.Create(c.xnum, c.ynum, 10.0, 20.0, 5.0, 5.0), 1);
        fill(s, c.values);
        const std::string path = dir.path("undefined.grd");
        s.WriteGrd(path.c_str());
        EXPECT_EQ(ReadBytes(path), c.expected);
    }

    // A surface that was never created still gets its five header lines, with no value line after
    // them.
    CVaroSurface empty;
    const std::string path = dir.path("empty.grd");
    empty.WriteGrd(path.c_str());
    EXPECT_EQ(ReadBytes(path),
              "DSAA\r\n0 0\r\n0.000000 0.000000\r\n0.000000 0.000000\r\n"
              "-999999.000000 -999999.000000\r\n");
}

// Unlike the DFG writer, this one shows no message when the file cannot be opened.
TEST(SurferGrid, WriteIntoMissingFolderIsSilent) {
    ScratchFolder dir;
    MessageCapture capture;
    CVaroSurface s;
    ASSERT_EQ(s.Create(2, 2, 0.0, 0.0, 1.0, 1.0), 1);
    const std::string path = dir.path("no_such_folder/grid.grd");
    s.WriteGrd(path.c_str());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(capture.messages().empty());
}

// A grid large enough to be written in several pieces, read back as a stream of numbers: the
// lines end in CR LF only, and the values come back in row order.
TEST(SurferGrid, LargeGridUsesCrLfAndKeepsValueOrder) {
    ScratchFolder dir;
    CVaroSurface s;
    const int nx = 157;
    const int ny = 121;
    ASSERT_EQ(s.Create(nx, ny, 0.0, 0.0, 1.0, 1.0), 1);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            // The defined values are multiples of 0.25, which six decimals print in full, so the
            // numbers read back can be compared exactly. Every seventh column is undefined, which
            // would reveal a shift along the row.
            s.SetValue(i, j, (i % 7 == 3) ? kUndefinedValue : i * 0.25 - j * 1000.0);
        }
    }
    const std::string path = dir.path("large.grd");
    s.WriteGrd(path.c_str());
    const std::string text = ReadBytes(path);
    ASSERT_GT(text.size(), 200000u);
    std::size_t lineEnds = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // Checked from both sides, since a CR without its LF would escape a test that looks at the
        // LF alone.
        if (text[k] == '\n') {
            ASSERT_TRUE(k > 0 && text[k - 1] == '\r') << "bare LF at byte " << k;
            ++lineEnds;
        }
        if (text[k] == '\r') {
            ASSERT_TRUE(k + 1 < text.size() && text[k + 1] == '\n') << "bare CR at byte " << k;
        }
    }
    // 5 header lines, then per row 16 lines (15 full lines of 10, one of 7).
    EXPECT_EQ(lineEnds, 5u + static_cast<std::size_t>(ny) * 16u);

    std::istringstream in(text);
    std::string label;
    int cols = 0, rows = 0;
    double x0, x1, y0, y1, z0, z1;
    in >> label >> cols >> rows >> x0 >> x1 >> y0 >> y1 >> z0 >> z1;
    EXPECT_EQ(label, "DSAA");
    EXPECT_EQ(cols, nx);
    EXPECT_EQ(rows, ny);
    EXPECT_EQ(x1, nx - 1.0);
    EXPECT_EQ(y1, ny - 1.0);
    // The smallest value is at column 0 of the last row, -120000, and the largest at column 156 of
    // the first, 39. Both columns are defined, as 0 and 156 leave remainders 0 and 2 by 7.
    EXPECT_EQ(z0, 0.0 - (ny - 1) * 1000.0);
    EXPECT_EQ(z1, (nx - 1) * 0.25);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            double v = 0.0;
            ASSERT_TRUE(in >> v) << "node " << i << "," << j;
            ASSERT_EQ(v, (i % 7 == 3) ? kUndefinedValue : i * 0.25 - j * 1000.0)
                << "node " << i << "," << j;
        }
    }
    double extra = 0.0;
    // The extraction skips the closing space and line end and must then meet the end of the file:
    // no value too many was written.
    EXPECT_FALSE(in >> extra);
}

// GDAL's Surfer ASCII grid driver reads the file: its size, its extent (pixel edges half a step
// outside the outer nodes, rows from the top), the header range and the node values.
TEST(SurferGrid, GdalReadsTheWrittenGrid) {
    VARO_SKIP_WITHOUT_PROGRAMS("gdalinfo", "gdallocationinfo")
        << "(package gdal-bin) the check of the Surfer grid with GDAL's reader is skipped";
    struct Case {
        const char* name;
        double scale;  // values are (i + 10 j + 0.5) * scale; scale 1e10 makes zmin > 1e10
    };
    // The negative scale reverses the order of the values: the smallest becomes that of node (3,
    // 2), 23.5 * -1e10 = -2.35e11, whose magnitude calls for exponents.
    const Case cases[] = {{"fixed notation", 1.0}, {"exponent notation", -1e10}};
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int nx = 4;
        const int ny = 3;
        CVaroSurface s;
        ASSERT_EQ(s.Create(nx, ny, 100.0, 200.0, 10.0, 20.0), 1);
        auto value = [&](int i, int j) { return (i + 10.0 * j + 0.5) * c.scale; };
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                s.SetValue(i, j, value(i, j));
            }
        }
        // Its value would have been 20.5 times the scale, between those of the corners (0, 0) and
        // (3, 2), so these two still bound the range. In GDAL's order it is the first pixel of the
        // first line, which makes a missing row flip visible.
        s.SetValue(0, 2, kUndefinedValue);
        const std::string path = dir.path("gdal.grd");
        s.WriteGrd(path.c_str());

        const std::string json = varo_test::GdalInfoJson(path, true);
        // Makes sure that the Surfer ASCII driver took the file and not another one that happened
        // to accept it.
        ASSERT_NE(json.find("\"driverShortName\":\"GSAG\""), std::string::npos) << json;
        EXPECT_EQ(JsonNumbers(json, "size", 2), (std::vector<double>{4, 3}));
        // Origin x 100 - 10/2, top y 240 + 20/2, steps 10 and -20.
        EXPECT_EQ(JsonNumbers(json, "geoTransform", 6),
                  (std::vector<double>{95.0, 10.0, 0.0, 250.0, 0.0, -20.0}));
        // The header range, as written: the undefined node is not in it.
        const double lo = std::min(value(0, 0), value(3, 2));
        const double hi = std::max(value(0, 0), value(3, 2));
        const std::vector<double> headerMin = JsonNumbers(json, "min", 1);
        const std::vector<double> headerMax = JsonNumbers(json, "max", 1);
        ASSERT_EQ(headerMin.size(), 1u);
        ASSERT_EQ(headerMax.size(), 1u);
        EXPECT_DOUBLE_EQ(headerMin[0], lo);
        EXPECT_DOUBLE_EQ(headerMax[0], hi);

        // Every node by pixel and line: line 0 is the top row (j = ny - 1).
        const std::vector<double> answers = varo_test::GdalLocationValues(path, nx, ny, dir);
        ASSERT_EQ(answers.size(), static_cast<std::size_t>(nx * ny)) << "values GDAL read";
        for (int line = 0; line < ny; ++line) {
            for (int pixel = 0; pixel < nx; ++pixel) {
                const int j = ny - 1 - line;
                const double expected = (pixel == 0 && j == 2) ? kUndefinedValue : value(pixel, j);
                const double got = answers[static_cast<std::size_t>(pixel + line * nx)];
                // "%lf" keeps six decimals, "%E" seven significant digits.
                EXPECT_NEAR(got, expected, std::fabs(expected) * 1e-6 + 1e-6)
                    << "pixel " << pixel << " line " << line;
            }
        }
    }
}

}  // namespace
