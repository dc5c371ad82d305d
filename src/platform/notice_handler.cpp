/*
 * Keeps one process-wide handler and its context, and runs the handler on the thread that raised
 * the notice.
 */
#include "platform/notice_handler.h"

#include <atomic>

#include "platform/platform.h"

namespace quarn {

namespace {
std::atomic<NoticeHandler> gNoticeHandler{nullptr};
std::atomic<void *> gNoticeContext{nullptr};
}  // namespace

void PlatformSetNoticeHandler(NoticeHandler handler, void *context) {
  gNoticeContext.store(context);
  gNoticeHandler.store(handler);
}

bool NoticeHandled(const char *caption, const char *text) {
  // Loaded once, so clearing the handler after the test cannot lead to a null call.
  NoticeHandler handler = gNoticeHandler.load();
  if (handler == nullptr) return false;
  handler(caption, text, gNoticeContext.load());
  return true;
}

}  // namespace quarn
