// The octant-search gridder split for runs over parts of a grid: the job of a whole run, the run
// over a window of nodes, and the halo plan that sizes each window's halo.
#pragma once

#include "varo/xpand/halo_plan.h"
#include "varo/xpand/window_job.h"
#include "varo/xpand/window_run.h"
