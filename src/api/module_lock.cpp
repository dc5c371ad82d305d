#include "api/module_lock.h"

#include <mutex>

namespace quarn {

namespace {
// Constant-initialised, so it works before any constructor of the library
// has run and after every destructor.
std::mutex gModuleMutex;
thread_local bool tInsideCall = false;
}  // namespace

ModuleCall::ModuleCall() : entered_(!tInsideCall) {
  if (!entered_) return;
  gModuleMutex.lock();
  tInsideCall = true;
}

ModuleCall::~ModuleCall() {
  if (!entered_) return;
  tInsideCall = false;
  gModuleMutex.unlock();
}

}  // namespace quarn
