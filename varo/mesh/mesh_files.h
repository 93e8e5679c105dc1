// The exported plain functions around the mesh generator: its last mesh written as a Surfer ASCII
// grid, and its samples and border read from comma-separated text files.
#pragma once

#include "varo/base/string.h"
#include "varo/mesh/mesh_generator.h"

// Writes the generator's last mesh as a Surfer ASCII grid ("DSAA"; CR LF line ends). The values
// run row by row from the first row up; their line ends fall by output position p (one before
// a value when (p mod ny) mod 10 = 0, one after it when p mod nx = 0), so the lines do not follow
// the rows. A generator that holds fewer mesh values than its counts announce (no successful
// run) gives a header of 0 columns, 0 rows and zero coordinates and ranges, and no values. A
// file that cannot be opened or written is passed over in silence: the first failed write ends
// it. A large grid reports "Write Grid..." to the default progress observer, which may cancel.
void AfxWriteSurferAsciiGrid(GridLib::CMeshGenerator* generator, CString path);

// Read "x,y,z" (data file) or "x,y" (border file) lines, LF or CR LF, and hand all points to the
// generator's SetMPoints, respectively SetBorderPoints, even when there are none. A line is cut at
// its commas; the rest after the last comma is the last field, also when it is empty (so an empty
// line is one field and "1,2,3," four). Fields after the first three (two) are ignored; each used
// field is converted as atof does (leading number, 0 when there is none). A file that cannot be
// opened (or fails while being read) is passed over and the generator is not changed. A line with
// too few fields throws CInvalidArgException (its message names the file and line); the generator
// is then not changed.
void AfxReadDataFromFile(GridLib::CMeshGenerator* generator, CString path);
void AfxReadBorderFromFile(GridLib::CMeshGenerator* generator, CString path);
