// Varo: gridding and contouring of scattered samples for geoscience maps. One include for the
// whole public interface.
#pragma once

#include "varo/base/curve.h"
#include "varo/base/exceptions.h"
#include "varo/base/file.h"
#include "varo/base/grid.h"
#include "varo/base/list.h"
#include "varo/base/message.h"
#include "varo/base/point.h"
#include "varo/base/predicates.h"
#include "varo/base/progress.h"
#include "varo/base/string.h"
#include "varo/contour/contour_line.h"
#include "varo/contour/contour_tracer.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/kriging/kriging_exceptions.h"
#include "varo/kriging/kriging_model.h"
#include "varo/kriging/matrix.h"
#include "varo/xpand/fault.h"
#include "varo/xpand/xpand_base.h"
