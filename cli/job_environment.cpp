/*
 * Keeps the previous observer while its own bar is registered, and restores it before the bar is
 * destroyed.
 */
#include "job_environment.h"

namespace varo_cli {

JobEnvironment::JobEnvironment(bool quiet)
    : quiet_(quiet),
      bar_(ShouldDrawProgress(quiet)),
      previous_(NProgress::SetDefaultProgressObserver(&bar_)) {}

JobEnvironment::~JobEnvironment() {
    NProgress::SetDefaultProgressObserver(previous_);
}

}  // namespace varo_cli
