// The exported calls share the one module, so they take turns: a call made
// while another runs waits until it has returned, and overlapping calls
// behave as if made one after the other.
//
// A call made on a thread that is already inside one (from a notice
// handler, or from a window procedure that a message box's loop runs) would
// find the module half-way through the outer call, and waiting would never
// end: such a call is refused instead.
#pragma once

namespace quarn {

class ModuleCall {
 public:
  ModuleCall();
  ~ModuleCall();
  ModuleCall(const ModuleCall &) = delete;
  ModuleCall &operator=(const ModuleCall &) = delete;

  // False when this thread was already inside a call: the call must fail
  // without touching the module.
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

}  // namespace quarn
