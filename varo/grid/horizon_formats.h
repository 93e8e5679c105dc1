// The text grids that interpretation and reservoir-modelling packages exchange horizons in:
// ZMAP+ (.zmap) and IRAP classic ASCII (.irap, also called ROXAR text), written from and read
// into a CVaroSurface. Both formats state node coordinates, as the surface does, so a file's
// extent is the extent of the surface's first and last nodes, never half a step beyond.
#pragma once

#include <stdexcept>
#include <string>

#include "varo/grid/surface.h"

namespace NVaro {

// A file that cannot be written, or read as its format: what() names the file, the line where
// the reader stopped (when there is one), what it found and what it expected.
class HorizonFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The null value the ZMAP+ writer declares in the header and writes for undefined nodes.
inline constexpr double kZmapNullValue = 1.0e30;

// IRAP classic's undefined value. The format has no header field for it: readers take every
// value at or above it as undefined, so the writer refuses defined values there.
inline constexpr double kIrapUndefinedValue = 9999900.0;

// ZMAP+ grid. The layout written, CR LF line ends:
//   ! Varo grid, <columns> columns x <rows> rows
//   @GRID FILE, GRID, 4
//   <width>, 1.0E+30, , <decimals>, 1
//   <rows>, <columns>, <xmin>, <xmax>, <ymin>, <ymax>
//   0.0, 0.0, 0.0
//   @
// then the values column by column from the west, each column from its northern node down,
// 4 values a line, each column starting a new line. Every value is right-aligned in <width>
// characters with <decimals> digits after the point; undefined nodes are written as 1.0E+30.
// <decimals> gives the defined value of largest magnitude 15 significant digits (14 minus the
// decimal exponent of that magnitude, kept within 0..30: 11 for values in the thousands, 15 for
// values below 1), so every value reads back within half a unit of its last printed digit, which
// is 5e-16 of the largest magnitude, far below what a gridded horizon means. <width> is the
// longest value text plus two blanks, at least 20. Header coordinates are the shortest decimals
// that read back to the same doubles. The node spacing is not stored: a reader computes it as
// (xmax - xmin) / (columns - 1), which can differ from the surface's own step in the last bit.
// Throws HorizonFileError for a surface of fewer than 2 columns or rows (the format cannot state
// its spacing), for a defined value that is not finite or equals the null value, and when the
// file cannot be written.
void WriteZmapGrid(const CVaroSurface& surface, const std::string& path);

// Reads a ZMAP+ grid: '!' lines are comments; the header runs from the first line starting with
// '@' to the next such line; the values follow as white-space-separated numbers (a line starting
// with '!', or with '+' and no number, among them is skipped: some writers put a note there).
// A value that equals the header's null value (or its null text when the value field is blank)
// is undefined (kUndefinedValue); a value written without a decimal point or exponent has the
// header's implied decimals. Throws HorizonFileError, and leaves the surface unchanged, for a
// missing or malformed header line or field, fewer than 2 rows or columns, an extent without
// area, a node total beyond what this machine holds (GridNodeLimit, checked before anything of
// that size is allocated), a file too short for its node count, a value that is not a number,
// and more or fewer values than the header's rows times columns.
void ReadZmapGrid(const std::string& path, CVaroSurface& surface);

// IRAP classic ASCII grid. The layout written, CR LF line ends:
//   -996 <rows> <dx> <dy>
//   <xmin> <xmax> <ymin> <ymax>
//   <columns> 0 <xmin> <ymin>
//   0 0 0 0 0 0 0
// then the values row by row from the south, west to east within a row, 6 values a line (rows
// do not start new lines). Every number is the shortest fixed-point decimal that reads back to
// the same double, so values and geometry survive a round trip bit for bit; undefined nodes are
// written as 9999900.0000. Throws HorizonFileError for a defined value that is not finite or is
// at or above kIrapUndefinedValue, and when the file cannot be written.
void WriteIrapClassicGrid(const CVaroSurface& surface, const std::string& path);

// Reads an IRAP classic ASCII grid: the 19 header numbers and then rows times columns values,
// all separated by any white space. Values at or above kIrapUndefinedValue are undefined. Throws
// HorizonFileError, and leaves the surface unchanged, for a first number other than -996, node
// counts that are not whole numbers of at least 1, steps that are not positive (a negative y step
// marks a grid stored north to south, which is not read), a rotation other than 0, an xmax or
// ymax (or rotation origin) that disagrees with the origin, step and count by more than a
// hundredth of a step, a node total beyond what this machine holds (checked before allocating),
// a file too short for its node count, a value that is not a number, and more or fewer values
// than the header's counts.
void ReadIrapClassicGrid(const std::string& path, CVaroSurface& surface);

}  // namespace NVaro
